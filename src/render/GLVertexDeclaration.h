// A vertex layout behind IVertexDeclaration and its binding to OpenGL's
// client arrays. Inside a stream the present elements are packed with no
// gaps in the fixed order position, blend weights, normal, colour, secondary
// colour, blend indices, texture sets, tangent, binormal, generics.
#pragma once

#include "render/IVertexDeclaration.h"

#include <GL/gl.h>

#include <vector>

class IVertexBuffer;
struct VertexDeclarationDesc;

class GLRenderDevice;

class GLVertexDeclaration : public IVertexDeclaration {
public:
    struct Element {
        int components = 0; // 0: absent
        GLenum type = 0;
        int size = 0;       // bytes
        bool normalized = false;
        int stream = 0;
        int attributeIndex = -1; // generic elements only
    };

    static constexpr int MAX_STREAMS = 4; // the device's stream slots

    // owner: the device that made it, told when the declaration dies so it
    // never keeps a deleted declaration as its current one; may be null.
    explicit GLVertexDeclaration(const VertexDeclarationDesc& desc, GLRenderDevice* owner = nullptr);
    ~GLVertexDeclaration() override;
    // The device is going away before this declaration.
    void detachOwner() { owner_ = nullptr; }

    int getStride(unsigned stream) override;
    unsigned getNumStreams() override { return unsigned(numStreams_); }

    // Points the client arrays at the streams (buffers[i] feeds stream i);
    // every stream the layout reads must hold a buffer.
    void bind(IVertexBuffer* const* buffers);
    void unbind();

    // The byte offset of an element inside its stream.
    int getOffset(const Element& element) const;
    const Element& getPosition() const { return position_; }
    const Element& getColor() const { return color_; }
    const Element& getTexCoord(int set) const { return texCoords_[set]; }
    int getNumTexCoords() const { return numTexCoords_; }
    const Element& getGeneric(int k) const { return generics_[k]; }
    int getNumGenerics() const { return numGenerics_; }

private:
    Element makeElement(int type, int stream);
    // The present elements in binding order.
    std::vector<const Element*> orderedElements() const;

    Element position_, blendWeights_, normal_, color_, secondaryColor_, blendIndices_;
    Element texCoords_[4];
    int numTexCoords_ = 0;
    Element tangent_, binormal_;
    Element generics_[4];
    int numGenerics_ = 0;
    std::vector<int> strides_;
    int numStreams_ = 1;
    GLRenderDevice* owner_ = nullptr;
};
