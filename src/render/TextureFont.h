// The engine's text renderer: a bitmap font whose glyphs are the cells of
// one RGBA image, batched as textured quads on a virtual 640 x 480 screen and
// drawn with one call per flush through the fragment program
// shared/shader/font.cg.
#pragma once

#include "render/ITextRenderer.h"
#include "render/TextureFontDesc.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class IRenderDevice;
class IShaderObject;
class ITextureObject;
class IVertexBuffer;
class IVertexDeclaration;

class TextureFont : public ITextRenderer {
public:
    static const unsigned SCREEN_WIDTH = 640;
    static const unsigned SCREEN_HEIGHT = 480;
    static const unsigned INITIAL_BATCH_VERTICES = 4096;
    static const char* const PROGRAM_FILE;

    // One corner of a glyph quad, as the vertex declaration reads it.
    struct Vertex {
        float x, y, z;
        uint8_t r, g, b, a;
        float u, v;
    };

    // The device must outlive the font. A description without glyph cells
    // (0 columns or rows, cells narrower than a pixel) or with fewer pixels
    // than its size is refused with a log line: the font then draws nothing.
    TextureFont(IRenderDevice& device, const TextureFontDesc& desc);
    ~TextureFont() override;
    TextureFont(const TextureFont&) = delete;
    TextureFont& operator=(const TextureFont&) = delete;

    bool isValid() const { return valid_; }

    // x is a fraction of the screen width, y and size fractions of its
    // height; y is the bottom edge of the first line. Lines are cut at "\n".
    void drawText(float x, float y, float size, bool monospace, const char* text) override;
    // Batches one line; monoSpaceWidth (image pixels) is the advance in
    // monospace mode.
    void buildQuads(const char* text, float x, float y, float size, bool monospace, int monoSpaceWidth);
    // Each byte is the component times 255 truncated to a 32-bit integer,
    // whose low 8 bits it keeps (1.5 gives 126).
    void setColor(float r, float g, float b, float a);
    void setTextColor(float r, float g, float b, float a) override { setColor(r, g, b, a); }
    void setBold(bool bold) override { bold_ = bold; }
    void setAlignment(int alignment) override { alignment_ = alignment; }
    void flush() override;

    // Decodes UTF-8 up to the terminating zero into the scratch array and
    // returns the number of code points. A sequence cut off by the end of
    // the text is dropped.
    unsigned decodeUtf8(const char* text);
    const uint32_t* getCodePoints() const { return codePoints_.data(); }
    // The glyph number drawn for a code point, bold face and clamping
    // applied; a code point the font lacks is warned about once and drawn
    // as glyph 0.
    unsigned getGlyph(uint32_t codePoint);

    static uint8_t colorByte(float component);

    bool isBold() const { return bold_; }
    int getAlignment() const { return alignment_; }
    const uint8_t* getColor() const { return color_; }
    unsigned getVertexCount() const { return vertexCount_; }
    const Vertex* getVertices() const { return vertices_.data(); }
    size_t getBatchCapacity() const { return vertices_.size(); }
    unsigned getVertexBufferCapacity() const { return vertexBufferCapacity_; }
    int getMonoSpaceWidth() const { return monoSpaceWidth_; }
    // Null when font.cg could not be read or compiled.
    IShaderObject* getProgram() const { return program_; }

private:
    bool acceptDescription(const TextureFontDesc& desc);
    void createProgram();
    // The advance of glyph g (or the monospace width) in virtual units.
    float advance(float size, unsigned glyph, bool monospace, int monoSpaceWidth) const;

    IRenderDevice& device_;
    bool valid_ = false;
    unsigned screenWidth_ = SCREEN_WIDTH;
    unsigned screenHeight_ = SCREEN_HEIGHT;
    unsigned imageWidth_ = 0;
    unsigned imageHeight_ = 0;
    unsigned columns_ = 0;
    unsigned rows_ = 0;
    unsigned boldOffset_ = 0;
    int monoSpaceWidth_ = 0;
    std::vector<int> glyphWidths_; // columns x rows entries
    uint8_t color_[4] = {255, 255, 255, 255};
    bool bold_ = false;
    int alignment_ = ALIGN_LEFT;
    ITextureObject* texture_ = nullptr;                 // owned
    IVertexDeclaration* vertexDeclaration_ = nullptr;   // owned
    IVertexBuffer* vertexBuffer_ = nullptr;             // owned; made by the first flush
    IShaderObject* program_ = nullptr;                  // owned
    std::vector<Vertex> vertices_;                      // the batch; its size is the capacity
    unsigned vertexCount_ = 0;
    unsigned vertexBufferCapacity_ = 0;
    std::vector<uint32_t> codePoints_;
    std::map<uint32_t, unsigned> glyphMap_;
};
