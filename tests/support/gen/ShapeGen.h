// Shapes and grounds for the generated contact tests: what a body is made
// of (box, rounded box, sphere, capsule, cylinder, cone, hulls of many
// vertices, two-part compounds), what it rests on (a plane, terrain flat,
// sloped, bumpy or at its edge, a static box, a triangle-mesh floor of any
// triangle size), the slope, the friction and where in the world it all is;
// boxes of any aspect and size with two frictions; two-cube stacks.
// Only descriptions and point sets: the tests build their own actors.
#pragma once

#include <rapidcheck.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace ShapeGen {

struct Point {
    float x, y, z;
};

enum class ShapeKind { BOX, ROUNDED_BOX, SPHERE, CAPSULE, CYLINDER, CONE, HULL, COMPOUND };
enum class GroundKind { PLANE, TERRAIN_FLAT, TERRAIN_SLOPED, TERRAIN_BUMPY, TERRAIN_EDGE, STATIC_BOX, TRIANGLE_MESH };

// Every shape rests on a flat face (or, sphere and capsule, on its round
// side), its lowest point `restHeight` below its origin, and is low enough
// for its width that it cannot tip on slopes up to 40 degrees.
struct ShapeCase {
    ShapeKind kind = ShapeKind::BOX;
    // Half the width along x and z (the radius of round shapes).
    float halfWidth = 0.5f;
    // Half the height (a cone: its height).
    float halfHeight = 0.3f;
    // Sides of a cylinder, cone or hull ring; rounding steps of a rounded box.
    int sides = 0;
};

struct GroundCase {
    GroundKind kind = GroundKind::PLANE;
    // A static box's edge or a mesh floor's extent (metres).
    float size = 100.0f;
    // A mesh floor's triangle legs (metres); the floor holds
    // (size / triangleSize)^2 quads of two triangles.
    float triangleSize = 100.0f;
};

struct ContactCase {
    ShapeCase shape;
    GroundCase ground;
    // Slope of the ground about z (the body slides to -x); 0 for grounds
    // that cannot slope (bumpy or edge terrain).
    float slopeDegrees = 0.0f;
    float friction = 0.5f;
    // Where the ground's middle lies (metres from the origin, x and z).
    float groundX = 0.0f, groundZ = 0.0f;
    // Where the body is set down, from the ground's middle along its surface.
    float offsetX = 0.0f, offsetZ = 0.0f;
};

inline const char* name(ShapeKind kind)
{
    static const char* names[] = {"box", "rounded box", "sphere", "capsule", "cylinder", "cone", "hull", "compound"};
    return names[int(kind)];
}

inline const char* name(GroundKind kind)
{
    static const char* names[] = {"plane",       "flat terrain", "sloped terrain", "bumpy terrain",
                                  "terrain edge", "static box",  "triangle mesh"};
    return names[int(kind)];
}

inline void showValue(const ContactCase& c, std::ostream& os)
{
    os << name(c.shape.kind) << " (half width " << c.shape.halfWidth << ", half height " << c.shape.halfHeight
       << ", sides " << c.shape.sides << ") on " << name(c.ground.kind) << " (size " << c.ground.size
       << ", triangles " << c.ground.triangleSize << "), slope " << c.slopeDegrees << " deg, friction "
       << c.friction << ", ground at (" << c.groundX << ", " << c.groundZ << "), body at +(" << c.offsetX << ", "
       << c.offsetZ << ")";
}

// Whether the body rolls rather than slides (its friction does not decide
// whether it moves on a slope).
inline bool rolls(ShapeKind kind)
{
    return kind == ShapeKind::SPHERE || kind == ShapeKind::CAPSULE;
}

// How far the shape's lowest point lies below its origin as it rests.
inline float restHeight(const ShapeCase& s)
{
    switch (s.kind) {
    case ShapeKind::SPHERE:
    case ShapeKind::CAPSULE:
        return s.halfWidth;
    case ShapeKind::CONE:
        return 0.0f;
    default:
        return s.halfHeight;
    }
}

// A box of the given half extents with its edges and corners rounded by
// radius, each corner an octant of `steps` x `steps` quads.
inline std::vector<Point> roundedBoxPoints(float hx, float hy, float hz, float radius, int steps)
{
    std::vector<Point> points;
    const double quarter = 1.57079632679489661923;
    for (int corner = 0; corner < 8; ++corner) {
        const float sx = (corner & 1) != 0 ? 1.0f : -1.0f;
        const float sy = (corner & 2) != 0 ? 1.0f : -1.0f;
        const float sz = (corner & 4) != 0 ? 1.0f : -1.0f;
        for (int i = 0; i <= steps; ++i) {
            const double polar = quarter * double(i) / double(steps);
            for (int j = 0; j <= (i == 0 ? 0 : steps); ++j) {
                const double azimuth = quarter * double(j) / double(steps);
                const double dx = std::sin(polar) * std::cos(azimuth), dz = std::sin(polar) * std::sin(azimuth);
                const double dy = std::cos(polar);
                points.push_back({sx * float((hx - radius) + radius * dx), sy * float((hy - radius) + radius * dy),
                                  sz * float((hz - radius) + radius * dz)});
            }
        }
    }
    return points;
}

// An upright prism of `sides` sides around y, from -halfHeight to
// +halfHeight (a barrel or cylinder hull).
inline std::vector<Point> cylinderPoints(float radius, float halfHeight, int sides)
{
    std::vector<Point> points;
    for (int i = 0; i < sides; ++i) {
        const double a = 6.28318530717958647692 * (double(i) + 0.5) / double(sides);
        points.push_back({float(radius * std::cos(a)), -halfHeight, float(radius * std::sin(a))});
        points.push_back({float(radius * std::cos(a)), halfHeight, float(radius * std::sin(a))});
    }
    return points;
}

// A cone on a base of `sides` sides at y 0, its apex at y height.
inline std::vector<Point> conePoints(float radius, float height, int sides)
{
    std::vector<Point> points;
    for (int i = 0; i < sides; ++i) {
        const double a = 6.28318530717958647692 * (double(i) + 0.5) / double(sides);
        points.push_back({float(radius * std::cos(a)), 0.0f, float(radius * std::sin(a))});
    }
    points.push_back({0.0f, height, 0.0f});
    return points;
}

// A flat-bottomed dome: a base ring and `rings` rings of `sides` points up
// a half ellipsoid to a top point (a rock or a lump of many vertices).
inline std::vector<Point> domePoints(float radius, float halfHeight, int sides, int rings)
{
    std::vector<Point> points;
    for (int ring = 0; ring <= rings; ++ring) {
        const double up = 1.57079632679489661923 * double(ring) / double(rings + 1);
        const double r = radius * std::cos(up);
        const float y = float(-halfHeight + 2.0 * halfHeight * std::sin(up));
        for (int i = 0; i < sides; ++i) {
            const double a = 6.28318530717958647692 * (double(i) + 0.5 * ring) / double(sides);
            points.push_back({float(r * std::cos(a)), y, float(r * std::sin(a))});
        }
    }
    points.push_back({0.0f, halfHeight, 0.0f});
    return points;
}

// An integer in [lo, hi), each equally likely whatever the size the
// generator runs at (RapidCheck's inRange narrows with the size, which
// would draw only boxes on planes in the early cases of a run).
inline rc::Gen<int> evenly(int lo, int hi)
{
    return rc::gen::resize(rc::kNominalSize, rc::gen::inRange(lo, hi));
}

// Any shape of a size a game sets on the ground: 0.1 to 1 m across, low
// enough not to tip on a 40-degree slope.
inline rc::Gen<ShapeCase> shapeCase()
{
    return rc::gen::apply(
        [](int kind, int widthStep, int heightPercent, int sidesStep) {
            ShapeCase s;
            s.kind = ShapeKind(kind);
            s.halfWidth = 0.05f + 0.05f * float(widthStep);
            s.halfHeight = s.halfWidth * 0.01f * float(heightPercent);
            switch (s.kind) {
            case ShapeKind::ROUNDED_BOX:
                s.sides = 1 + sidesStep % 4;
                break;
            case ShapeKind::CYLINDER:
                s.sides = 4 + sidesStep * 6;
                break;
            case ShapeKind::CONE:
                s.sides = 6 + sidesStep * 6;
                s.halfHeight = s.halfWidth * 0.02f * float(heightPercent);
                break;
            case ShapeKind::HULL:
                // A dome of sides x (1 + max(1, sides / 8)) + 1 points: 9 to
                // 181 vertices.
                s.sides = 4 + sidesStep * 2;
                break;
            case ShapeKind::CAPSULE:
                s.halfHeight = s.halfWidth * 2.0f;
                break;
            case ShapeKind::COMPOUND:
                // Two barrels of half the width side by side: down the
                // slope the body is only half as wide, so it is lower too
                // (up to 0.49 of the half width rather than 0.6, which
                // tipped at 39.8 degrees).
                s.halfHeight = s.halfWidth * 0.008f * float(heightPercent);
                break;
            default:
                break;
            }
            return s;
        },
        evenly(0, 8), evenly(1, 10), evenly(40, 61), evenly(0, 17));
}

inline rc::Gen<GroundCase> groundCase()
{
    return rc::gen::apply(
        [](int kind, int sizeStep, int triangleStep) {
            GroundCase g;
            g.kind = GroundKind(kind);
            if (g.kind == GroundKind::STATIC_BOX) {
                // 1 m to 1 km.
                g.size = std::pow(10.0f, 0.25f * float(sizeStep));
            } else if (g.kind == GroundKind::TRIANGLE_MESH) {
                g.size = std::pow(10.0f, 1.0f + 0.2f * float(sizeStep));
                // From quads of 1 m to one quad over the whole floor.
                const int quads = std::max(1, int(std::lround(g.size / std::pow(2.0f, float(triangleStep)))));
                g.triangleSize = g.size / float(std::min(quads, 64));
            }
            return g;
        },
        evenly(0, 7), evenly(0, 13), evenly(0, 10));
}

inline rc::Gen<ContactCase> contactCase()
{
    return rc::gen::apply(
        [](ShapeCase shape, GroundCase ground, int slopeStep, int frictionStep, int far, int angle, int ox,
           int oz) {
            ContactCase c;
            c.shape = shape;
            c.ground = ground;
            const bool canSlope = ground.kind != GroundKind::TERRAIN_BUMPY && ground.kind != GroundKind::TERRAIN_EDGE
                               && ground.kind != GroundKind::TERRAIN_FLAT && !rolls(shape.kind)
                               && !(ground.kind == GroundKind::STATIC_BOX && ground.size < 4.0f);
            c.slopeDegrees = canSlope ? 2.5f * float(slopeStep) : 0.0f;
            if (ground.kind == GroundKind::TERRAIN_SLOPED && c.slopeDegrees == 0.0f) {
                c.slopeDegrees = 5.0f;
            }
            c.friction = 0.2f + 0.1f * float(frictionStep);
            // Up to 5 km out, in any direction.
            const float distance = far == 0 ? 0.0f : std::pow(10.0f, 0.5f * float(far)) * (5000.0f / 3162.3f);
            const float a = float(angle) * 0.39269908f;
            c.groundX = distance * std::cos(a);
            c.groundZ = distance * std::sin(a);
            // Anywhere on the ground but near its rim (the edge case has its
            // own offset), as a fraction of its half size.
            c.offsetX = 0.08f * float(ox);
            c.offsetZ = 0.08f * float(oz);
            return c;
        },
        shapeCase(), groundCase(), evenly(0, 17), evenly(0, 9), evenly(0, 8),
        evenly(0, 16), evenly(-5, 6), evenly(-5, 6));
}

// A box lying on its broadest face: any aspect from 1:1 to 1:200 (a cube,
// a plank, a rod, a plate), each extent from 1 cm to 50 m, turned any way
// about the ground's normal, with static friction different from dynamic.
struct SlabCase {
    // Half the extents: along the body, across it, and its thickness
    // (the smallest, along the normal).
    float halfLength = 0.5f, halfWidth = 0.5f, halfThickness = 0.5f;
    // The turn about the ground's normal (degrees).
    float yawDegrees = 0.0f;
    // A plane, flat or sloped terrain, a static box or a triangle mesh;
    // the ground is made big enough for the body wherever the case's size
    // is smaller.
    GroundCase ground;
    float slopeDegrees = 0.0f;
    float staticFriction = 0.5f, dynamicFriction = 0.5f;
    float groundX = 0.0f, groundZ = 0.0f;
};

inline void showValue(const SlabCase& c, std::ostream& os)
{
    os << "box of half extents " << c.halfLength << " x " << c.halfWidth << " x " << c.halfThickness << " turned "
       << c.yawDegrees << " deg on " << name(c.ground.kind) << " (size " << c.ground.size << ", triangles "
       << c.ground.triangleSize << "), slope " << c.slopeDegrees << " deg, static friction " << c.staticFriction
       << ", dynamic " << c.dynamicFriction << ", ground at (" << c.groundX << ", " << c.groundZ << ")";
}

inline rc::Gen<SlabCase> slabCase()
{
    return rc::gen::apply(
        [](int thicknessStep, int aspectStep, int widthStep, int yawStep, GroundCase ground, int groundStep,
           int slopeStep, int staticStep, int dynamicStep, int far, int angle) {
            SlabCase c;
            // The thickness from 1 cm to 50 m, the length up to 200 times
            // that but not past 50 m, the width in between.
            const float thickness = 0.01f * std::pow(5000.0f, 0.01f * float(thicknessStep));
            const float aspect = std::pow(std::min(200.0f, 50.0f / thickness), 0.01f * float(aspectStep));
            const float width = thickness * std::pow(aspect, 0.01f * float(widthStep));
            c.halfThickness = 0.5f * thickness;
            c.halfLength = std::min(25.0f, 0.5f * thickness * aspect);
            c.halfWidth = std::min(c.halfLength, 0.5f * width);
            c.yawDegrees = 7.5f * float(yawStep);
            const GroundKind kinds[] = {GroundKind::PLANE, GroundKind::TERRAIN_FLAT, GroundKind::TERRAIN_SLOPED,
                                        GroundKind::STATIC_BOX, GroundKind::TRIANGLE_MESH};
            c.ground = ground;
            c.ground.kind = kinds[groundStep];
            if (c.ground.kind == GroundKind::STATIC_BOX || c.ground.kind == GroundKind::TRIANGLE_MESH) {
                c.ground.size = std::max(10.0f, c.ground.size);
                c.ground.triangleSize = std::min(c.ground.triangleSize, c.ground.size);
            }
            c.slopeDegrees = c.ground.kind == GroundKind::TERRAIN_FLAT ? 0.0f : 2.5f * float(slopeStep);
            if (c.ground.kind == GroundKind::TERRAIN_SLOPED && c.slopeDegrees == 0.0f) {
                c.slopeDegrees = 5.0f;
            }
            // Static friction 0.2 to 0.8 (below a cube's tipping slope);
            // dynamic a tenth to nine tenths of it.
            c.staticFriction = 0.2f + 0.05f * float(staticStep);
            c.dynamicFriction = c.staticFriction * 0.1f * float(dynamicStep);
            const float distance = far == 0 ? 0.0f : std::pow(10.0f, 0.5f * float(far)) * (5000.0f / 3162.3f);
            const float a = float(angle) * 0.39269908f;
            c.groundX = distance * std::cos(a);
            c.groundZ = distance * std::sin(a);
            return c;
        },
        evenly(0, 101), evenly(0, 101), evenly(0, 101), evenly(0, 24), groundCase(), evenly(0, 5), evenly(0, 16),
        evenly(0, 13), evenly(1, 10), evenly(0, 8), evenly(0, 16));
}

// Two cubes stacked on flat ground, the upper one from a thousandth of the
// lower one's mass (light on heavy) to a hundred times it (heavy on light).
struct StackCase {
    // The lower cube's half edge (5 cm to 2.5 m: heavier cubes crush
    // smaller ones through) and the upper one's, a half to all of it.
    float lowerHalf = 0.1f, upperHalf = 0.1f;
    // The upper cube's mass over the lower's.
    float ratio = 1.0f;
    GroundKind ground = GroundKind::PLANE;
    float groundX = 0.0f, groundZ = 0.0f;
};

inline void showValue(const StackCase& c, std::ostream& os)
{
    os << "cube of half edge " << c.upperHalf << " and " << c.ratio << " times the mass on one of half edge "
       << c.lowerHalf << " on " << name(c.ground) << ", ground at (" << c.groundX << ", " << c.groundZ << ")";
}

inline rc::Gen<StackCase> stackCase()
{
    return rc::gen::apply(
        [](int sizeStep, int upperStep, int ratioStep, int groundStep, int far, int angle) {
            StackCase c;
            c.lowerHalf = 0.05f * std::pow(50.0f, 0.01f * float(sizeStep));
            c.upperHalf = c.lowerHalf * (0.5f + 0.05f * float(upperStep));
            // 10^-3 to 10^2 in steps of a twentieth of a decade.
            c.ratio = std::pow(10.0f, -3.0f + 0.05f * float(ratioStep));
            const GroundKind kinds[] = {GroundKind::PLANE, GroundKind::TERRAIN_FLAT, GroundKind::STATIC_BOX,
                                        GroundKind::TRIANGLE_MESH};
            c.ground = kinds[groundStep];
            const float distance = far == 0 ? 0.0f : std::pow(10.0f, 0.5f * float(far)) * (5000.0f / 3162.3f);
            const float a = float(angle) * 0.39269908f;
            c.groundX = distance * std::cos(a);
            c.groundZ = distance * std::sin(a);
            return c;
        },
        evenly(0, 101), evenly(0, 11), evenly(0, 101), evenly(0, 4), evenly(0, 8), evenly(0, 16));
}

} // namespace ShapeGen
