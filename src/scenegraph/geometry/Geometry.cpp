// The geometry base: the owned bound and mesh record, and the changed event.
#include "scenegraph/geometry/Geometry.h"

#include "base/math/BoundingSphere.h"
#include "base/util/EventIdUtil.h"
#include "scenegraph/geometry/MeshData.h"

int Geometry::getChangedEventId()
{
    static const int id = EventIdUtil::newEventId();
    return id;
}

// Draws the id before main, like every other event of the engine.
static const int changedEventIdAtStart = Geometry::getChangedEventId();

Geometry::Geometry(const std::string& name, bool registerEntity) : Entity(name, registerEntity)
{
    (void)changedEventIdAtStart;
    addKindBits(EntityKind::GEOMETRY);
}

Geometry::~Geometry()
{
    delete boundingSphere_;
    if (meshData_) {
        meshData_->free();
        delete meshData_;
    }
}

IVertexBuffer* Geometry::prepare(RenderContext&)
{
    return nullptr;
}

Geometry* Geometry::createCopyForShape()
{
    return nullptr;
}

ActionListener* Geometry::getShapeRenderListener()
{
    return nullptr;
}

void Geometry::retargetClonedShapes(const std::function<Shape*(Shape*)>&)
{
}

void Geometry::setBoundingSphere(BoundingSphere* sphere)
{
    if (sphere == boundingSphere_)
        return;
    delete boundingSphere_;
    boundingSphere_ = sphere;
}

void Geometry::setMeshData(MeshData* meshData)
{
    if (meshData == meshData_)
        return;
    delete meshData_;
    meshData_ = meshData;
}
