// Debug drawing: volumes, lights and points as coloured line segments.
#include "scenegraph/renderer/DebugDraw.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/FloatToIntUtil.h"
#include "base/math/BoundingVolume.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"

#include <algorithm>
#include <cmath>

namespace {

const float LIGHT_COLOUR[4] = {1.0f, 1.0f, 0.0f, 0.95f};
const float POINT_COLOUR[4] = {1.0f, 0.0f, 0.0f, 0.95f};
const float SHAPE_COLOUR[4] = {1.0f, 1.0f, 1.0f, 0.95f};

// Lays a vertex out as seven floats, position then colour. flush derives its stride, colour offset
// and counts from this layout.
void appendVertex(std::vector<float>& out, const Vector3& p, const float colour[4])
{
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(p.z);
    out.insert(out.end(), colour, colour + 4);
}

Vector3 column(const Matrix4& m, int c)
{
    // Columns lie one after another, four elements each, so column 3 is read from elements 12, 13
    // and 14.
    return Vector3(m[c * 4], m[c * 4 + 1], m[c * 4 + 2]);
}

Vector3 normalized(Vector3 v)
{
    MathUtil::normalize(v);
    return v;
}

} // namespace

DebugDraw::DebugDraw(IRenderDevice* device) : device_(device) {}

void DebugDraw::addPoint(uint32_t category, const Vector3& position, const float colour[4])
{
    if (isEnabled(category))
        appendVertex(points_, position, colour);
}

// Adds the line whatever categories are enabled; addLineIf is the variant that filters.
void DebugDraw::addLine(const Vector3& from, const float fromColour[4], const Vector3& to, const float toColour[4])
{
    appendVertex(lines_, from, fromColour);
    appendVertex(lines_, to, toColour);
}

void DebugDraw::addLineIf(uint32_t category, const Vector3& from, const Vector3& to, const float colour[4])
{
    if (isEnabled(category))
        addLine(from, colour, to, colour);
}

// Any volume that is not a box is drawn as a sphere from its centre and radius.
void DebugDraw::drawShape(const BoundingVolume& volume)
{
    if (volume.getType() == BoundingVolume::TYPE_BOX)
        drawBox(volume);
    else
        drawSphere(volume.getCenter(), volume.getRadius(), CATEGORY_SHAPES, SHAPE_COLOUR);
}

void DebugDraw::drawBox(const BoundingVolume& volume)
{
    // The cast is valid only for a volume of TYPE_BOX, which drawShape checks before calling.
    const BoundingAxisAlignedBox& box = static_cast<const BoundingAxisAlignedBox&>(volume);
    const Vector3& a = box.getMin();
    const Vector3& b = box.getMax();
    Vector3 c[8];
    // Bits 0, 1 and 2 of i pick the maximum in x, y and z: corner 5 is (b.x, a.y, b.z).
    for (int i = 0; i < 8; ++i)
        c[i] = Vector3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
    // The two corners of an edge differ in exactly one bit; the pairs come as four edges along x,
    // four along y and four along z.
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges)
        addLineIf(CATEGORY_SHAPES, c[e[0]], c[e[1]], SHAPE_COLOUR);
}

void DebugDraw::drawSphere(const Vector3& centre, float radius, uint32_t category, const float colour[4])
{
    // Larger spheres get more segments, within 8 to 128: radius 0.5 gives 8, radius 2 gives 16,
    // and radius 16 or more gives 128.
    const int segments = std::min(128, std::max(8, FloatToIntUtil::truncSaturated(radius * 8.0)));
    const float step = MathUtil::TWO_PI / static_cast<float>(segments);
    // x-y, y-z and x-z planes, in that order.
    static const int axes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (const auto& plane : axes) {
        Vector3 previous = centre;
        // This is the point at angle 0, so the first segment starts on the circle and the last one
        // closes it.
        previous[plane[0]] += radius;
        for (int i = 1; i <= segments; ++i) {
            const float angle = step * static_cast<float>(i);
            Vector3 next = centre;
            next[plane[0]] += std::cos(angle) * radius;
            next[plane[1]] += std::sin(angle) * radius;
            addLineIf(category, previous, next, colour);
            previous = next;
        }
    }
}

void DebugDraw::drawCircle(const Vector3& centre, const Vector3& axis, float radius, uint32_t category,
                           const float colour[4])
{
    // The helper must not be parallel to axis or the cross product would vanish. With axis.x at 0
    // the x axis is perpendicular to it; otherwise axis cannot lie along y.
    const Vector3 helper = axis.x == 0.0f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 u = normalized(axis.cross(helper));
    const Vector3 v = normalized(axis.cross(u));
    // 32 steps of this angle make one full turn of about 6.28319 radians.
    const float step = 0.19634955f;
    Vector3 previous = centre + u * radius;
    for (int i = 1; i <= 32; ++i) {
        const float angle = step * static_cast<float>(i);
        const Vector3 next = centre + u * (std::cos(angle) * radius) + v * (std::sin(angle) * radius);
        addLineIf(category, previous, next, colour);
        previous = next;
    }
}

void DebugDraw::drawArrow(const Vector3& start, const Vector3& direction, const Vector3& side, float length,
                          uint32_t category, const float colour[4])
{
    // direction is not normalised here, so the shaft has the given length only when direction is a
    // unit vector.
    const Vector3 tip = start + direction * length;
    addLineIf(category, start, tip, colour);
    const Vector3 across = direction.cross(side);
    const Vector3 sides[4] = {side, -side, across, -across};
    // Each of the four barbs runs back from the tip, leaning half a unit sideways for every unit
    // backwards. Normalising before scaling makes them all an eighth of glyphSize_ long.
    for (const Vector3& s : sides)
        addLineIf(category, tip, tip + normalized(s * 0.5f - direction) * (glyphSize_ / 8.0f), colour);
}

void DebugDraw::drawPoint(const Vector3& position, float size)
{
    addPoint(CATEGORY_POINTS, position, POINT_COLOUR);
    drawSphere(position, size, CATEGORY_POINTS, POINT_COLOUR);
}

// Every light gets a sphere of its range. Types 0 and 1 also get a point, type 0 four parallel
// arrows, and type 2 an arrow inside a cone.
void DebugDraw::drawLight(const Matrix4& worldMatrix, float range, float coneAngle, int lightType)
{
    const Vector3 p = column(worldMatrix, 3);
    // Normalising removes any scale in the matrix, so glyph sizes do not depend on it. The light
    // points along the negative third column.
    const Vector3 x = normalized(column(worldMatrix, 0));
    const Vector3 y = normalized(column(worldMatrix, 1));
    const Vector3 d = -normalized(column(worldMatrix, 2));
    if (lightType == 0 || lightType == 1)
        addPoint(CATEGORY_LIGHTS, p, LIGHT_COLOUR);
    drawSphere(p, range, CATEGORY_LIGHTS, LIGHT_COLOUR);
    if (lightType == 2) {
        drawArrow(p, d, x, glyphSize_, CATEGORY_LIGHTS, LIGHT_COLOUR);
        // coneAngle is the full opening in radians, so half of it gives the radius at distance
        // glyphSize_: an angle of pi/2 with a glyph size of 1 gives radius 1.
        const float radius = std::tan(coneAngle * 0.5f) * glyphSize_;
        const Vector3 centre = p + d * glyphSize_;
        drawCircle(centre, d, radius, CATEGORY_LIGHTS, LIGHT_COLOUR);
        // These four lines join the apex at the light to the rim of the circle.
        addLineIf(CATEGORY_LIGHTS, p, centre + x * radius, LIGHT_COLOUR);
        addLineIf(CATEGORY_LIGHTS, p, centre - x * radius, LIGHT_COLOUR);
        addLineIf(CATEGORY_LIGHTS, p, centre + y * radius, LIGHT_COLOUR);
        addLineIf(CATEGORY_LIGHTS, p, centre - y * radius, LIGHT_COLOUR);
    } else if (lightType == 0) {
        // One arrow sits in the middle and three lie 1.2 units around it, 120 degrees apart. Each
        // starts half a glyph back, so the middle arrow is centred on the light.
        static const float offsets[4][2] = {{0.0f, 0.0f}, {-1.2f, 0.0f}, {0.6f, 1.0392f}, {0.6f, -1.0392f}};
        for (const auto& o : offsets)
            drawArrow(p + x * o[0] + y * o[1] - d * (glyphSize_ * 0.5f), d, x, glyphSize_, CATEGORY_LIGHTS,
                      LIGHT_COLOUR);
    }
}

// Draws what has been gathered but keeps it, so the same shapes are drawn again on the next flush
// unless clear is called.
void DebugDraw::flush()
{
    if (!device_)
        return;
    // The gathered positions are already in world space, so the world matrix must be the identity.
    device_->setWorldMatrix(Matrix4());
    const int stride = 7 * sizeof(float);
    if (!points_.empty())
        device_->drawPoints(points_.data(), stride, points_.data() + 3, stride,
                            static_cast<unsigned>(points_.size() / 7), 5.0f);
    // A line is two vertices of seven floats, hence the division by 14: 28 floats are two lines.
    if (!lines_.empty())
        device_->drawLines(lines_.data(), stride, lines_.data() + 3, stride,
                           static_cast<unsigned>(lines_.size() / 14), 1.0f);
    device_->enableDepthTest();
    device_->setBlendFunc(0, 1);
}

void DebugDraw::clear()
{
    // Clearing a vector keeps its capacity, so gathering a similar amount again needs no new
    // allocation.
    points_.clear();
    lines_.clear();
}
