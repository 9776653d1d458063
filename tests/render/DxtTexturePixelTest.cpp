// DXT textures drawn right side up at every level height: each DXT file is
// drawn through the material path with the shipped shaders and beside it an
// uncompressed DDS of the same texels; both must show the file's top-left
// texel at the top left. Blocks use only their two end-point colours (and
// alphas of 0 or 255), pure colours that RGB565 holds exactly, so every
// texel's colour is known without decoding.
#include "render/Material.h"

#include "MaterialQuadFixture.h"

#include "support/RenderTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/IMaterialObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/ShaderBuilder.h"
#include "render/ShaderKey.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using rendertest::pixelAt;

namespace {

const int SIZE = 64;

enum Kind { DXT1 = 1, DXT3 = 3, DXT5 = 5 };

// RGB565 values whose 8-bit forms are exact, in descending order so any
// earlier one is above any later one (a four-colour DXT1 block).
const uint16_t kColours[] = {0xFFFF, 0xFFE0, 0xF81F, 0xF800, 0x07FF, 0x07E0, 0x001F};

std::array<int, 3> rgbOf(uint16_t c)
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// One mip level: its blocks and the RGBA texels they stand for, rows top
// first.
struct Level {
    int width, height;
    std::string blocks;
    std::vector<uint8_t> rgba;
};

Level makeLevel(Kind kind, int width, int height, std::mt19937& random)
{
    Level level{width, height, std::string(), std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int by = 0; by < (height + 3) / 4; ++by) {
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            const size_t first = random() % 6;
            const size_t second = first + 1 + random() % (6 - first);
            const uint16_t colours[2] = {kColours[first], kColours[second]};
            uint32_t indices = 0;
            uint16_t alphaBits = 0;  // one bit a texel: 1 opaque
            for (int t = 0; t < 16; ++t) {
                indices |= uint32_t(random() % 2) << (2 * t);
                if (kind == DXT1 || random() % 4 != 0)
                    alphaBits |= uint16_t(1u << t);
            }
            // The first column's top texel differs from the rest, so a
            // level of 2 or 3 rows looks different upside down.
            for (int y = 0; y < 4; ++y)
                indices = (indices & ~(3u << (8 * y))) | (y > 0 ? 1u << (8 * y) : 0u);
            std::string block;
            auto put = [&](uint64_t value, int bytes) {
                for (int i = 0; i < bytes; ++i)
                    block.push_back(char((value >> (8 * i)) & 0xFF));
            };
            if (kind == DXT3) {
                uint64_t alpha = 0;
                for (int t = 0; t < 16; ++t)
                    alpha |= uint64_t((alphaBits >> t) & 1 ? 0xF : 0) << (4 * t);
                put(alpha, 8);
            } else if (kind == DXT5) {
                // End points 255 and 0: index 0 opaque, index 1 transparent.
                uint64_t alpha = 0;
                for (int t = 0; t < 16; ++t)
                    alpha |= uint64_t((alphaBits >> t) & 1 ? 0 : 1) << (3 * t);
                put(255, 1);
                put(0, 1);
                put(alpha, 6);
            }
            put(colours[0], 2);
            put(colours[1], 2);
            put(indices, 4);
            level.blocks += block;
            for (int y = 0; y < 4 && by * 4 + y < height; ++y) {
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    const int t = y * 4 + x;
                    const std::array<int, 3> rgb = rgbOf(colours[(indices >> (2 * t)) & 1]);
                    uint8_t* texel = &level.rgba[(size_t(by * 4 + y) * width + bx * 4 + x) * 4];
                    texel[0] = uint8_t(rgb[0]);
                    texel[1] = uint8_t(rgb[1]);
                    texel[2] = uint8_t(rgb[2]);
                    texel[3] = (alphaBits >> t) & 1 ? 255 : 0;
                }
            }
        }
    }
    return level;
}

std::string ddsHeader(int width, int height, int levels, const char* fourCC, int rgbBits)
{
    std::string header(128, '\0');
    auto put = [&](int offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[size_t(offset + i)] = char(v >> (8 * i));
    };
    std::memcpy(&header[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | (levels > 1 ? 0x20000 : 0));
    put(12, uint32_t(height));
    put(16, uint32_t(width));
    put(28, uint32_t(levels));
    put(76, 32);
    if (fourCC) {
        put(80, 0x4);
        std::memcpy(&header[84], fourCC, 4);
    } else {
        put(80, rgbBits == 32 ? 0x41 : 0x40);
        put(88, uint32_t(rgbBits));
        put(92, 0x0000FF);  // red in the first byte
        put(96, 0x00FF00);
        put(100, 0xFF0000);
        put(104, rgbBits == 32 ? 0xFF000000u : 0);
    }
    put(108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    return header;
}

// A DXT file and the uncompressed file of the same texels (RGB for DXT1,
// whose texels are all opaque here, RGBA otherwise).
struct TexturePair {
    std::string dxt, plain;
    std::vector<Level> levels;
};

TexturePair makePair(Kind kind, int width, int height, int levels, uint32_t seed)
{
    std::mt19937 random(seed);
    TexturePair pair;
    const char* fourCC = kind == DXT1 ? "DXT1" : kind == DXT3 ? "DXT3" : "DXT5";
    const int bits = kind == DXT1 ? 24 : 32;
    pair.dxt = ddsHeader(width, height, levels, fourCC, 0);
    pair.plain = ddsHeader(width, height, levels, nullptr, bits);
    int w = width, h = height;
    for (int i = 0; i < levels; ++i) {
        pair.levels.push_back(makeLevel(kind, w, h, random));
        const Level& level = pair.levels.back();
        pair.dxt += level.blocks;
        for (size_t t = 0; t < level.rgba.size(); t += 4)
            pair.plain.append(reinterpret_cast<const char*>(&level.rgba[t]), size_t(bits / 8));
        if (h > 1)
            h /= 2;
        if (w > 1)
            w /= 2;
    }
    return pair;
}

// Ambient light 1 and a dark sun: the pixels are the texels.
class DxtTexturePixelTest : public MaterialQuadFixture {
protected:
    DxtTexturePixelTest() : MaterialQuadFixture(SIZE, 1.0f, 0.0f) {}

    // The file drawn over a viewport of width x height pixels; the pixels
    // read back row by row from the top, or empty when it could not be drawn.
    std::vector<rendertest::Rgb> drawFile(const std::string& name, int width, int height)
    {
        std::vector<rendertest::Rgb> pixels;
        Texture* texture = new Texture(name, Resource::TYPE_TEXTURE);
        if (!texture->load() || !texture->upload()) {
            delete texture;
            return pixels;
        }
        texture->addRef();
        MaterialDesc desc;
        desc.baseMap = texture;
        Material* material = manager_->getMaterial(desc);
        if (buildPrograms(material) && drawQuad(material, nullptr, width, height)) {
            // The device's viewport sits at the window's top left.
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x)
                    pixels.push_back(pixelAt(x, SIZE - 1 - row));
        }
        manager_->releaseMaterial(material);
        device_->setTexture(0, nullptr);
        return pixels;
    }
};

TEST_F(DxtTexturePixelTest, EveryLevelHeightIsDrawnRightSideUp)
{
    const struct {
        const char* name;
        Kind kind;
        int width, height, levels;
        int skip;   // top levels the low profile leaves out
        int shown;  // the level drawn (of those loaded)
    } cases[] = {
        {"DXT1 6 x 6", DXT1, 6, 6, 1, 0, 0},
        {"DXT1 10 x 6", DXT1, 10, 6, 1, 0, 0},
        {"DXT3 10 x 6", DXT3, 10, 6, 1, 0, 0},
        {"DXT5 6 x 6 with its 3 x 3 and 1 x 1 levels", DXT5, 6, 6, 3, 0, 0},
        {"DXT1 4 x 2", DXT1, 4, 2, 1, 0, 0},
        {"DXT1 8 x 8, its 2 x 2 level", DXT1, 8, 8, 4, 0, 2},
        {"DXT1 8 x 8, its 1 x 1 level", DXT1, 8, 8, 4, 0, 3},
        {"DXT3 16 x 16, its 2 x 2 level", DXT3, 16, 16, 5, 0, 3},
        {"DXT5 16 x 16, its 2 x 2 level", DXT5, 16, 16, 5, 0, 3},
        {"DXT5 16 x 16, its 1 x 1 level", DXT5, 16, 16, 5, 0, 4},
        {"DXT1 12 x 12 under the low profile", DXT1, 12, 12, 4, 1, 0},
        {"DXT5 20 x 12 under the low profile", DXT5, 20, 12, 5, 1, 0},
        {"DXT1 16 x 16 under the low profile, its 2 x 2 level", DXT1, 16, 16, 5, 1, 2},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TexturePair pair = makePair(c.kind, c.width, c.height, c.levels, seed++);
        data_.writeFile("maps/dxt.dds", pair.dxt);
        data_.writeFile("maps/plain.dds", pair.plain);
        Texture::getSettings().skipMipmaps = c.skip;
        const Level& level = pair.levels[size_t(c.skip + c.shown)];
        // The level is drawn on a viewport of its own size, so each pixel
        // centre is a texel centre and the mip chosen is the one shown
        // (textures with more levels are square).
        const std::vector<rendertest::Rgb> dxt = drawFile("maps/dxt.dds", level.width, level.height);
        const std::vector<rendertest::Rgb> plain = drawFile("maps/plain.dds", level.width, level.height);
        ASSERT_EQ(size_t(level.width * level.height), dxt.size());
        ASSERT_EQ(size_t(level.width * level.height), plain.size());

        int wrong = 0;
        for (int ty = 0; ty < level.height; ++ty) {
            for (int tx = 0; tx < level.width; ++tx) {
                const size_t at = size_t(ty) * level.width + tx;
                const uint8_t* texel = &level.rgba[at * 4];
                // A transparent texel is dropped by the alpha test: black.
                const rendertest::Rgb expected =
                    texel[3] ? rendertest::Rgb{texel[0], texel[1], texel[2]} : rendertest::Rgb{0, 0, 0};
                const rendertest::Rgb& got = dxt[at];
                const rendertest::Rgb& reference = plain[at];
                for (int ch = 0; ch < 3; ++ch) {
                    if (std::abs(reference[ch] - expected[ch]) > 8 || std::abs(got[ch] - reference[ch]) > 8) {
                        ++wrong;
                        ADD_FAILURE() << "texel (" << tx << ", " << ty << ") channel " << ch << ": dxt " << got[ch]
                                      << ", uncompressed " << reference[ch] << ", texel " << expected[ch];
                        break;
                    }
                }
                if (wrong > 6)
                    break;
            }
            if (wrong > 6)
                break;
        }
    }
}

} // namespace
