// The texture font: glyph lookup, UTF-8 decoding, quad batching and the
// one-call flush.
#include "render/TextureFont.h"

#include "base/3d/PixelFormat.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "base/util/StringUtil.h"
#include "render/IRenderDevice.h"
#include "render/IShaderObject.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/ShaderDesc.h"
#include "render/TextureDesc.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// Turns strings into textured quads that gather in one vertex array until flush draws them all
// with a single call. Drawing text splits it into lines, decodes each line to code points,
// replaces these by glyph indices and appends six vertices per glyph. Colour, alignment, boldness
// and screen size are read while quads are built, so they must be set before the text they apply
// to. A refused description leaves the font without a texture, and both text and flush then do
// nothing.
static_assert(sizeof(TextureFont::Vertex) == 24, "the font's vertex layout is 24 bytes");

const char* const TextureFont::PROGRAM_FILE = "shared/shader/font.cg";

TextureFont::TextureFont(IRenderDevice& device, const TextureFontDesc& desc) : device_(device)
{
    // On refusal no device object is created, yet the destructor still deletes all four pointers,
    // so they must already be null here.
    if (!acceptDescription(desc))
        return;
    valid_ = true;

    for (size_t code = 0; code < desc.charMap.size() && code < size_t(TextureFontDesc::CHAR_MAP_SIZE); ++code)
        if (desc.charMap[code] != TextureFontDesc::NO_GLYPH)
            glyphMap_.emplace(uint32_t(code), desc.charMap[code]);

    imageWidth_ = desc.imageWidth;
    imageHeight_ = desc.imageHeight;
    columns_ = desc.columns;
    rows_ = desc.rows;
    boldOffset_ = desc.boldOffset;
    monoSpaceWidth_ = desc.monoSpaceGlyphWidth;
    // One width per grid cell: a short list leaves the remaining widths 0, and a long one is cut
    // off. Together with the limit in getGlyph this keeps every glyph index inside the array.
    glyphWidths_.assign(size_t(columns_) * rows_, 0);
    std::copy_n(desc.glyphWidths.begin(), std::min(desc.glyphWidths.size(), glyphWidths_.size()),
                glyphWidths_.begin());

    TextureDesc textureDesc;
    // mipsInData and mipLevels keep their defaults, so the pixels supply level 0 only while a full
    // mip chain is asked for.
    textureDesc.data = desc.pixels.data();
    textureDesc.width = int(imageWidth_);
    textureDesc.height = int(imageHeight_);
    textureDesc.format = PF_BYTE_RGBA32;
    textureDesc.minFilter = FILTER_LINEAR;
    textureDesc.mipFilter = FILTER_LINEAR;
    textureDesc.magFilter = FILTER_LINEAR;
    texture_ = device_.createTexture(textureDesc);

    // The attributes must match Vertex in order and size: 12 bytes of position, 4 of colour and 8
    // of texture coordinates make the 24 asserted above.
    VertexDeclarationDesc layout;
    layout.position.type = VET_FLOAT3;
    layout.color.type = VET_COLOR;
    layout.texCoord[0].type = VET_FLOAT2;
    vertexDeclaration_ = device_.createVertexDeclaration(layout);

    createProgram();
    vertices_.resize(INITIAL_BATCH_VERTICES);
}

TextureFont::~TextureFont()
{
    delete texture_;
    delete program_;
    delete vertexDeclaration_;
    delete vertexBuffer_;
}

bool TextureFont::acceptDescription(const TextureFontDesc& desc)
{
    // Every glyph position divides by the grid, and every advance by the
    // cell width: a grid without cells cannot place a glyph.
    const char* problem = nullptr;
    // The order of the tests matters: each one rules out a zero divisor for the next. The last
    // counts four bytes a pixel, and by dividing avoids a width times height product that could
    // overflow: 256 x 128 needs 131072 bytes, and 131072 / 4 / 256 is 128.
    if (desc.columns == 0 || desc.rows == 0)
        problem = "it has no glyph columns or rows";
    else if (desc.imageWidth / desc.columns == 0 || desc.imageHeight / desc.rows == 0)
        problem = "its glyph cells are smaller than a pixel";
    else if (desc.pixels.size() / 4 / desc.imageWidth < desc.imageHeight)
        problem = "its image holds fewer pixels than its size";
    if (!problem)
        return true;
    Log::getInstance() << "Error: Texture font refused: " << problem << " (" << desc.columns << " x "
                       << desc.rows << " cells, " << desc.imageWidth << " x " << desc.imageHeight << " pixels)\n";
    return false;
}

// A file that can't be opened is logged and leaves program_ unset; flush then draws without
// binding a fragment program.
void TextureFont::createProgram()
{
    std::unique_ptr<File> file(FileSystem::getInstance().open(PROGRAM_FILE, File::MODE_READ));
    if (!file || !file->isOpen()) {
        Log::getInstance() << "Error: Can't open " << PROGRAM_FILE << "\n";
        return;
    }
    int size = file->size();
    std::string source(size > 0 ? size_t(size) : 0, '\0');
    int read = size > 0 ? file->read(&source[0], size) : 0;
    // Keeps only the bytes really read; a failed read gives an empty source. The next line also
    // cuts at the first zero byte, where a reader of the C string would stop.
    source.resize(read > 0 ? size_t(read) : 0);
    source.resize(std::strlen(source.c_str()));
    file.reset();

    ShaderDesc desc;
    // Points into the local string, which must stay unchanged until createShader has returned.
    desc.source = source.c_str();
    desc.kind = ShaderDesc::KIND_CG_SOURCE;
    std::strcpy(desc.entry, "main_fp");
    desc.vertexLevel = 0;
    desc.fragmentLevel = 3;
    desc.profileOption = 0;
    desc.keepProgramString = 0;
    desc.sourceName = PROGRAM_FILE;
    program_ = device_.createShader(desc);
}

// Components are meant to lie in 0 to 1: 0.5 gives 127 and 1.0 gives 255. Only the low byte is
// kept, so values outside wrap instead of clamping: 2.0 gives 510, stored as 254.
uint8_t TextureFont::colorByte(float component)
{
    // The product is truncated toward zero; outside the 32-bit range (and
    // for NaN) the conversion itself would be undefined, so those saturate
    // first.
    float scaled = component * 255.0f;
    int32_t value;
    if (!(scaled == scaled))
        value = 0;
    else if (scaled >= 2147483648.0f)
        value = INT32_MAX;
    else if (scaled <= -2147483648.0f)
        value = INT32_MIN;
    else
        value = int32_t(scaled);
    return uint8_t(uint32_t(value) & 0xFFu);
}

// Affects only quads built afterwards, because the colour is copied into every vertex.
void TextureFont::setColor(float r, float g, float b, float a)
{
    color_[0] = colorByte(r);
    color_[1] = colorByte(g);
    color_[2] = colorByte(b);
    color_[3] = colorByte(a);
}

// Leaves the code points in codePoints_, where they last until the next call, and returns their
// number. Null text gives 0.
unsigned TextureFont::decodeUtf8(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // Each sequence uses at least one byte, so there are never more code points than bytes.
    if (codePoints_.size() < length + 1)
        codePoints_.resize(2 * length + 1);
    unsigned count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        unsigned lead = *p;
        if (lead < 0x80) {
            codePoints_[count++] = lead;
            p += 1;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            // A sequence cut off by the end of the text is dropped, so p[1] is never read past the
            // end. The bytes C3 A9 give (3 << 6) | 0x29, which is 233.
            if (end - p < 2)
                break;
            codePoints_[count++] = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            p += 2;
        } else {
            if (end - p < 3)
                break;
            codePoints_[count++] = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            p += 3;
        }
    }
    return count;
}

// An unmapped code point gets glyph 0 and is entered in the map, so its warning is logged only
// once.
unsigned TextureFont::getGlyph(uint32_t codePoint)
{
    unsigned glyph = 0;
    auto it = glyphMap_.find(codePoint);
    if (it != glyphMap_.end()) {
        glyph = it->second;
    } else {
        Log::getInstance() << "Warning: Character " << unsigned(codePoint) << "not found in texture font.";
        glyphMap_.emplace(codePoint, 0u);
    }
    if (bold_)
        glyph += boldOffset_;
    // The bold offset can lead past the grid. With 16 x 16 cells and an offset of 128, glyph 200
    // becomes 328 and is held at 255.
    const unsigned last = columns_ * rows_ - 1;
    return std::min(glyph, last);
}

// Scales a width in image pixels to the drawn size. With cells 16 pixels wide, size 32 and glyph
// width 8, the pen moves 32 / 16 * 8 - 0.01 = 15.99.
float TextureFont::advance(float size, unsigned glyph, bool monospace, int monoSpaceWidth) const
{
    const float cellWidth = float(imageWidth_ / columns_);
    const float width = monospace ? float(monoSpaceWidth) : float(unsigned(glyphWidths_[glyph]));
    return size / cellWidth * width - 0.01f;
}

void TextureFont::buildQuads(const char* text, float x, float y, float size, bool monospace, int monoSpaceWidth)
{
    if (!valid_)
        return;
    const unsigned n = decodeUtf8(text);
    // Quads not yet flushed stay in front of the new ones, so room is needed for both. The out
    // pointer is taken only after this resize, which may move the array.
    const size_t needed = size_t(vertexCount_) + 6 * size_t(n);
    if (needed > vertices_.size())
        vertices_.resize(vertices_.size() + 6 * size_t(n) + 128);

    // Position and size are fractions of the screen, and size is scaled by the height in both
    // directions to keep cells square. The results are pixels, so flush must see the same screen
    // size for the text to land where it was placed.
    const float X = x * float(screenWidth_);
    const float Y = y * float(screenHeight_);
    const float S = size * float(screenHeight_);

    // Alignment needs every advance before the first quad, so the glyphs
    // are looked up first, in place of the code points in the scratch array.
    for (unsigned i = 0; i < n; ++i)
        codePoints_[i] = getGlyph(codePoints_[i]);
    float offset = 0.0f;
    if (alignment_ == ALIGN_CENTER || alignment_ == ALIGN_RIGHT) {
        float total = 0.0f;
        for (unsigned i = 0; i < n; ++i)
            total += advance(S, codePoints_[i], monospace, monoSpaceWidth);
        offset = alignment_ == ALIGN_CENTER ? -0.5f * total : -total;
    }

    const float cellU = 1.0f / float(columns_);
    const float cellV = 1.0f / float(rows_);
    Vertex* out = vertices_.data() + vertexCount_;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned glyph = codePoints_[i];
        // Cells are numbered row by row. With 16 columns and 8 rows, glyph 18 is column 2 of row
        // 1, so uLeft and vTop are both 0.125.
        const float uLeft = float(glyph % columns_) / float(columns_);
        const float uRight = uLeft + cellU;
        const float vTop = float(glyph / columns_) / float(rows_);
        const float vBottom = vTop + cellV;
        // Every quad is a full cell wide whatever the glyph's width; only the advance differs, so
        // neighbouring quads may overlap.
        const float left = X + offset, right = X + offset + S;
        const float bottom = Y, top = Y + S;
        const float corners[6][4] = {
            {left, top, uLeft, vTop},       {left, bottom, uLeft, vBottom}, {right, bottom, uRight, vBottom},
            {right, bottom, uRight, vBottom}, {right, top, uRight, vTop},   {left, top, uLeft, vTop},
        };
        for (const auto& c : corners)
            *out++ = Vertex{c[0], c[1], 0.0f, color_[0], color_[1], color_[2], color_[3], c[2], c[3]};
        offset += advance(S, glyph, monospace, monoSpaceWidth);
    }
    vertexCount_ += 6 * n;
}

// Each line is aligned on its own and sits 1.1 sizes below the one before: from y = 0.9 with size
// 0.05, the third line is at 0.79.
void TextureFont::drawText(float x, float y, float size, bool monospace, const char* text)
{
    if (!valid_ || !text)
        return;
    std::vector<std::string> lines;
    StringUtil::split(text, "\n", lines, false, false);
    for (size_t i = 0; i < lines.size(); ++i)
        buildQuads(lines[i].c_str(), x, y - size * float(i) * 1.1f, size, monospace, monoSpaceWidth_);
}

// Replaces the device's three matrices and its depth and blend state without restoring them, so
// later drawing must set its own. With nothing queued it returns before touching the device.
void TextureFont::flush()
{
    if (!texture_ || !vertexDeclaration_ || vertexCount_ == 0)
        return;
    Matrix4 projection;
    MathUtil::buildOrthographic(projection, 0.0f, float(screenWidth_), 0.0f, float(screenHeight_), -1.0f, 1.0f);
    Matrix4 identity;
    MathUtil::setIdentity(identity);
    device_.setProjectionMatrix(projection);
    device_.setWorldMatrix(identity);
    device_.setViewMatrix(identity);

    // The buffer is replaced only when the batch outgrows it. A failed creation records capacity
    // 0, so the next flush tries again, with the queued vertices still in place.
    if (vertexBufferCapacity_ < vertexCount_) {
        delete vertexBuffer_;
        VertexBufferDesc bufferDesc;
        bufferDesc.size = vertexCount_ * unsigned(sizeof(Vertex));
        bufferDesc.usage = 14;
        vertexBuffer_ = device_.createVertexBuffer(bufferDesc);
        vertexBufferCapacity_ = vertexBuffer_ ? vertexCount_ : 0;
    }
    if (!vertexBuffer_)
        return;
    vertexBuffer_->setData(0, vertexCount_ * unsigned(sizeof(Vertex)), vertices_.data(), true);

    if (program_)
        device_.setFragmentShader(program_);
    device_.disableDepthTest();
    device_.setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    device_.setVertexStream(vertexBuffer_);
    device_.setIndexBuffer(nullptr);
    device_.setTexture(0, texture_);
    device_.setVertexDeclaration(vertexDeclaration_);
    device_.drawPrimitives(vertexCount_, 0, PRIM_TRIANGLE_LIST, 0, 0);

    // Unbinds the font's texture, declaration and program so that they don't carry over into the
    // next draw, then empties the batch while keeping the array's memory.
    device_.setTexture(0, nullptr);
    device_.unsetVertexDeclaration();
    device_.unsetFragmentShader();
    vertexCount_ = 0;
}
