// Translation, rotation and scale kept consistent with the local matrix,
// world-pose alignment, and the per-node copy step of cloning.
#include "scenegraph/TransformGroup.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"

#include <cmath>

// Keeps two forms of one transform in step: the local matrix and the translation, rotation and
// scale it is composed from. A direct matrix write only raises the stale flag; the next getter,
// setter or recomposition derives the three values from the matrix, while setters change a value
// and rebuild the matrix from all three. World-pose alignment and cloning go through the same
// path. Code that writes a member directly must settle the flag first, or the next derivation
// replaces what it wrote.
TransformGroup::TransformGroup(const std::string& name)
    : RawTransformGroup(name), scale_(1.0f, 1.0f, 1.0f)
{
    addKindBits(EntityKind::TRANSFORM_GROUP);
    setNodeFlagBits(FLAG_TRS_STALE, false);
}

const char* TransformGroup::getClassName() const
{
    return "TransformGroup";
}

void TransformGroup::setLocalMatrix(const Matrix4& matrix, uint32_t arg)
{
    RawTransformGroup::setLocalMatrix(matrix, arg);
    // Only marks the values: several matrix writes in a row then cost one derivation, made when a
    // value is next needed.
    setNodeFlagBits(FLAG_TRS_STALE, true);
}

void TransformGroup::updateTRSFromMatrix()
{
    const Matrix4& local = getLocalMatrix();
    translation_ = Vector3(local[12], local[13], local[14]);
    MathUtil::getEulerAngles(local, rotation_);
    MathUtil::getScale(local, scale_);
    setNodeFlagBits(FLAG_TRS_STALE, false);
}

void TransformGroup::deriveIfStale()
{
    if (isTRSStale()) {
        updateTRSFromMatrix();
    }
}

bool TransformGroup::takes(const char* what, const Vector3& value) const
{
    // One NaN in a transform reaches every matrix below the node: a light's
    // position would darken or spread NaN over all it lights.
    if (std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z))
        return true;
    Log::getInstance() << "Error: node '" << getName() << "': " << what << " " << value.x << " " << value.y << " "
                       << value.z << " is not three finite numbers; it is not taken\n";
    return false;
}

void TransformGroup::setTRS(const Vector3& translation, const Vector3& rotation,
                            const Vector3& scale)
{
    if (takes("translation", translation))
        translation_ = translation;
    if (takes("rotation", rotation))
        rotation_ = rotation;
    if (takes("scale", scale))
        scale_ = scale;
    // Has to come before updateLocalMatrix, which on a stale node would derive from the old matrix
    // and overwrite the values just stored.
    setNodeFlagBits(FLAG_TRS_STALE, false);
    updateLocalMatrix();
}

void TransformGroup::updateLocalMatrix()
{
    deriveIfStale();
    Matrix4 local;
    MathUtil::composeTransform(local, translation_, rotation_, scale_);
    // The base version: this is not a direct matrix write, so TRS stay valid.
    RawTransformGroup::setLocalMatrix(local, 0);
    setNodeFlagBits(FLAG_TRS_STALE, false);
}

const Vector3& TransformGroup::getTranslation()
{
    deriveIfStale();
    return translation_;
}

const Vector3& TransformGroup::getRotation()
{
    deriveIfStale();
    return rotation_;
}

const Vector3& TransformGroup::getScale()
{
    deriveIfStale();
    return scale_;
}

void TransformGroup::setTranslation(const Vector3& translation)
{
    if (!takes("translation", translation))
        return;
    // Derived before the store, so that rotation and scale come from the current matrix and
    // updateLocalMatrix finds nothing stale that would replace the new translation.
    deriveIfStale();
    translation_ = translation;
    updateLocalMatrix();
}

void TransformGroup::setRotation(const Vector3& rotation)
{
    if (!takes("rotation", rotation))
        return;
    deriveIfStale();
    rotation_ = rotation;
    updateLocalMatrix();
}

void TransformGroup::setScale(const Vector3& scale)
{
    if (!takes("scale", scale))
        return;
    deriveIfStale();
    scale_ = scale;
    updateLocalMatrix();
}

void TransformGroup::alignToWorldMatrix(const Matrix4& matrix)
{
    Matrix4 local = matrix;
    Node* parent = getParent();
    // With no transform parent, or one whose matrix cannot be inverted, the given matrix is used
    // as the local one.
    if (parent != nullptr && (parent->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP) != 0) {
        Matrix4 inverse;
        if (MathUtil::invertAffine(static_cast<RawTransformGroup*>(parent)->getWorldMatrix(),
                                   inverse)) {
            Matrix4 product;
            // local = inverse(parent world) × matrix. For a parent that only shifts x by 10, a
            // target at x = 12 gives a local x of 2.
            MathUtil::multiplyAffine(product, inverse, matrix);
            local = product;
        }
    }
    // Re-derive before writing rotation: a stale node would otherwise
    // overwrite it from the old matrix in updateLocalMatrix.
    deriveIfStale();
    MathUtil::getEulerAngles(local, rotation_);
    updateLocalMatrix();
    translation_ = Vector3(local[12], local[13], local[14]);
    updateLocalMatrix();
}

void TransformGroup::placeAlongViewAxis(const Vector3& point, float distance)
{
    Matrix4 world = getWorldMatrix();
    // The axis has the length of the node's scale, so it is normalised to make distance count in
    // world units: at scale 2, a distance of 5 would otherwise move the node by 10.
    Vector3 axis(world[8], world[9], world[10]);
    MathUtil::normalize(axis);
    Vector3 position = point + axis * distance;
    world[12] = position.x;
    world[13] = position.y;
    world[14] = position.z;
    alignToWorldMatrix(world);
}

TransformGroup* TransformGroup::cloneNode()
{
    TransformGroup* copy = new TransformGroup(getName());
    copyTransformTo(copy);
    return copy;
}

TransformGroup* TransformGroup::clone()
{
    return cloneNode();
}

void TransformGroup::copyTransformTo(TransformGroup* target)
{
    if (target == nullptr || target == this) {
        return;
    }
    // The members are read directly below, without the getters, so they must be brought up to date
    // here.
    deriveIfStale();
    target->setTRS(translation_, rotation_, scale_);
    target->setTransformFlags(getTransformFlags());
    // Without an object of its own to copy (or physics not started) the
    // target keeps the plain object it was made with.
    if (target->getPhysicsObject() != nullptr && getPhysicsObject() != nullptr &&
        physicsObjectCloner != nullptr) {
        target->setPhysicsObject(physicsObjectCloner(getPhysicsObject(), target));
    }
    target->setViewDistance(getViewDistance());
    target->setNodeFlagBits(FLAG_VISIBLE, isVisible());
    target->setNodeFlagBits(FLAG_CULL_OVERRIDE, getCullOverride());
    // Replaces whatever attributes the target had with copies it owns.
    target->getUserAttributes().copyFrom(getUserAttributes());
}
