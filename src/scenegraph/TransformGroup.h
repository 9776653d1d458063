// The transform group every concrete node class derives from: an editable
// translation, rotation (Euler radians) and scale kept consistent with a
// local matrix that may also be set directly, and subtree cloning.
#pragma once

#include "scenegraph/RawTransformGroup.h"

#include "base/math/Vector3.h"

#include <map>
#include <string>

class TransformGroup;

// Clone bookkeeping of one cloneTree call, keyed by the source's identity.
using CloneNodeMap = std::map<const TransformGroup*, TransformGroup*>;
// Source shape (kind bit 0x800) to its clone.
using CloneShapeMap = std::map<const TransformGroup*, TransformGroup*>;

class TransformGroup : public RawTransformGroup {
public:
    // The cloning step of the animation code, which the scene graph cannot
    // link (null until that code sets it; sources holding a set then clone
    // without one): copies the character set that drives source and binds
    // the copy to the clones of the set's nodes; false, after its log line,
    // when not all of them were cloned, which fails the whole clone. Called
    // only for sources that hold a character set.
    static bool (*characterSetCloneStep)(TransformGroup* source, TransformGroup* clone,
                                         CloneNodeMap& nodeMap);

    // Zero translation and rotation, unit scale, not stale.
    explicit TransformGroup(const std::string& name);

    const char* getClassName() const override;

    // As RawTransformGroup's, then marks translation, rotation and scale
    // stale.
    void setLocalMatrix(const Matrix4& matrix, uint32_t arg = 0) override;

    // Re-derives translation, rotation and scale from the local matrix
    // (scale components within 1e-5 of 1 become 1) and clears the stale flag.
    void updateTRSFromMatrix();
    void setTRS(const Vector3& translation, const Vector3& rotation, const Vector3& scale);
    // Local = T × Rz × Ry × Rx × S from the current values (re-derived first
    // when stale), then the same notifications as setLocalMatrix with arg 0.
    void updateLocalMatrix();
    bool isTRSStale() const { return hasNodeFlags(FLAG_TRS_STALE); }

    // Getters re-derive first when stale; setters re-derive, change their
    // one component and recompose the local matrix.
    const Vector3& getTranslation();
    const Vector3& getRotation();
    const Vector3& getScale();
    // A value with a component that is not finite is refused with a line
    // naming the node, and the last good one kept (setTRS too, per part).
    void setTranslation(const Vector3& translation);
    void setRotation(const Vector3& rotation);
    void setScale(const Vector3& scale);

    // Makes the world matrix equal matrix's rotation and translation,
    // keeping this node's scale.
    void alignToWorldMatrix(const Matrix4& matrix);
    // Moves the node so its world translation is point + distance × its
    // normalised world z axis; orientation and scale stay.
    void placeAlongViewAxis(const Vector3& point, float distance);

    // A plain TransformGroup of the same name with this node's transform.
    TransformGroup* cloneNode();
    // The per-class copy step of cloneSubtree (shapes excepted, which copy
    // through Shape::createFromGeometryNode): Camera, LightSource,
    // LODTransformGroup and AudioSource override it; every other class
    // (terrain, foliage, navigation groups) copies as a plain group. An
    // override creates the node with the source's name and ends with
    // copyTransformTo.
    virtual TransformGroup* clone();
    // setTRS with this node's values, the transform flags, a clone of the
    // physics object (when the target holds one), the view distance, the
    // visible and cull-override flags and the user attributes. The object
    // mask, character set and listeners are not copied.
    void copyTransformTo(TransformGroup* target);

    // Copies the subtree below root (root included): new nodes of the same
    // kinds, shared geometry, re-created skinning and character sets. With
    // callOnCreate each copy holding a non-empty script-callback attribute
    // "onCreate" gets that function called with its entity id, after every
    // character set is bound. The copy is detached and not in physics. Null
    // when root cannot be cloned, a character set could not be copied (the
    // partial copy and any skeleton copy are deleted, no onCreate has run),
    // or an onCreate function deleted the new root.
    static TransformGroup* cloneTree(TransformGroup* root, bool callOnCreate);
    // Copies node and its subtree, adding every copy to the maps: null for a
    // node already in the map or one without kind bit 0x40; children
    // without bit 0x40 are skipped.
    static TransformGroup* cloneSubtree(TransformGroup* node, CloneNodeMap& nodeMap,
                                        CloneShapeMap& shapeMap);

private:
    // True for a finite value; otherwise logs the refusal naming the node.
    bool takes(const char* what, const Vector3& value) const;
    void deriveIfStale();

    Vector3 translation_;
    Vector3 rotation_;
    Vector3 scale_;
};
