// A sphere bounding volume; radius 0 marks the empty sphere that a merge
// replaces outright.
#pragma once

#include "base/math/BoundingVolume.h"

class BoundingSphere : public BoundingVolume {
public:
    BoundingSphere();
    BoundingSphere(const Vector3& centre, float radius);

    void copyFrom(const BoundingVolume& other) override;
    void clear() override;
    void merge(const BoundingVolume& other, const Matrix4* transform) override;
    bool intersects(const BoundingVolume& other) const override;
    bool isVisible(const CullingBody& body) const override;
    // The direction is taken as unit length; the test is against the line.
    bool intersectsRay(const Vector3& origin, const Vector3& direction) const override;
    // t = the entry distance (negative when the origin is inside or past the
    // sphere), +infinity on a miss.
    bool intersectRay(const Vector3& origin, const Vector3& direction, float* t) const override;
    bool containsPoint(const Vector3& p) const override;
    void transform(const Matrix4& m) override;
    const Vector3& getCenter() const override { return centre_; }
    float getRadius() const override { return radius_; }
    BoundingVolume* clone() const override;

    void setCenter(const Vector3& centre) { centre_ = centre; }
    void setRadius(float radius) { radius_ = radius; }

    // The smallest sphere enclosing count points, owned by the caller; no
    // points give centre 0 and radius 0.
    static BoundingSphere* fromPoints(const Vector3* points, int count);

private:
    Vector3 centre_;
    float radius_;
};
