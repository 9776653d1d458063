// The bounding shapes attached to nodes and geometry: merged up the node
// hierarchy, culled against a CullingBody, tested against rays and points.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

class CullingBody;

class BoundingVolume {
public:
    static constexpr int TYPE_SPHERE = 0;
    static constexpr int TYPE_BOX = 1;

    virtual ~BoundingVolume() = default;

    virtual void copyFrom(const BoundingVolume& other) = 0;
    virtual void clear() = 0;
    // Grows this volume to enclose other, first taken through transform
    // when it is not null.
    virtual void merge(const BoundingVolume& other, const Matrix4* transform) = 0;
    virtual bool intersects(const BoundingVolume& other) const = 0;
    virtual bool isVisible(const CullingBody& body) const = 0;
    virtual bool intersectsRay(const Vector3& origin, const Vector3& direction) const = 0;
    virtual bool intersectRay(const Vector3& origin, const Vector3& direction, float* t) const = 0;
    virtual bool containsPoint(const Vector3& p) const = 0;
    virtual void transform(const Matrix4& m) = 0;
    virtual const Vector3& getCenter() const = 0;
    virtual float getRadius() const = 0;
    // A new volume of the same kind, owned by the caller.
    virtual BoundingVolume* clone() const = 0;

    int getType() const { return type_; }

protected:
    explicit BoundingVolume(int type) : type_(type) {}
    BoundingVolume(const BoundingVolume&) = default;
    BoundingVolume& operator=(const BoundingVolume&) = default;

private:
    int type_;
};
