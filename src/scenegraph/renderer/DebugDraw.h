// Coloured points and line segments collected while a frame is culled
// (bounding volumes, lights, audible sources, the physics context's lines)
// and drawn through the render device after the scene.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class BoundingVolume;
class IRenderDevice;

class DebugDraw {
public:
    enum Category {
        CATEGORY_LIGHTS = 2,
        CATEGORY_POINTS = 4,
        CATEGORY_SHAPES = 8,
        CATEGORY_PHYSICS = 0x40
    };

    explicit DebugDraw(IRenderDevice* device);

    // Checks the category.
    void addPoint(uint32_t category, const Vector3& position, const float colour[4]);
    // Does not check a category: the callers do.
    void addLine(const Vector3& from, const float fromColour[4], const Vector3& to, const float toColour[4]);

    // A sphere volume as three circles, a box volume as its twelve edges.
    void drawShape(const BoundingVolume& volume);
    // A point and a sphere of that radius around it.
    void drawPoint(const Vector3& position, float size);
    // coneAngle in radians.
    void drawLight(const Matrix4& worldMatrix, float range, float coneAngle, int lightType);

    void drawSphere(const Vector3& centre, float radius, uint32_t category, const float colour[4]);
    void drawCircle(const Vector3& centre, const Vector3& axis, float radius, uint32_t category, const float colour[4]);
    void drawArrow(const Vector3& start, const Vector3& direction, const Vector3& side, float length,
                   uint32_t category, const float colour[4]);

    // Draws the buffers with the identity world matrix, then leaves depth
    // testing on and blending off.
    void flush();
    void clear();

    bool isEnabled(uint32_t category) const { return (categoryMask_ & category) != 0; }

    const std::vector<float>& getPoints() const { return points_; }
    const std::vector<float>& getLines() const { return lines_; }

    IRenderDevice* device_; // not owned
    uint32_t categoryMask_ = 0x16;
    float glyphSize_ = 10.0f;

private:
    void addLineIf(uint32_t category, const Vector3& from, const Vector3& to, const float colour[4]);
    void drawBox(const BoundingVolume& box);

    std::vector<float> points_; // x, y, z, r, g, b, a
    std::vector<float> lines_;  // two such vertices per segment
};
