// Small scenes for renderer tests: a geometry of one unit sphere that draws
// one triangle list of three vertices through the device, shapes and groups
// placed by translation, and a counter of render events.
#pragma once

#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/VertexBufferGeometry.h"

#include "base/math/BoundingSphere.h"
#include "base/util/ActionListener.h"
#include "render/RenderTypes.h"

#include <map>
#include <string>

namespace renderertest {

class TriangleGeometry : public VertexBufferGeometry {
public:
    explicit TriangleGeometry(float radius = 1.0f) : VertexBufferGeometry("triangle")
    {
        setBoundingSphere(new BoundingSphere(Vector3(0, 0, 0), radius));
        addSubGeometry(PRIM_TRIANGLE_LIST, 3, nullptr, nullptr);
    }
};

inline TransformGroup* group(Node* parent, const char* name, const Vector3& position)
{
    TransformGroup* g = new TransformGroup(name);
    g->setTranslation(position);
    if (parent)
        parent->addChild(g);
    return g;
}

inline Shape* shape(Node* parent, const char* name, const Vector3& position, Geometry* geometry)
{
    Shape* s = new Shape(name, geometry);
    s->setTranslation(position);
    if (parent)
        parent->addChild(s);
    return s;
}

// Counts render events per sender name.
class RenderEventCounter : public ActionListener {
public:
    void onAction(Entity* sender, int eventId, void*, void* arg2) override
    {
        if (eventId == ScenegraphNode::renderEventId && sender) {
            ++counts[sender->getName()];
            lastCamera = arg2;
        }
    }
    std::map<std::string, int> counts;
    void* lastCamera = nullptr;
};

} // namespace renderertest
