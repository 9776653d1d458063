// Texels handed to a texture come back unchanged, for drawn textures of
// every uncompressed colour format, one-dimensional, two-dimensional,
// volume and cube-map, of odd and even sizes, with and without a mip chain:
// made with an image, read back; the whole image replaced (lock, unlock),
// read back again. Oracle: the bytes given, by a byte layout written here
// (bytes per texel of each format), not the engine's own size table.
//
// A long run with fresh seeds:
//   RC_PARAMS="max_success=2000" ./build/tests/render/render_tests --gtest_filter='GLTextureGenerated*'
#include "render/GLTexture.h"

#include "support/SuiteWindowFixture.h"
#include "render/GLRenderDevice.h"
#include "render/TextureDesc.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

class GLTextureGenerated : public SuiteWindowFixture<16, 16> {
protected:
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};

// Bytes per texel, and how a texel's values are drawn: bytes of any value,
// 16-bit halves that are finite numbers, 32-bit floats that are.
enum class Kind { BYTES, HALVES, FLOATS };
struct FormatCase {
    int format;
    int texelBytes;
    Kind kind;
};
const FormatCase FORMATS[] = {
    {PF_L8, 1, Kind::BYTES},           {PF_A8, 1, Kind::BYTES},
    {PF_L16, 2, Kind::BYTES},          {PF_BYTE_LA16, 2, Kind::BYTES},
    {PF_BYTE_RGB24, 3, Kind::BYTES},   {PF_BYTE_BGR24, 3, Kind::BYTES},
    {PF_BYTE_RGBA32, 4, Kind::BYTES},  {PF_BYTE_BGRA32, 4, Kind::BYTES},
    {PF_FLOAT_R16, 2, Kind::HALVES},   {PF_FLOAT_RGB48, 6, Kind::HALVES},
    {PF_FLOAT_RGBA64, 8, Kind::HALVES}, {PF_FLOAT_R32, 4, Kind::FLOATS},
    {PF_FLOAT_RGB96, 12, Kind::FLOATS}, {PF_FLOAT_RGBA128, 16, Kind::FLOATS},
    {PF_SHORT_RGBA64, 8, Kind::BYTES},
};

std::vector<uint8_t> texels(const FormatCase& f, size_t count, std::mt19937& random)
{
    std::vector<uint8_t> out(count * size_t(f.texelBytes));
    if (f.kind == Kind::BYTES) {
        for (uint8_t& b : out)
            b = uint8_t(random());
    } else if (f.kind == Kind::HALVES) {
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            uint16_t h = uint16_t(random());
            if ((h & 0x7C00) == 0x7C00) // infinity or not a number: exponent 30
                h = uint16_t(h & ~0x0400);
            std::memcpy(&out[i], &h, 2);
        }
    } else {
        std::uniform_real_distribution<float> value(-1e6f, 1e6f);
        for (size_t i = 0; i + 3 < out.size(); i += 4) {
            const float v = value(random);
            std::memcpy(&out[i], &v, 4);
        }
    }
    return out;
}

} // namespace

// One window for all the cases (the suite's): the property runs inside the
// test with rc::check.
TEST_F(GLTextureGenerated, TexelsGivenAndReplacedReadBackUnchangedOracleTheBytesGiven)
{
    GLRenderDevice* device = window_->device();
    EXPECT_TRUE(rc::check("texels given and replaced read back unchanged", [device] {
        const FormatCase& f = FORMATS[*rc::gen::inRange<size_t>(0, sizeof FORMATS / sizeof FORMATS[0])];
        const int type = *rc::gen::element(int(TEX_1D), int(TEX_2D), int(TEX_3D), int(TEX_CUBE));
        TextureDesc desc;
        desc.type = type;
        desc.format = f.format;
        desc.width = *rc::gen::inRange(1, 34);
        desc.height = type == TEX_1D ? 1 : type == TEX_CUBE ? desc.width : *rc::gen::inRange(1, 34);
        desc.depth = type == TEX_3D ? *rc::gen::inRange(1, 10) : 1;
        desc.mipLevels = *rc::gen::element(0, -1);
        RC_TAG(type == TEX_1D ? "1D" : type == TEX_3D ? "3D" : type == TEX_CUBE ? "cube" : "2D");
        std::mt19937 random(*rc::gen::arbitrary<uint32_t>());

        const int faces = type == TEX_CUBE ? 6 : 1;
        const size_t faceTexels = size_t(desc.width) * size_t(desc.height) * size_t(desc.depth);
        const size_t faceBytes = faceTexels * size_t(f.texelBytes);
        const std::vector<uint8_t> first = texels(f, faceTexels * faces, random);
        desc.data = first.data();
        std::unique_ptr<GLTexture> texture(static_cast<GLTexture*>(device->createTexture(desc)));
        RC_ASSERT(texture->getName() != 0u);

        auto readsBack = [&](const std::vector<uint8_t>& image) {
            for (int face = 0; face < faces; ++face) {
                std::vector<uint8_t> read(faceBytes + 16, 0xA5);
                texture->readBack(read.data(), face);
                RC_ASSERT(std::memcmp(read.data(), image.data() + size_t(face) * faceBytes, faceBytes) == 0);
                RC_ASSERT(read[faceBytes] == 0xA5); // rows packed: nothing written past the image
            }
        };
        readsBack(first);

        const std::vector<uint8_t> second = texels(f, faceTexels * faces, random);
        LockedRegion region;
        region.data = second.data();
        texture->lock(0, 0, 0, 0, 0, 0, 0, 0, 0, &region);
        texture->unlock(&region);
        readsBack(second);
        RC_ASSERT(glGetError() == GLenum(GL_NO_ERROR));
    }));
}
