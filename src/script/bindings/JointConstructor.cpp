// The script's joint builder: limits per axis and the hand-over of the
// frame nodes' world frames to the physics context.
#include "script/bindings/JointConstructor.h"

#include "physics/ScenegraphPhysicsContext.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "scenegraph/RawTransformGroup.h"
#include "script/ScriptEntityUtil.h"

namespace {

// Turns the settings gathered in a joint builder into one addJoint call. The limit setters write
// the per-axis arrays; finalize resolves the stored ids to nodes, reads an anchor and two unit
// axes from each frame node's world matrix and passes everything on. Ids are resolved only at that
// moment, so the nodes must exist when finalize runs.
RawTransformGroup* nodeById(int id)
{
    Entity* entity = ScriptEntityUtil::findEntity(id, "JointConstructor.finalize");
    // The kind bit must be tested before the downcast, because an id can name an entity of another
    // kind.
    if (entity == nullptr || (entity->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP) == 0)
        return nullptr;
    return static_cast<RawTransformGroup*>(entity);
}

Vector3 normalisedColumn(const Matrix4& m, int column)
{
    // Columns lie four floats apart: column 1 reads m[4], m[5] and m[6].
    Vector3 v(m.m[column * 4 + 0], m.m[column * 4 + 1], m.m[column * 4 + 2]);
    // Takes out the node's scale, leaving only a direction.
    MathUtil::normalize(v);
    return v;
}

// Axes outside 0..2 name nothing in the record: refused with a line, the
// record untouched.
bool knownAxis(int axis, const char* method)
{
    if (axis >= 0 && axis <= 2)
        return true;
    Log::getInstance() << "Error: JointConstructor:" << method << ", axis " << axis << " must be 0, 1 or 2\n";
    return false;
}

}  // namespace

void JointConstructor::setRotationLimit(int axis, float low, float high)
{
    if (!knownAxis(axis, "setRotationLimit"))
        return;
    rotationLimited_[axis] = true;
    rotationLow_[axis] = low;
    rotationHigh_[axis] = high;
}

void JointConstructor::setTranslationLimit(int axis, bool enabled, float low, float high)
{
    if (!knownAxis(axis, "setTranslationLimit"))
        return;
    // The range is stored even when enabled is false.
    translationLimited_[axis] = enabled;
    translationLow_[axis] = low;
    translationHigh_[axis] = high;
}

int JointConstructor::finalize(ScenegraphPhysicsContext& context) const
{
    RawTransformGroup* actors[2] = {nodeById(actorIds_[0]), nodeById(actorIds_[1])};
    RawTransformGroup* frames[2] = {nodeById(frameIds_[0]), nodeById(frameIds_[1])};
    // One unresolved node is enough to give up, before anything reaches the context.
    if (actors[0] == nullptr || actors[1] == nullptr || frames[0] == nullptr || frames[1] == nullptr)
        return 0;
    Vector3 anchor[2], axis[2], normal[2];
    for (int side = 0; side < 2; ++side) {
        const Matrix4& world = frames[side]->getWorldMatrix();
        // The fourth column, elements 12 to 14, holds the world position.
        anchor[side] = Vector3(world.m[12], world.m[13], world.m[14]);
        axis[side] = normalisedColumn(world, 0);
        normal[side] = normalisedColumn(world, 1);
    }
    return context.addJoint(actors[0], actors[1], anchor[0], axis[0], normal[0], anchor[1], axis[1], normal[1],
                            rotationLimited_, rotationLow_, rotationHigh_, translationLimited_, translationLow_,
                            translationHigh_, breakable_, maxForce_, maxTorque_, collisionEnabled_);
}
