// Axis-aligned box bounding volume.
#include "base/math/BoundingAxisAlignedBox.h"

#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/math/Plane.h"

#include <cmath>
#include <memory>

// Keeps a box as its two extreme corners and grows it with extend, the step that transform,
// fromBoxes and merging with another box build on. The empty box has its corners crossed, so the
// first point extended sets both. Moving a box means moving its eight corners and enclosing them
// again, since the sides must stay parallel to the axes. The centre is derived on request rather
// than kept up to date.
BoundingAxisAlignedBox::BoundingAxisAlignedBox()
    : BoundingVolume(TYPE_BOX),
      min_(EMPTY_EXTENT, EMPTY_EXTENT, EMPTY_EXTENT),
      max_(-EMPTY_EXTENT, -EMPTY_EXTENT, -EMPTY_EXTENT)
{
}

BoundingAxisAlignedBox::BoundingAxisAlignedBox(const Vector3& min, const Vector3& max)
    : BoundingVolume(TYPE_BOX), min_(min), max_(max)
{
}

void BoundingAxisAlignedBox::copyFrom(const BoundingVolume& other)
{
    // A sphere becomes the cube around it: centre 1 and radius 2 give -1 to 3 on an axis. Types
    // other than sphere and box leave this box unchanged.
    if (other.getType() == TYPE_SPHERE) {
        const Vector3& c = other.getCenter();
        float r = other.getRadius();
        min_ = Vector3(c.x - r, c.y - r, c.z - r);
        max_ = Vector3(c.x + r, c.y + r, c.z + r);
    } else if (other.getType() == TYPE_BOX) {
        const BoundingAxisAlignedBox& b = static_cast<const BoundingAxisAlignedBox&>(other);
        min_ = b.min_;
        max_ = b.max_;
        centre_ = b.centre_;
    }
}

void BoundingAxisAlignedBox::clear()
{
    min_ = Vector3(EMPTY_EXTENT, EMPTY_EXTENT, EMPTY_EXTENT);
    max_ = Vector3(-EMPTY_EXTENT, -EMPTY_EXTENT, -EMPTY_EXTENT);
}

void BoundingAxisAlignedBox::merge(const BoundingVolume& other, const Matrix4* transform)
{
    if (other.getType() == TYPE_SPHERE) {
        Vector3 c = other.getCenter();
        float r = other.getRadius();
        if (transform) {
            std::unique_ptr<BoundingVolume> moved(other.clone());
            moved->transform(*transform);
            c = moved->getCenter();
            r = moved->getRadius();
        }
        for (int i = 0; i < 3; ++i) {
            if (c[i] + r > max_[i]) {
                max_[i] = c[i] + r;
            }
            if (c[i] - r < min_[i]) {
                min_[i] = c[i] - r;
            }
        }
    } else if (other.getType() == TYPE_BOX) {
        const BoundingAxisAlignedBox& b = static_cast<const BoundingAxisAlignedBox&>(other);
        if (!transform) {
            extend(b.min_);
            extend(b.max_);
            return;
        }
        // All eight corners: under a rotation the images of min and max
        // alone do not enclose the turned box.
        Vector3 corners[8];
        b.getCorners(corners);
        for (const Vector3& corner : corners) {
            Vector3 p;
            MathUtil::transformPoint(*transform, corner, p);
            extend(p);
        }
    }
}

bool BoundingAxisAlignedBox::intersects(const BoundingVolume&) const
{
    return false;
}

bool BoundingAxisAlignedBox::isVisible(const CullingBody&) const
{
    return false;
}

bool BoundingAxisAlignedBox::intersectsRay(const Vector3&, const Vector3&) const
{
    return false;
}

bool BoundingAxisAlignedBox::intersectRay(const Vector3& origin, const Vector3& direction, float* t) const
{
    // The normals point inwards, so a point is in the box when none of its distances is negative.
    const Plane faces[6] = {
        Plane(1.0f, 0.0f, 0.0f, -min_.x), Plane(-1.0f, 0.0f, 0.0f, max_.x),
        Plane(0.0f, 1.0f, 0.0f, -min_.y), Plane(0.0f, -1.0f, 0.0f, max_.y),
        Plane(0.0f, 0.0f, 1.0f, -min_.z), Plane(0.0f, 0.0f, -1.0f, max_.z),
    };
    *t = 0.0f;
    for (int i = 0; i < 6; ++i) {
        float dist = faces[i].distance(origin);
        if (std::fabs(dist) < 0.00001f) {
            return true;
        }
        // t counts in lengths of direction, which need not be a unit vector. For a box from 0 to
        // 1, an origin at (-1, 0.5, 0.5) and direction (1, 0, 0), the first face has distance -1
        // and gives t = 1 with the hit at (0, 0.5, 0.5).
        float hitT = -dist / MathUtil::dot(faces[i].n, direction);
        *t = hitT;
        // Negated so that NaN is skipped as well as a face behind the origin.
        if (!(hitT >= 0.0f)) {
            continue;
        }
        Vector3 hit = origin + direction * hitT;
        bool inside = true;
        for (int j = 0; j < 6 && inside; ++j) {
            // Face i is left out because the hit lies on its plane by construction; the tolerance
            // keeps hits on an edge from being lost to rounding. A ray parallel to face i has an
            // infinite hitT, and the NaN or infinite coordinates it yields fail this test.
            if (j != i && !(faces[j].distance(hit) + 0.00015f >= 0.0f)) {
                inside = false;
            }
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

bool BoundingAxisAlignedBox::containsPoint(const Vector3& p) const
{
    return min_.x <= p.x && p.x <= max_.x && min_.y <= p.y && p.y <= max_.y && min_.z <= p.z && p.z <= max_.z;
}

void BoundingAxisAlignedBox::transform(const Matrix4& m)
{
    Vector3 corners[8];
    // Taken before clear, which overwrites the extents they come from.
    getCorners(corners);
    clear();
    // The new box encloses the turned one and so can be larger: half-width 1 turned by 45 degrees
    // about an axis becomes 1.414, and turning back gives 2, not 1.
    for (const Vector3& corner : corners) {
        Vector3 p;
        MathUtil::transformPoint(m, corner, p);
        extend(p);
    }
}

const Vector3& BoundingAxisAlignedBox::getCenter() const
{
    centre_ = Vector3((min_.x + max_.x) * 0.5f, (min_.y + max_.y) * 0.5f, (min_.z + max_.z) * 0.5f);
    return centre_;
}

BoundingVolume* BoundingAxisAlignedBox::clone() const
{
    return new BoundingAxisAlignedBox(min_, max_);
}

void BoundingAxisAlignedBox::extend(const Vector3& p)
{
    for (int i = 0; i < 3; ++i) {
        if (p[i] > max_[i]) {
            max_[i] = p[i];
        }
        // Not an else: a point extending the empty box must set both max and min.
        if (p[i] < min_[i]) {
            min_[i] = p[i];
        }
    }
}

// out must have room for eight points.
void BoundingAxisAlignedBox::getCorners(Vector3* out) const
{
    out[0] = Vector3(min_.x, min_.y, min_.z);
    out[1] = Vector3(max_.x, max_.y, max_.z);
    out[2] = Vector3(max_.x, min_.y, min_.z);
    out[3] = Vector3(min_.x, max_.y, min_.z);
    out[4] = Vector3(min_.x, min_.y, max_.z);
    out[5] = Vector3(max_.x, max_.y, min_.z);
    out[6] = Vector3(max_.x, min_.y, max_.z);
    out[7] = Vector3(min_.x, max_.y, max_.z);
}

BoundingAxisAlignedBox* BoundingAxisAlignedBox::fromBoxes(const std::vector<BoundingAxisAlignedBox*>& boxes)
{
    BoundingAxisAlignedBox* result = new BoundingAxisAlignedBox();
    for (const BoundingAxisAlignedBox* box : boxes) {
        // Null entries are skipped; with no boxes at all the result is the empty box.
        if (box) {
            result->extend(box->min_);
            result->extend(box->max_);
        }
    }
    return result;
}
