// The shape node: geometry and material slots, skin binding and the bone
// palette, the channel-0 bound and the per-shape copy used by cloning.
#include "scenegraph/Shape.h"

#include "base/log/Log.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "scenegraph/geometry/DynamicGeometry.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/IShapeRenderObject.h"
#include "scenegraph/geometry/MeshData.h"

#include <algorithm>
#include <cstring>

static_assert(Shape::MAX_BONES == MeshData::BONE_PALETTE_SIZE, "one palette size for meshes and shapes");

namespace {

// Whether a bone's listener lists still exist. While a node's last parts
// are destroyed (its children go then) it reports the class of the part
// being destroyed, and its scene-node lists are already gone.
bool hasListenerLists(const Entity* node)
{
    const char* name = node->getClassName();
    return std::strcmp(name, "Node") != 0 && std::strcmp(name, "ScenegraphNode") != 0 &&
           std::strcmp(name, "Entity") != 0;
}

}  // namespace

Shape::Shape(const std::string& name, Geometry* geometry) : TransformGroup(name)
{
    addKindBits(EntityKind::SHAPE);
    setGeometry(geometry);
}

Shape::~Shape()
{
    deleteRenderObject();
    // Let go before the last releases tell the materials' delete listeners.
    std::vector<Material*> materials;
    materials.swap(materials_);
    for (Material* material : materials)
        MaterialManager::getInstance().releaseMaterial(material);
    // Not setGeometry: it would mark the bounds of ancestors that may be
    // half destroyed already.
    releaseGeometry();
    clearSkinBinding();
    delete skinBoundingSphere_;
    skinBoundingSphere_ = nullptr;
}

void Shape::setGeometry(Geometry* geometry)
{
    // The new geometry's reference is taken first, so handing the shape its
    // own geometry again cannot delete it on the way.
    if (geometry)
        geometry->addRef();
    releaseGeometry();
    geometry_ = geometry;
    if (geometry_ && geometry_->hasGeometryKind(GeometryKind::DYNAMIC))
        static_cast<DynamicGeometry*>(geometry_)->addShape(this);
    refreshGeometryFlags();
    clearSkinBinding();
    invalidateBoundingVolumes();
}

void Shape::releaseGeometry()
{
    if (!geometry_)
        return;
    if (geometry_->hasGeometryKind(GeometryKind::DYNAMIC))
        static_cast<DynamicGeometry*>(geometry_)->removeShape(this);
    // The geometry's render listener must not outlive the geometry here.
    if (ActionListener* listener = geometry_->getShapeRenderListener())
        removeRenderListener(listener);
    // Let go before the last release tells the geometry's delete listeners:
    // they must not find it through this shape.
    Geometry* geometry = geometry_;
    geometry_ = nullptr;
    geometry->release();
}

void Shape::refreshGeometryFlags()
{
    uint32_t flags = shapeFlags_ & ~(SKINNED | VERTEX_COLORS);
    if (geometry_) {
        if (geometry_->getVertexFormatFlags() & GeometryFormat::SKINNED)
            flags |= SKINNED;
        if (geometry_->getVertexFormatFlags() & GeometryFormat::COLORS)
            flags |= VERTEX_COLORS;
    }
    shapeFlags_ = flags;
    invalidateRenderObject();
}

void Shape::addFlags(uint32_t flags)
{
    setShapeFlags(shapeFlags_ | flags);
}

void Shape::removeFlags(uint32_t flags)
{
    setShapeFlags(shapeFlags_ & ~flags);
}

void Shape::setShapeFlags(uint32_t flags)
{
    if (flags == shapeFlags_)
        return;
    shapeFlags_ = flags;
    invalidateRenderObject();
}

void Shape::addMaterial(Material* material)
{
    deleteRenderObject();
    materials_.push_back(material);
}

void Shape::removeFirstMaterial()
{
    if (materials_.empty())
        return;
    deleteRenderObject();
    Material* first = materials_.front();
    materials_.erase(materials_.begin());
    MaterialManager::getInstance().releaseMaterial(first);
}

void Shape::setRenderObject(IShapeRenderObject* renderObject)
{
    if (renderObject == renderObject_)
        return;
    delete renderObject_;
    renderObject_ = renderObject;
}

void Shape::deleteRenderObject()
{
    delete renderObject_;
    renderObject_ = nullptr;
}

void Shape::invalidateRenderObject()
{
    if (renderObject_)
        renderObject_->invalidate();
}

void Shape::setShaderParameter(const std::string& name, float x, float y, float z, float w)
{
    shaderParameters_[name] = {x, y, z, w};
}

const float* Shape::getShaderParameter(const std::string& name) const
{
    auto it = shaderParameters_.find(name);
    return it == shaderParameters_.end() ? nullptr : it->second.data();
}

void Shape::stopListeningToBones()
{
    // Bones are reached through their entity pointers: a bone in its last
    // destruction steps is no longer a TransformGroup. A bone listed twice
    // has one entry per listing in each list.
    for (Entity* bone : boneEntities_) {
        bone->removeListener(this);
        if (hasListenerLists(bone))
            static_cast<ScenegraphNode*>(bone)->removeWorldTransformListener(this);
    }
    if (!boneEntities_.empty())
        removeWorldTransformListener(this);
}

void Shape::clearSkinBinding()
{
    stopListeningToBones();
    boneNodes_.clear();
    boneEntities_.clear();
    bindMatrices_.clear();
    skinBounds_.clear();
}

void Shape::setSkinBindNodes(TransformGroup* const* nodes, unsigned count)
{
    bind(nodes, count, nullptr);
}

void Shape::copySkinBinding(const Shape& source, const std::vector<TransformGroup*>& nodes)
{
    if (nodes.size() != source.bindMatrices_.size()) {
        bind(nodes.data(), unsigned(nodes.size()), nullptr);
        return;
    }
    bind(nodes.data(), unsigned(nodes.size()), source.bindMatrices_.data());
}

void Shape::bind(TransformGroup* const* nodes, unsigned count, const Matrix4* bindMatrices)
{
    clearSkinBinding();
    if (geometry_ && geometry_->getMeshData())
        bindBones(nodes, count, bindMatrices);
    if (!boneNodes_.empty() && boneIndicesFit()) {
        // Any bone's move, and the shape's own, changes where the vertices
        // are relative to the shape.
        for (TransformGroup* bone : boneNodes_)
            bone->addWorldTransformListener(this);
        addWorldTransformListener(this);
    }
    delete skinBoundingSphere_;
    skinBoundingSphere_ = new BoundingSphere();
    invalidateBoundingVolumes();
}

void Shape::bindBones(TransformGroup* const* nodes, unsigned count, const Matrix4* bindMatrices)
{
    if (count > MAX_BONES)
        Log::getInstance() << "Warning: Max bones per mesh limit exceeded\n";
    // The mesh as drawn now, relative to each bone as it stands now: the
    // shape's place at binding is kept in every bind matrix, so nothing
    // later needs the pose of the binding.
    const Matrix4& shapeWorld = getWorldMatrix();
    for (unsigned i = 0; i < count; ++i) {
        TransformGroup* bone = nodes ? nodes[i] : nullptr;
        if (!bone) {
            for (Entity* bound : boneEntities_)
                bound->removeListener(this);
            boneNodes_.clear();
            boneEntities_.clear();
            bindMatrices_.clear();
            removeFlags(SKINNED);
            return;
        }
        Matrix4 bind;
        if (bindMatrices) {
            bind = bindMatrices[i];
        } else {
            Matrix4 inverseBone;
            if (MathUtil::invertAffine(bone->getWorldMatrix(), inverseBone))
                MathUtil::multiplyAffine(bind, inverseBone, shapeWorld);
        }
        boneNodes_.push_back(bone);
        boneEntities_.push_back(bone);
        bindMatrices_.push_back(bind);
        bone->addListener(this);
    }
}

bool Shape::boneIndicesFit()
{
    const MeshData& mesh = *geometry_->getMeshData();
    const BoundingSphere empty;
    skinBounds_.build(mesh, geometry_->getBoundingSphere() ? *geometry_->getBoundingSphere() : empty);
    // The shader reads a vertex's bones from the palette it is sent: a bone
    // past the nodes bound would move vertices by what another shape left
    // there, one past the palette by whatever lies behind it.
    const unsigned usable = std::min<unsigned>(unsigned(boneNodes_.size()), MAX_BONES);
    const int weighted = skinBounds_.getLargestWeightedBone();
    const int stored = skinBounds_.getLargestBoneIndex();
    if (weighted < int(usable) && stored < int(MAX_BONES))
        return true;
    Log::getInstance() << "Error: Skinned shape " << getName() << " uses bone index "
                       << std::max(weighted, stored) << " but has " << unsigned(boneNodes_.size())
                       << " bones bound (the palette holds " << MAX_BONES
                       << "); it is drawn unskinned\n";
    for (Entity* bound : boneEntities_)
        bound->removeListener(this);
    boneNodes_.clear();
    boneEntities_.clear();
    bindMatrices_.clear();
    skinBounds_.clear();
    removeFlags(SKINNED);
    return false;
}

void Shape::computeBoneMatrix(unsigned i, Matrix4& out)
{
    Matrix4 inverseShape;
    if (!MathUtil::invertAffine(getWorldMatrix(), inverseShape))
        MathUtil::setIdentity(inverseShape);
    Matrix4 shapeBone;
    MathUtil::multiplyAffine(shapeBone, inverseShape, boneNodes_[i]->getWorldMatrix());
    MathUtil::setIdentity(out);
    MathUtil::multiplyAffine(out, shapeBone, bindMatrices_[i]);
}

void Shape::computePalette(std::vector<Matrix4>& out)
{
    // The skinning program's palette holds MAX_BONES matrices: the binding
    // already warned of the extra bones, and no vertex uses them.
    const unsigned count = std::min<unsigned>(unsigned(boneNodes_.size()), MAX_BONES);
    out.assign(count, Matrix4());
    Matrix4 inverseShape;
    if (!MathUtil::invertAffine(getWorldMatrix(), inverseShape))
        MathUtil::setIdentity(inverseShape);
    for (unsigned i = 0; i < count; ++i) {
        Matrix4 shapeBone;
        MathUtil::multiplyAffine(shapeBone, inverseShape, boneNodes_[i]->getWorldMatrix());
        MathUtil::multiplyAffine(out[i], shapeBone, bindMatrices_[i]);
    }
}

void Shape::uploadBoneMatrices(IRenderDevice* device)
{
    if (!device || !hasShapeFlags(SKINNED))
        return;
    int index = device->getShaderParameterIndex(false, BONE_PALETTE_PARAMETER);
    if (index == -1)
        return;
    std::vector<Matrix4> palette;
    computePalette(palette);
    for (Matrix4& m : palette) {
        MathUtil::transpose(m);
        // Rows 0 to 2 of the bone matrix: the transposed matrix's first twelve floats.
        device->setShaderParameterArray(false, index, m.m, 3);
        index += 3;
    }
}

void Shape::addOwnBoundingVolume(int channel, BoundingSphere& volume)
{
    if (channel != CHANNEL_RENDER || !geometry_ || !geometry_->getBoundingSphere())
        return;
    const BoundingSphere& sphere = *geometry_->getBoundingSphere();
    if (hasShapeFlags(SKINNED) && !boneNodes_.empty() && geometry_->getMeshData()) {
        if (skinBoundingSphere_)
            skinBoundingSphere_->copyFrom(sphere);
        // Where the bones put the vertices now, in the shape's space, then
        // in its parent's like any shape's own geometry.
        std::vector<Matrix4> palette;
        computePalette(palette);
        BoundingSphere skinned;
        skinBounds_.computeSphere(*geometry_->getMeshData(), palette.data(), unsigned(palette.size()), skinned);
        if (skinned.getRadius() > 0.0f)
            volume.merge(skinned, &getLocalMatrix());
    } else {
        volume.merge(sphere, &getLocalMatrix());
    }
}

void Shape::onAction(Entity* sender, int eventId, void*, void*)
{
    if (eventId == Geometry::getChangedEventId() && !boneNodes_.empty() && geometry_ && geometry_->getMeshData()) {
        const BoundingSphere empty;
        skinBounds_.build(*geometry_->getMeshData(),
                          geometry_->getBoundingSphere() ? *geometry_->getBoundingSphere() : empty);
    }
    if (eventId == ScenegraphNode::worldTransformEventId || eventId == Geometry::getChangedEventId()) {
        invalidateBoundingVolumes();
        return;
    }
    if (eventId != Entity::getDeletedEventId())
        return;
    // A bound bone is going away. Its node parts are already gone: only its
    // identity may be used. The other bones stop telling this shape.
    auto it = std::find(boneEntities_.begin(), boneEntities_.end(), sender);
    if (it == boneEntities_.end())
        return;
    for (Entity* bone : boneEntities_) {
        if (bone == sender)
            continue;
        bone->removeListener(this);
        if (hasListenerLists(bone))
            static_cast<ScenegraphNode*>(bone)->removeWorldTransformListener(this);
    }
    removeWorldTransformListener(this);
    boneNodes_.clear();
    boneEntities_.clear();
    bindMatrices_.clear();
    skinBounds_.clear();
    removeFlags(SKINNED);
    invalidateBoundingVolumes();
}

Shape* Shape::createFromGeometryNode(const std::string& name)
{
    Geometry* own = geometry_ ? geometry_->createCopyForShape() : nullptr;
    Shape* copy = new Shape(name, own ? own : geometry_);
    // A geometry animated by its shape's drawing (a particle system of its
    // own, or shared precipitation) is driven by the copy as well.
    if (Geometry* drawn = copy->getGeometry()) {
        if (ActionListener* listener = drawn->getShapeRenderListener())
            copy->addRenderListener(listener);
    }
    copy->setShapeFlags(shapeFlags_);
    for (Material* material : materials_) {
        material->addRef();
        copy->materials_.push_back(material);
    }
    if (hasShapeFlags(SKINNED))
        copy->setSkinBindNodes(nullptr, 0);
    copyTransformTo(copy);
    return copy;
}
