// The base of every drawable data set a Shape points to: reference counted
// and shared between shapes, with its kind bits, vertex-format flags, the
// bound in its own space and an optional CPU copy of the mesh.
#pragma once

#include "base/util/Entity.h"
#include "base/util/RefCounted.h"

#include <cstdint>
#include <functional>
#include <string>

class ActionListener;
class BoundingSphere;
class IVertexBuffer;
class MeshData;
class Shape;
struct RenderContext;

// Geometry kind bits, or-ed by the constructors of the classes in a chain.
struct GeometryKind {
    static constexpr uint32_t INDEXED_TRIANGLE_SET = 0x2;
    static constexpr uint32_t PARTICLE_SYSTEM = 0x4;
    static constexpr uint32_t LOCAL_CELL = 0x8; // terrain-detail and foliage cells
    static constexpr uint32_t TERRAIN_PATCH = 0x20;
    static constexpr uint32_t SPLINE = 0x40;
    static constexpr uint32_t DYNAMIC = 0x80;
    static constexpr uint32_t PRECIPITATION = 0x100;
};

// Vertex-format flags a shape copies into its own flags.
struct GeometryFormat {
    static constexpr uint32_t COLORS = 0x1;
    static constexpr uint32_t SKINNED = 0x2; // bone weights and indices
};

class Geometry : public RefCounted, public Entity {
public:
    // registerEntity: findable by id from scripts. Reference count 0: the
    // first holder adds the first reference.
    Geometry(const std::string& name, bool registerEntity);
    // Deletes the bound and the mesh data.
    ~Geometry() override;

    // Draws sub-geometry context.subGeometry with the device's current
    // stream (see prepare); an index outside the geometry draws nothing.
    virtual void draw(RenderContext& context) = 0;
    // The vertex buffer the renderer binds as the only stream before draw,
    // or null when draw binds its own stream.
    virtual IVertexBuffer* prepare(RenderContext& context);

    // Cloning a shape normally shares its geometry. A geometry whose state
    // must not be shared (a particle system) returns a fresh copy here, with
    // no reference taken; null means share this one.
    virtual Geometry* createCopyForShape();
    // A listener to add to the render listeners of a shape made with this
    // geometry by cloning (a particle system animates when drawn); null for
    // most geometries.
    virtual ActionListener* getShapeRenderListener();
    // After a subtree was cloned, on a geometry made by createCopyForShape:
    // a shape the copy still refers to that lies in the cloned subtree (a
    // particle system's emitter) is exchanged for its copy. cloneOf gives
    // the copy of a source shape, or null for a shape outside the subtree.
    virtual void retargetClonedShapes(const std::function<Shape*(Shape*)>& cloneOf);

    uint32_t getGeometryKind() const { return geometryKind_; }
    bool hasGeometryKind(uint32_t bits) const { return (geometryKind_ & bits) != 0; }
    uint32_t getVertexFormatFlags() const { return vertexFormatFlags_; }
    // Null until the subclass sets one.
    BoundingSphere* getBoundingSphere() const { return boundingSphere_; }
    // Null for geometries without a CPU copy.
    MeshData* getMeshData() const { return meshData_; }

    // The event a dynamic geometry sends its shapes when its data changed
    // (sender the geometry, both arguments null).
    static int getChangedEventId();

protected:
    void addGeometryKind(uint32_t bits) { geometryKind_ |= bits; }
    void setVertexFormatFlags(uint32_t flags) { vertexFormatFlags_ = flags; }
    // Takes ownership; deletes a previous sphere.
    void setBoundingSphere(BoundingSphere* sphere);
    // Takes ownership; frees and deletes a previous record.
    void setMeshData(MeshData* meshData);

private:
    uint32_t geometryKind_ = 0;
    uint32_t vertexFormatFlags_ = 0;
    BoundingSphere* boundingSphere_ = nullptr; // owned
    MeshData* meshData_ = nullptr;             // owned
};
