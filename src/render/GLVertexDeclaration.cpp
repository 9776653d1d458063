// Vertex layouts and their binding to OpenGL's client arrays.
#include "render/GLVertexDeclaration.h"

#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/GLVertexBuffer.h"
#include "render/RenderTypes.h"
#include "render/VertexDeclarationDesc.h"

#include <algorithm>

namespace {

// Turns a layout description into elements with a GL type, a byte size and a stream, then points
// OpenGL's arrays at them for drawing. The constructor builds the elements through makeElement,
// which also sums each stream's stride. Offsets are not stored: bind and getOffset each recompute
// them by walking the elements in the same fixed order, so a change of order must be made in both.
// After drawing, unbind switches off the arrays that bind enabled.
struct ElementForm {
    int components;
    GLenum type;
    int size;
    bool normalized;
};

ElementForm formOf(int type)
{
    switch (type) {
    case VET_FLOAT1: return {1, GL_FLOAT, 4, false};
    case VET_FLOAT2: return {2, GL_FLOAT, 8, false};
    case VET_FLOAT3: return {3, GL_FLOAT, 12, false};
    case VET_FLOAT4: return {4, GL_FLOAT, 16, false};
    case VET_SHORT2: return {2, GL_SHORT, 4, false};
    case VET_SHORT4: return {4, GL_SHORT, 8, false};
    case VET_UBYTE4: return {4, GL_UNSIGNED_BYTE, 4, false};
    case VET_SHORT2N: return {2, GL_SHORT, 4, true};
    case VET_SHORT4N: return {4, GL_SHORT, 8, true};
    case VET_UBYTE4N: return {4, GL_UNSIGNED_BYTE, 4, true};
    // The false flag does not reach vertex colours: glColorPointer takes no such flag and itself
    // maps unsigned bytes 0 to 255 onto 0 to 1.
    case VET_COLOR: return {4, GL_UNSIGNED_BYTE, 4, false};
    case VET_BYTE4N: return {4, GL_BYTE, 4, true};
    default: return {0, 0, 0, false};
    }
}

// These slots are shared by bind and unbind, and generic elements draw on the same numbering, so a
// generic given index 1, 7, 14 or 15 would point the same slot.
const GLuint ATTRIBUTE_BLEND_WEIGHTS = 1;
const GLuint ATTRIBUTE_BLEND_INDICES = 7;
const GLuint ATTRIBUTE_TANGENT = 14;
const GLuint ATTRIBUTE_BINORMAL = 15;

} // namespace

// Besides building the element this adds its size to its stream's stride, so it must run once per
// element and only after strides_ is sized. An absent type has size 0 and adds nothing. The stream
// is clamped: with two streams, a request for stream 3 lands in stream 1.
GLVertexDeclaration::Element GLVertexDeclaration::makeElement(int type, int stream)
{
    ElementForm form = formOf(type);
    Element element;
    element.components = form.components;
    element.type = form.type;
    element.size = form.size;
    element.normalized = form.normalized;
    element.stream = std::min(std::max(stream, 0), numStreams_ - 1);
    strides_[element.stream] += element.size;
    return element;
}

// The device holds four stream slots; a layout that claimed more would make
// bind read slots that do not exist, so further streams fold into the last.
GLVertexDeclaration::~GLVertexDeclaration()
{
    if (owner_)
        owner_->forgetVertexDeclaration(this);
}

GLVertexDeclaration::GLVertexDeclaration(const VertexDeclarationDesc& desc, GLRenderDevice* owner)
    : numStreams_(std::min(std::max(desc.numStreams, 1), MAX_STREAMS)), owner_(owner)
{
    strides_.assign(numStreams_, 0);
    position_ = makeElement(desc.position.type, desc.position.stream);
    blendWeights_ = makeElement(desc.blendWeights.type, desc.blendWeights.stream);
    normal_ = makeElement(desc.normal.type, desc.normal.stream);
    color_ = makeElement(desc.color.type, desc.color.stream);
    secondaryColor_ = makeElement(desc.secondaryColor.type, desc.secondaryColor.stream);
    blendIndices_ = makeElement(desc.blendIndices.type, desc.blendIndices.stream);
    texCoords_[0] = makeElement(desc.texCoord[0].type, desc.texCoord[0].stream);
    if (texCoords_[0].components > 0) {
        numTexCoords_ = 1;
        // Texture sets must be contiguous from 0: with sets 0, 1 and 3 described, the loop stops
        // at 2, and set 3 gets neither an array nor a share of the stride.
        for (int k = 1; k < 4 && formOf(desc.texCoord[k].type).components > 0; ++k) {
            texCoords_[k] = makeElement(desc.texCoord[k].type, desc.texCoord[k].stream);
            numTexCoords_ = k + 1;
        }
    }
    tangent_ = makeElement(desc.tangent.type, desc.tangent.stream);
    binormal_ = makeElement(desc.binormal.type, desc.binormal.stream);
    // The first VET_NONE ends the list, so generics described after a gap are ignored.
    for (int k = 0; k < 4 && desc.generic[k].type != VET_NONE; ++k) {
        generics_[k] = makeElement(desc.generic[k].type, desc.generic[k].stream);
        generics_[k].attributeIndex = desc.generic[k].attributeIndex;
        numGenerics_ = k + 1;
    }
}

int GLVertexDeclaration::getStride(unsigned stream)
{
    return stream < strides_.size() ? strides_[stream] : 0;
}

// The first six entries, tangent and binormal are listed even when absent, so callers must check
// components. The pointers refer to this object's members and are valid only while it lives.
std::vector<const GLVertexDeclaration::Element*> GLVertexDeclaration::orderedElements() const
{
    std::vector<const Element*> elements = {&position_, &blendWeights_, &normal_, &color_, &secondaryColor_,
                                            &blendIndices_};
    for (int k = 0; k < numTexCoords_; ++k)
        elements.push_back(&texCoords_[k]);
    elements.push_back(&tangent_);
    elements.push_back(&binormal_);
    for (int k = 0; k < numGenerics_; ++k)
        elements.push_back(&generics_[k]);
    return elements;
}

// Finds the element by address, not by value, so it must be a reference obtained from this
// declaration; a copy gives -1. The offset sums the present elements of the same stream that come
// earlier. With a FLOAT3 position, FLOAT3 normal, COLOR and FLOAT2 texture set in one stream, the
// offsets are 0, 12, 24 and 28, and the stride is 36.
int GLVertexDeclaration::getOffset(const Element& element) const
{
    int offset = 0;
    for (const Element* e : orderedElements()) {
        if (e == &element)
            return offset;
        if (e->components > 0 && e->stream == element.stream)
            offset += e->size;
    }
    return -1;
}

// The array must have at least numStreams_ entries, each null or a GLVertexBuffer, as the cast is
// unchecked. The last stream's buffer stays bound on return.
void GLVertexDeclaration::bind(IVertexBuffer* const* buffers)
{
    for (int stream = 0; stream < numStreams_; ++stream) {
        GLVertexBuffer* buffer = static_cast<GLVertexBuffer*>(buffers[stream]);
        // This must come before the pointer calls: each one records the buffer bound at that
        // moment and reads its pointer argument as a byte offset into it.
        glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer ? buffer->getName() : 0);
        const GLsizei stride = strides_[stream];
        size_t offset = 0;
        // Captures offset by reference, so each call gives the current position; every block must
        // therefore set its pointer before it adds its size.
        auto here = [&offset]() { return reinterpret_cast<const void*>(offset); };
        auto inStream = [stream](const Element& e) { return e.components > 0 && e.stream == stream; };
        auto attribute = [&](GLuint index, const Element& e) {
            glExt.glVertexAttribPointerARB(index, e.components, e.type, e.normalized, stride, here());
            glExt.glEnableVertexAttribArrayARB(index);
        };

        if (inStream(position_)) {
            glVertexPointer(position_.components, position_.type, stride, here());
            glEnableClientState(GL_VERTEX_ARRAY);
            offset += position_.size;
        }
        if (inStream(blendWeights_)) {
            attribute(ATTRIBUTE_BLEND_WEIGHTS, blendWeights_);
            offset += blendWeights_.size;
        }
        if (inStream(normal_)) {
            // Normals take no component count, as OpenGL reads three. A SHORT4N normal still
            // advances the offset by all 8 bytes.
            glNormalPointer(normal_.type, stride, here());
            glEnableClientState(GL_NORMAL_ARRAY);
            offset += normal_.size;
        }
        if (inStream(color_)) {
            glColorPointer(color_.components, color_.type, stride, here());
            glEnableClientState(GL_COLOR_ARRAY);
            offset += color_.size;
        }
        if (inStream(secondaryColor_)) {
            glExt.glSecondaryColorPointerEXT(secondaryColor_.components, secondaryColor_.type, stride, here());
            glEnableClientState(GL_SECONDARY_COLOR_ARRAY_EXT);
            offset += secondaryColor_.size;
        }
        if (inStream(blendIndices_)) {
            attribute(ATTRIBUTE_BLEND_INDICES, blendIndices_);
            offset += blendIndices_.size;
        }
        for (int k = 0; k < numTexCoords_; ++k) {
            if (!inStream(texCoords_[k]))
                continue;
            // The texture coordinate pointer and its enable flag belong to the client-active unit,
            // so the unit is selected before both calls.
            glExt.glClientActiveTextureARB(GL_TEXTURE0_ARB + k);
            glTexCoordPointer(texCoords_[k].components, texCoords_[k].type, stride, here());
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            offset += texCoords_[k].size;
        }
        if (inStream(tangent_)) {
            attribute(ATTRIBUTE_TANGENT, tangent_);
            offset += tangent_.size;
        }
        if (inStream(binormal_)) {
            attribute(ATTRIBUTE_BINORMAL, binormal_);
            offset += binormal_.size;
        }
        for (int k = 0; k < numGenerics_; ++k) {
            if (!inStream(generics_[k]))
                continue;
            // A generic without an attribute index binds nothing but still
            // takes its bytes in the stream, as the stride counts them.
            if (generics_[k].attributeIndex >= 0)
                attribute(GLuint(generics_[k].attributeIndex), generics_[k]);
            offset += generics_[k].size;
        }
    }
}

// Works from the declaration's own elements, so it must be called on the same declaration that was
// bound, before another takes its place.
void GLVertexDeclaration::unbind()
{
    if (position_.components)
        glDisableClientState(GL_VERTEX_ARRAY);
    if (blendWeights_.components)
        glExt.glDisableVertexAttribArrayARB(ATTRIBUTE_BLEND_WEIGHTS);
    if (normal_.components)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (color_.components) {
        glDisableClientState(GL_COLOR_ARRAY);
        // Drawing with a colour array leaves the current colour undefined, so it is set back to
        // white for later draws that supply no colours.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (secondaryColor_.components)
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY_EXT);
    if (blendIndices_.components)
        glExt.glDisableVertexAttribArrayARB(ATTRIBUTE_BLEND_INDICES);
    // Clears all eight units, not just the up to four sets a layout can hold, and leaves unit 7
    // client-active.
    for (int unit = 0; unit < 8; ++unit) {
        glExt.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (tangent_.components)
        glExt.glDisableVertexAttribArrayARB(ATTRIBUTE_TANGENT);
    if (binormal_.components)
        glExt.glDisableVertexAttribArrayARB(ATTRIBUTE_BINORMAL);
    for (int k = 0; k < numGenerics_; ++k)
        if (generics_[k].attributeIndex >= 0)
            glExt.glDisableVertexAttribArrayARB(GLuint(generics_[k].attributeIndex));
}
