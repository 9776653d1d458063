// A route a script asked for: a Catmull-Rom spline through the start, the
// midpoints of the crossed polygon edges and the end, sampled by arc length.
#pragma once

#include "base/util/Entity.h"
#include "base/math/Vector3.h"

#include <memory>
#include <string>

class CatmullRomSpline;
class INavigationMesh;
class NavigationPathResult;

class NavigationPath : public Entity {
public:
    // Registered; no spline until the first successful build.
    explicit NavigationPath(const std::string& name);
    ~NavigationPath() override;

    const char* getClassName() const override { return "NavigationPath"; }

    // Replaces the spline with one through start, start, the midpoint of
    // every step's edge, end, end. Steps naming no polygon or edge of mesh
    // are skipped.
    void build(const NavigationPathResult& result, const INavigationMesh& mesh);

    // Null until built.
    const CatmullRomSpline* getSpline() const { return spline_.get(); }
    // 0 until built.
    float getNavPathLength() const;
    // The point at t (clamped to [0, 1]); false, out untouched, until built.
    bool getNavPathPosition(float t, Vector3& out) const;
    // Euler angles of the frame looking along the path at t with up
    // (0, 1, 0); false, out untouched, until built.
    bool getNavPathOrientation(float t, Vector3& out) const;

private:
    std::unique_ptr<CatmullRomSpline> spline_;
};
