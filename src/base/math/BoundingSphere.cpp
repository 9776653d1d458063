// Sphere bounding volume, and the smallest enclosing sphere of a point set.
#include "base/math/BoundingSphere.h"

#include "base/math/CullingBody.h"
#include "base/math/MathUtil.h"

#include <cmath>
#include <limits>
#include <list>

// Tests and combines spheres, and finds the smallest one around a point set. copyFrom and merge
// leave this sphere as it is when given another type of volume, and intersects then answers false.
// fromPoints copies its points into a list that Miniball reorders: pivot picks the point farthest
// outside the current ball, mtf rebuilds the ball with that point on its surface, and push and pop
// add and drop such surface points.
BoundingSphere::BoundingSphere() : BoundingVolume(TYPE_SPHERE), radius_(0.0f) {}

BoundingSphere::BoundingSphere(const Vector3& centre, float radius)
    : BoundingVolume(TYPE_SPHERE), centre_(centre), radius_(radius)
{
}

void BoundingSphere::copyFrom(const BoundingVolume& other)
{
    if (other.getType() != TYPE_SPHERE) {
        return;
    }
    const BoundingSphere& s = static_cast<const BoundingSphere&>(other);
    centre_ = s.centre_;
    radius_ = s.radius_;
}

void BoundingSphere::clear()
{
    centre_ = Vector3();
    radius_ = 0.0f;
}

void BoundingSphere::merge(const BoundingVolume& other, const Matrix4* transform)
{
    if (other.getType() != TYPE_SPHERE) {
        return;
    }
    const BoundingSphere& s = static_cast<const BoundingSphere&>(other);
    Vector3 c2 = s.centre_;
    float r2 = s.radius_;
    if (transform) {
        MathUtil::transformPoint(*transform, s.centre_, c2);
        MathUtil::transformRadius(*transform, s.radius_, r2);
    }
    // Radius 0 counts as empty: the other sphere is taken over and this centre is not enclosed.
    if (radius_ == 0.0f) {
        centre_ = c2;
        radius_ = r2;
        return;
    }
    Vector3 d = centre_ - c2;
    float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float dr = radius_ - r2;
    // Neither sphere contains the other. This also means dist is above 0 for the division below.
    if (dist2 > dr * dr) {
        float dist = std::sqrt(dist2);
        // Example on one axis: this sphere at 10 with radius 1, the other at 0 with radius 3. k =
        // (1 + 10 - 3) / 20 = 0.4, so the centre is 4 and the radius (3 + 10 + 1) / 2 = 7,
        // spanning -3 to 11.
        float k = (radius_ + dist - r2) / (2.0f * dist);
        centre_ = c2 + d * k;
        radius_ = (r2 + dist + radius_) * 0.5f;
    } else if (dr < 0.0f) {
        centre_ = c2;
        radius_ = r2;
    }
}

bool BoundingSphere::intersects(const BoundingVolume& other) const
{
    if (other.getType() != TYPE_SPHERE) {
        return false;
    }
    const BoundingSphere& s = static_cast<const BoundingSphere&>(other);
    Vector3 d = centre_ - s.centre_;
    float sum = radius_ + s.radius_;
    return d.x * d.x + d.y * d.y + d.z * d.z <= sum * sum;
}

bool BoundingSphere::isVisible(const CullingBody& body) const
{
    return body.intersectsSphere(centre_, radius_);
}

// direction must have unit length, as the quadratic t*t + 2bt + c is solved without a leading
// factor. The whole line is tested, both ways from origin.
bool BoundingSphere::intersectsRay(const Vector3& origin, const Vector3& direction) const
{
    Vector3 m = origin - centre_;
    float b = MathUtil::dot(direction, m);
    float c = MathUtil::dot(m, m) - radius_ * radius_;
    return b * b - c >= 0.0f;
}

bool BoundingSphere::intersectRay(const Vector3& origin, const Vector3& direction, float* t) const
{
    Vector3 m = origin - centre_;
    float b = MathUtil::dot(direction, m);
    float c = MathUtil::dot(m, m) - radius_ * radius_;
    // Starting 5 before the centre of a sphere of radius 2: b = -5, c = 21, disc = 4 and t = 5 - 2
    // = 3. The smaller root is given, which is negative when the origin is inside.
    float disc = b * b - c;
    if (disc >= 0.0f) {
        *t = -b - std::sqrt(disc);
        return true;
    }
    *t = std::numeric_limits<float>::infinity();
    return false;
}

bool BoundingSphere::containsPoint(const Vector3& p) const
{
    Vector3 d = p - centre_;
    return radius_ * radius_ >= d.x * d.x + d.y * d.y + d.z * d.z;
}

void BoundingSphere::transform(const Matrix4& m)
{
    MathUtil::transformRadius(m, radius_, radius_);
    MathUtil::transformPoint(m, centre_, centre_);
}

BoundingVolume* BoundingSphere::clone() const
{
    return new BoundingSphere(centre_, radius_);
}

namespace {

// Gaertner's pivoting move-to-front search for the smallest enclosing ball,
// in double precision. Support sets that are nearly degenerate (coplanar or
// collinear points) are refused by the 1e-30 threshold.
class Miniball {
public:
    struct Point {
        double v[3];
    };
    using List = std::list<Point>;
    using It = List::iterator;

    explicit Miniball(List& points) : points_(points), supportEnd_(points.begin()) {}

    void pivot()
    {
        // The list must not be empty. This first pass handles the first point alone and gives a
        // ball of radius 0 around it.
        It t = points_.begin();
        ++t;
        mtf(t);
        double maxExcess;
        double oldSquaredRadius = 0.0;
        do {
            It pivotPoint = findMaxExcess(t, maxExcess);
            if (maxExcess > 0.0) {
                t = supportEnd_;
                // pivotPoint is about to move to the front, so t has to step off it to keep
                // marking the rest of the list.
                if (t == pivotPoint) {
                    ++t;
                }
                // The loop ends once the radius stops growing, so rounding errors cannot keep it
                // running.
                oldSquaredRadius = squaredRadius_;
                push(*pivotPoint);
                mtf(supportEnd_);
                pop();
                moveToFront(pivotPoint);
            }
        } while (maxExcess > 0.0 && squaredRadius_ > oldSquaredRadius);
    }

    const double* centre() const { return centre_; }
    double squaredRadius() const { return squaredRadius_; }

private:
    static double squaredDistance(const double* a, const double* b)
    {
        double s = 0.0;
        for (int i = 0; i < 3; ++i) {
            double d = a[i] - b[i];
            s += d * d;
        }
        return s;
    }

    double excess(const Point& p) const { return squaredDistance(p.v, centre_) - squaredRadius_; }

    // Makes p a further surface point: strips from p - q0_ the parts along earlier directions,
    // then moves the centre along what is left until p is as far away as the others. False means p
    // adds no usable direction; m_, centre and radius then stay as they were.
    bool push(const Point& p)
    {
        if (m_ == 0) {
            for (int i = 0; i < 3; ++i) {
                q0_[i] = p.v[i];
                c_[0][i] = p.v[i];
            }
            s_[0] = 0.0;
        } else {
            for (int i = 0; i < 3; ++i) {
                v_[m_][i] = p.v[i] - q0_[i];
            }
            for (int i = 1; i < m_; ++i) {
                double d = 0.0;
                for (int j = 0; j < 3; ++j) {
                    d += v_[i][j] * v_[m_][j];
                }
                a_[m_][i] = (2.0 / z_[i]) * d;
            }
            for (int i = 1; i < m_; ++i) {
                for (int j = 0; j < 3; ++j) {
                    v_[m_][j] -= a_[m_][i] * v_[i][j];
                }
            }
            double z = 0.0;
            for (int j = 0; j < 3; ++j) {
                z += v_[m_][j] * v_[m_][j];
            }
            z_[m_] = 2.0 * z;
            if (z_[m_] < 1e-30 * squaredRadius_) {
                return false;
            }
            double e = squaredDistance(p.v, c_[m_ - 1]) - s_[m_ - 1];
            // Second point (2, 0, 0) after (0, 0, 0): z_ = 8, e = 4, f_ = 0.5, so the centre is
            // (1, 0, 0) and the squared radius 4 * 0.5 / 2 = 1.
            f_[m_] = e / z_[m_];
            for (int j = 0; j < 3; ++j) {
                c_[m_][j] = c_[m_ - 1][j] + f_[m_] * v_[m_][j];
            }
            s_[m_] = s_[m_ - 1] + e * f_[m_] / 2.0;
        }
        for (int j = 0; j < 3; ++j) {
            centre_[j] = c_[m_][j];
        }
        squaredRadius_ = s_[m_];
        ++m_;
        return true;
    }

    // The current centre and radius stay those of the larger support set.
    void pop() { --m_; }

    void mtf(It end)
    {
        supportEnd_ = points_.begin();
        // Four points fix a sphere in space, and the arrays hold four levels; a fifth push would
        // write past them.
        if (m_ == 4) {
            return;
        }
        for (It k = points_.begin(); k != end;) {
            // k steps on first because moveToFront relinks j; list iterators stay valid through
            // the splice.
            It j = k++;
            if (excess(*j) > 0.0 && push(*j)) {
                mtf(j);
                pop();
                moveToFront(j);
            }
        }
    }

    void moveToFront(It j)
    {
        // Otherwise supportEnd_ would travel to the front with j.
        if (supportEnd_ == j) {
            ++supportEnd_;
        }
        points_.splice(points_.begin(), points_, j);
    }

    It findMaxExcess(It from, double& maxExcess) const
    {
        // When no point sticks out, maxExcess stays 0 and from is returned, which may be the
        // list's end.
        maxExcess = 0.0;
        It best = from;
        for (It k = from; k != points_.end(); ++k) {
            double e = excess(*k);
            if (e > maxExcess) {
                maxExcess = e;
                best = k;
            }
        }
        return best;
    }

    List& points_;
    It supportEnd_;
    int m_ = 0;
    double q0_[3] = {0.0, 0.0, 0.0};
    double v_[4][3] = {};
    double a_[4][4] = {};
    double z_[4] = {};
    double f_[4] = {};
    double c_[4][3] = {};
    double s_[4] = {};
    double centre_[3] = {0.0, 0.0, 0.0};
    // Negative so that the first point has a positive excess and is pushed.
    double squaredRadius_ = -1.0;
};

} // namespace

BoundingSphere* BoundingSphere::fromPoints(const Vector3* points, int count)
{
    // No points give a default sphere; in either case the caller owns the result.
    if (count <= 0 || !points) {
        return new BoundingSphere();
    }
    Miniball::List list;
    for (int i = 0; i < count; ++i) {
        list.push_back(Miniball::Point{{points[i].x, points[i].y, points[i].z}});
    }
    Miniball search(list);
    search.pivot();
    const double* c = search.centre();
    return new BoundingSphere(Vector3(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])),
                              static_cast<float>(std::sqrt(search.squaredRadius())));
}
