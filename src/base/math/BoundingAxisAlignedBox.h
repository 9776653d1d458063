// An axis-aligned box bounding volume. The empty box has min at +1e33 and
// max at -1e33, so that extending it by any point yields that point.
#pragma once

#include "base/math/BoundingVolume.h"

#include <vector>

class BoundingAxisAlignedBox : public BoundingVolume {
public:
    static constexpr float EMPTY_EXTENT = 1e33f;

    BoundingAxisAlignedBox();
    BoundingAxisAlignedBox(const Vector3& min, const Vector3& max);

    void copyFrom(const BoundingVolume& other) override;
    void clear() override;
    void merge(const BoundingVolume& other, const Matrix4* transform) override;
    // Boxes take no part in overlap, culling or plain ray tests: these answer
    // false, and the radius is 0.
    bool intersects(const BoundingVolume& other) const override;
    bool isVisible(const CullingBody& body) const override;
    bool intersectsRay(const Vector3& origin, const Vector3& direction) const override;
    // t is that of the first face, in the order min.x, max.x, min.y, max.y,
    // min.z, max.z, whose hit lies on the box: not necessarily the nearest.
    bool intersectRay(const Vector3& origin, const Vector3& direction, float* t) const override;
    // Inclusive on every face.
    bool containsPoint(const Vector3& p) const override;
    void transform(const Matrix4& m) override;
    // Recomputes the cached centre (min + max) * 0.5.
    const Vector3& getCenter() const override;
    float getRadius() const override { return 0.0f; }
    BoundingVolume* clone() const override;

    void extend(const Vector3& p);
    // Order: (min), (max), (max.x, min.y, min.z), (min.x, max.y, min.z),
    // (min.x, min.y, max.z), (max.x, max.y, min.z), (max.x, min.y, max.z),
    // (min.x, max.y, max.z).
    void getCorners(Vector3* out) const;

    const Vector3& getMin() const { return min_; }
    const Vector3& getMax() const { return max_; }
    void setMin(const Vector3& min) { min_ = min; }
    void setMax(const Vector3& max) { max_ = max; }

    // A new box, owned by the caller, enclosing the min and max of every box.
    static BoundingAxisAlignedBox* fromBoxes(const std::vector<BoundingAxisAlignedBox*>& boxes);

private:
    Vector3 min_;
    Vector3 max_;
    // Only meaningful after getCenter.
    mutable Vector3 centre_;
};
