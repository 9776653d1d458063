// Level-of-detail groups: switch distances and the child a camera sees.
#include "scenegraph/LODTransformGroup.h"

#include <cmath>

// Slots past the copied ones repeat the last distance, and getNumOfLods takes that repeat as the
// end of the list: 0, 50, 120 is stored as 0, 50 and six times 120.
LODTransformGroup::LODTransformGroup(const std::string& name, const float* distances,
                                     unsigned count)
    : TransformGroup(name)
{
    addKindBits(EntityKind::LOD_TRANSFORM_GROUP);
    if (count < 2 || distances == nullptr) {
        distances_[0] = 0.0f;
        for (unsigned i = 1; i < MAX_LODS; ++i) {
            distances_[i] = DEFAULT_DISTANCE;
        }
        return;
    }
    const unsigned copied = count < MAX_LODS ? count : MAX_LODS;
    for (unsigned i = 0; i < MAX_LODS; ++i) {
        distances_[i] = distances[i < copied ? i : copied - 1];
    }
}

unsigned LODTransformGroup::getNumOfLods() const
{
    for (unsigned i = 1; i < MAX_LODS; ++i) {
        // Slot 0 counts as 0 whatever it holds; selectLod does not read it either.
        const float previous = i == 1 ? 0.0f : distances_[i - 1];
        if (distances_[i] == previous) {
            return i;
        }
    }
    return MAX_LODS;
}

Node* LODTransformGroup::selectLod(const Vector3& cameraPosition)
{
    const unsigned children = getNumOfChildren();
    if (children == 0) {
        return nullptr;
    }
    const Matrix4& world = getWorldMatrix();
    Vector3 offset = cameraPosition - Vector3(world[12], world[13], world[14]);
    const float d = std::sqrt(offset.lengthSquared());
    // Stands when no distance exceeds d. With 0, 50, 120 and three children, d = 30 gives child 0,
    // d = 50 child 1 and d = 200 child 2.
    unsigned level = children - 1;
    for (unsigned n = 1; n < MAX_LODS; ++n) {
        if (d < distances_[n]) {
            level = n - 1;
            break;
        }
    }
    // With fewer children than levels, a near match can still point past the end: a lone child at
    // d = 80 gets level 1 above.
    if (level >= children) {
        level = children - 1;
    }
    return getChildAt(level);
}

TransformGroup* LODTransformGroup::clone()
{
    LODTransformGroup* copy = new LODTransformGroup(getName(), distances_, getNumOfLods());
    copyTransformTo(copy);
    return copy;
}
