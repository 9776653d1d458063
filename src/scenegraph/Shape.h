// The drawable node: a transform group holding one shared geometry, its
// materials (one per geometry subset), optional GPU skinning over bone
// nodes, per-shape shader parameters and the renderer's cached draw data.
#pragma once

#include "scenegraph/SkinBounds.h"
#include "scenegraph/TransformGroup.h"

#include "base/math/Matrix4.h"
#include "base/util/ActionListener.h"
#include "render/IMaterialObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BoundingSphere;
class Geometry;
class IRenderDevice;
class IShapeRenderObject;
class Material;

class Shape : public ActionListener, public TransformGroup, public IMaterialObject {
public:
    // Shape flags.
    static constexpr uint32_t SKINNED = 0x8;           // from the geometry's skinned format flag
    static constexpr uint32_t VERTEX_COLORS = 0x10;    // from the geometry's colour format flag
    static constexpr uint32_t CASTS_SHADOWS = 0x40;
    static constexpr uint32_t RECEIVES_SHADOWS = 0x100;
    static constexpr uint32_t NOT_RENDERABLE = 0x400;  // the renderer skips the shape
    static constexpr uint32_t BUILD_NAV_MESH = 0x800;

    // The skinning vertex shader holds this many bone matrices.
    static constexpr unsigned MAX_BONES = 40;

    // geometry may be null; a reference to it is taken.
    Shape(const std::string& name, Geometry* geometry);
    // Deletes the render object, releases the materials and the geometry,
    // and leaves the bones' listener lists.
    ~Shape() override;

    const char* getClassName() const override { return "Shape"; }

    // Drops the old geometry's reference (and its user entry when dynamic),
    // takes one of the new (null allowed) and drops any skin binding.
    void setGeometry(Geometry* geometry);
    Geometry* getGeometry() const { return geometry_; }
    // Skinned and vertex-colour flags from the geometry's format flags.
    void refreshGeometryFlags();

    uint32_t getShapeFlags() const { return shapeFlags_; }
    bool hasShapeFlags(uint32_t flags) const { return (shapeFlags_ & flags) != 0; }
    // Each invalidates the render object when the word changes.
    void addFlags(uint32_t flags);
    void removeFlags(uint32_t flags);
    void setShapeFlags(uint32_t flags);

    // The shape takes over the caller's reference. Drops the render object.
    void addMaterial(Material* material);
    // Releases the first material through the material manager; drops the
    // render object. Nothing without materials.
    void removeFirstMaterial();
    unsigned getNumOfMaterials() const { return unsigned(materials_.size()); }
    Material* getMaterial(unsigned i) const { return materials_[i]; }
    const std::vector<Material*>& getMaterials() const { return materials_; }

    // Owned; the renderer makes it when it first draws the shape.
    IShapeRenderObject* getRenderObject() const { return renderObject_; }
    // Takes ownership, deleting a previous object.
    void setRenderObject(IShapeRenderObject* renderObject);
    void deleteRenderObject();

    // Per-shape values that override a material's custom parameter for this
    // shape alone; a second set under one name replaces the first.
    void setShaderParameter(const std::string& name, float x, float y, float z, float w);
    const float* getShaderParameter(const std::string& name) const override;

    // Binds the skeleton: each node's bind matrix becomes the inverse of
    // its world matrix now times the shape's world matrix now, so that the
    // mesh is drawn as it stands now and from then on follows its bones
    // wherever they, the shape or their ancestors go. Needs mesh data in the
    // geometry; a null entry drops the whole binding and the skinned flag,
    // and so does a vertex moved by a bone past the nodes bound or past the
    // palette (with one line naming the shape). More than MAX_BONES nodes
    // are bound with a warning. Nodes are not owned: a bone deleted while
    // bound drops the binding.
    void setSkinBindNodes(TransformGroup* const* nodes, unsigned count);
    void setSkinBindNodes(const std::vector<TransformGroup*>& nodes)
    {
        setSkinBindNodes(nodes.data(), unsigned(nodes.size()));
    }
    // Binds nodes (one per bone of source, in its bone order) with source's
    // bind matrices: a copy of a character is posed as the source is now
    // (its copied bones standing as the source's do) instead of taking that
    // pose as its rest pose.
    void copySkinBinding(const Shape& source, const std::vector<TransformGroup*>& nodes);
    unsigned getNumOfBones() const { return unsigned(boneNodes_.size()); }
    TransformGroup* getBoneNode(unsigned i) const { return boneNodes_[i]; }
    const Matrix4& getBindMatrix(unsigned i) const { return bindMatrices_[i]; }
    // Null until the first binding; a copy of the geometry's sphere.
    BoundingSphere* getSkinBoundingSphere() const { return skinBoundingSphere_; }
    // Inverse shape world x bone world x bind matrix, the matrix bone i
    // moves its vertices by in the shape's space.
    void computeBoneMatrix(unsigned i, Matrix4& out);
    // The first row of the bone palette as the shader library declares it
    // (shared.cg): the palette sits in a struct of its own inside In,
    // because the shader compiler refuses an In that holds samplers and an
    // array member of its own as a function parameter.
    static constexpr const char* BONE_PALETTE_PARAMETER = "In.skinning.boneMatrices[0]";
    // Sends every bone matrix, transposed, as three float4 rows each, to the
    // bound vertex program's palette from BONE_PALETTE_PARAMETER on; nothing
    // when the shape is not skinned or the program has no palette.
    void uploadBoneMatrices(IRenderDevice* device);

    // World moves of any bone or of the shape itself (while bound) and
    // changes of a dynamic geometry mark the bounds dirty; a bound bone's
    // deletion drops the binding.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    // A new detached shape of that name sharing this one's geometry (or
    // the geometry's own copy, see Geometry::createCopyForShape), flags,
    // materials (one more reference each) and transform; a skinned copy
    // starts without bones. Shader parameters are not copied.
    Shape* createFromGeometryNode(const std::string& name);

protected:
    // Channel 0 holds the geometry's sphere through the local matrix, or
    // when skinned and bound, the sphere around the vertices as the bones
    // place them now.
    void addOwnBoundingVolume(int channel, BoundingSphere& volume) override;

private:
    void releaseGeometry();
    void bind(TransformGroup* const* nodes, unsigned count, const Matrix4* bindMatrices);
    void bindBones(TransformGroup* const* nodes, unsigned count, const Matrix4* bindMatrices);
    bool boneIndicesFit();
    void clearSkinBinding();
    void stopListeningToBones();
    // The palette of the bones the shader can hold, into out (cleared).
    void computePalette(std::vector<Matrix4>& out);
    void invalidateRenderObject();

    Geometry* geometry_ = nullptr; // one reference held
    uint32_t shapeFlags_ = 0;
    std::vector<Material*> materials_;            // one reference each
    IShapeRenderObject* renderObject_ = nullptr;  // owned
    std::map<std::string, std::array<float, 4>> shaderParameters_;
    // Not owned. The shape listens to every bone's world moves and deletion
    // while bound, and to its own world moves.
    std::vector<TransformGroup*> boneNodes_;
    std::vector<Entity*> boneEntities_; // the same bones, taken while they were whole
    std::vector<Matrix4> bindMatrices_;
    SkinBounds skinBounds_;
    BoundingSphere* skinBoundingSphere_ = nullptr; // owned
};
