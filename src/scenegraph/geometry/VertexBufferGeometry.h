// A geometry made of ready device vertex buffers, one per sub-geometry,
// each drawn unindexed with its own layout and primitive type.
#pragma once

#include "scenegraph/geometry/Geometry.h"

#include <vector>

class IVertexDeclaration;

class VertexBufferGeometry : public Geometry {
public:
    // Registered in the entity registry.
    explicit VertexBufferGeometry(const std::string& name);
    // Deletes every buffer and declaration.
    ~VertexBufferGeometry() override;

    void draw(RenderContext& context) override;
    IVertexBuffer* prepare(RenderContext& context) override;

    unsigned getNumOfSubGeometries() const { return unsigned(vertexBuffers_.size()); }
    int getPrimitiveType(unsigned index) const { return primitiveTypes_[index]; }
    unsigned getVertexCount(unsigned index) const { return vertexCounts_[index]; }
    IVertexBuffer* getVertexBuffer(unsigned index) const { return vertexBuffers_[index]; }
    IVertexDeclaration* getVertexDeclaration(unsigned index) const { return declarations_[index]; }

    // How many vertices make one primitive of a PrimitiveType for the
    // statistics: 3 for lists of triangles, 2 for lines, 1 otherwise.
    static unsigned verticesPerPrimitive(int primitiveType);

protected:
    // Appends a sub-geometry; the buffer and declaration become owned.
    void addSubGeometry(int primitiveType, unsigned vertexCount, IVertexBuffer* buffer,
                        IVertexDeclaration* declaration);
    // Deletes every sub-geometry's buffer and declaration and empties the lists.
    void clearSubGeometries();

private:
    std::vector<int> primitiveTypes_;
    std::vector<unsigned> vertexCounts_;
    std::vector<IVertexBuffer*> vertexBuffers_;     // owned
    std::vector<IVertexDeclaration*> declarations_; // owned
};
