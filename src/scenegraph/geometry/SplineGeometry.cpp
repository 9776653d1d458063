// Spline geometry: control-point and curve buffers and the bound of both.
#include "scenegraph/geometry/SplineGeometry.h"

#include "base/math/BoundingSphere.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialManager.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "scenegraph/geometry/CubicSpline.h"

#include <cfloat>
#include <cmath>

namespace {

// Turns a spline into two vertex lists, the control points and a sampled curve, and hands each to
// addBuffer, which makes the device buffer and its declaration and registers them as a
// sub-geometry. While the lists are filled, one Box grows over all their positions, and the
// bounding sphere is taken from it afterwards. The points therefore become sub-geometry 0 and the
// curve 1 when both buffers are created.
struct Box {
    // Starts inside out, so the first point extended sets both corners.
    Vector3 minimum{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX};

    void extend(const Vector3& p)
    {
        for (int i = 0; i < 3; ++i) {
            minimum[i] = std::fmin(minimum[i], p[i]);
            maximum[i] = std::fmax(maximum[i], p[i]);
        }
    }
};

void appendVertex(std::vector<float>& vertices, const Vector3& p, const float (&colour)[4])
{
    vertices.insert(vertices.end(), {p.x, p.y, p.z, colour[0], colour[1], colour[2], colour[3]});
}

} // namespace

SplineGeometry::SplineGeometry(CubicSpline* spline, const std::string& name)
    : VertexBufferGeometry(name), spline_(spline)
{
    addKindBits(EntityKind::SPLINE_GEOMETRY);
    addGeometryKind(GeometryKind::SPLINE);
    // Leaving here means no sub-geometry is added and no bounding sphere is set.
    if (!spline_ || spline_->getCount() == 0)
        return;

    Box box;
    const unsigned count = spline_->getCount();
    // A closed spline repeats its first point at the end: with 4 points m is 5, and i % count
    // brings index 4 back to 0.
    const unsigned m = spline_->isClosed() ? count + 1 : count;

    static const float pointColour[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    std::vector<float> points;
    for (unsigned i = 0; i < m; ++i) {
        const Vector3& p = spline_->getPoint(i % count);
        appendVertex(points, p, pointColour);
        box.extend(p);
    }

    static const float curveColour[4] = {0.0f, 0.0f, 1.0f, 0.7f};
    // Eight steps per listed point; m = 5 gives 40 steps and, as the loop includes both ends, 41
    // vertices.
    const unsigned steps = 8 * m;
    const float step = 1.0f / float(steps);
    std::vector<float> curve;
    float t = 0.0f;
    for (unsigned i = 0; i <= steps; ++i) {
        Vector3 p;
        spline_->evaluate(t, p);
        appendVertex(curve, p, curveColour);
        box.extend(p);
        t += step;
    }

    addBuffer(PRIM_POINT_LIST, points);
    addBuffer(PRIM_LINE_STRIP, curve);

    const Vector3 centre = (box.minimum + box.maximum) * 0.5f;
    // Half the box's diagonal is the radius, so the sphere reaches the corners and encloses every
    // point and curve sample.
    setBoundingSphere(new BoundingSphere(centre, std::sqrt((box.maximum - centre).lengthSquared())));
}

SplineGeometry::~SplineGeometry() = default;

void SplineGeometry::addBuffer(int primitiveType, const std::vector<float>& vertices)
{
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    if (!device)
        return;
    VertexDeclarationDesc layout;
    layout.position.type = VET_FLOAT3;
    layout.color.type = VET_FLOAT4;
    IVertexDeclaration* declaration = device->createVertexDeclaration(layout);
    VertexBufferDesc desc;
    desc.data = vertices.data();
    desc.size = unsigned(vertices.size() * sizeof(float));
    desc.usage = 5;
    IVertexBuffer* buffer = device->createVertexBuffer(desc);
    // Both objects are needed for a draw, so if one is missing the other is released here;
    // deleting null does nothing.
    if (!declaration || !buffer) {
        delete declaration;
        delete buffer;
        return;
    }
    const int stride = declaration->getStride(0);
    // The count comes back from the device objects: at 28 bytes a vertex, 1148 bytes make 41. A
    // stride of zero or less gives no vertices instead of a division by zero.
    const unsigned vertexCount = stride > 0 ? buffer->getSize() / unsigned(stride) : 0;
    addSubGeometry(primitiveType, vertexCount, buffer, declaration);
}
