// The shader builder on the real device with the demo game's shader sources:
// every feature key the materials and the scene renderer ask for compiles
// through the Cg layer and draws, a few keys are checked by their pixels, and
// the user's shader cache serves a second process without compiling.
#include "render/ShaderBuilder.h"

#include "platform/cg/CgCompilerVersion.h"

#include "support/RenderTestSupport.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/GLArbShader.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/Shader.h"
#include "render/ShaderDesc.h"
#include "render/TextureDesc.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
const int SIZE = 64;

// Word 0 feature bits and light-configuration fields of a key.
const uint32_t ALPHA_BLENDED = 1u << 0, ALPHA_TESTED = 1u << 1, ALBEDO = 1u << 2, NORMAL = 1u << 3,
               PARALLAX = 1u << 4, GLOSS = 1u << 5, EMISSIVE = 1u << 6, REFLECTION_2D = 1u << 7,
               REFLECTION_CUBE = 1u << 8, REFRACTION = 1u << 9, DEPTH_BLEND = 1u << 10, VOLUME_FOG = 1u << 11,
               FOG = 1u << 12, AMBIENT = 1u << 13, DIFFUSE = 1u << 14, SPECULAR = 1u << 15, DEPTH_VIS = 1u << 16,
               PROJ_DEPTH_VIS = 1u << 17, SUBSEQUENT = 1u << 19;
const uint32_t LIT = AMBIENT | DIFFUSE | SPECULAR | ALBEDO;
const uint64_t LIGHT_MAP = 1ull << 0, SKINNING = 1ull << 3, VERTEX_COLOR = 1ull << 4, SHADOW_MAP = 1ull << 6;
uint64_t directional(uint64_t n) { return n << 34; }
uint64_t point(uint64_t n) { return n << 31; }
uint64_t spot(uint64_t n) { return n << 28; }
uint64_t projectivePoint(uint64_t n) { return n << 25; }
uint64_t projectiveSpot(uint64_t n) { return n << 22; }
uint64_t shadowSize(uint64_t log2) { return log2 << 37; }
uint64_t fogMode(uint64_t mode) { return mode << 41; }
uint64_t volumeFogMode(uint64_t mode) { return mode << 43; }

ShaderKey makeKey(uint32_t word0, uint64_t light)
{
    return ShaderKey(word0, 0, static_cast<uint32_t>(light), static_cast<uint32_t>(light >> 32));
}

struct KeyCase {
    const char* name;
    uint32_t word0;
    uint64_t light;
};

// What the material passes (ambient, lighting, subsequent lighting, depth
// and visualisation passes) and the scene's light configurations produce.
const KeyCase KEY_CASES[] = {
    {"unlit", AMBIENT, 0},
    {"textured", AMBIENT | ALBEDO, 0},
    {"vertexColour", AMBIENT, VERTEX_COLOR},
    {"texturedVertexColour", AMBIENT | ALBEDO, VERTEX_COLOR},
    {"oneDirectional", LIT, directional(1)},
    {"onePoint", LIT, point(1)},
    {"oneSpot", LIT, spot(1)},
    {"twoLights", LIT, directional(1) | point(1)},
    {"threeLights", LIT, directional(1) | point(1) | spot(1)},
    {"fourLights", LIT, directional(1) | point(2) | spot(1)},
    {"fourPointLights", LIT, point(4)},
    {"subsequentPass", DIFFUSE | SPECULAR | ALBEDO | SUBSEQUENT, point(1)},
    {"projectiveLights", LIT, projectivePoint(1) | projectiveSpot(1)},
    {"normalMap", LIT | NORMAL, directional(1)},
    {"parallaxMap", LIT | NORMAL | PARALLAX, directional(1) | point(1)},
    {"glossEmissive", LIT | GLOSS | EMISSIVE, directional(1)},
    {"shadow", LIT, directional(1) | SHADOW_MAP | shadowSize(10)},
    {"shadowNormalMap", LIT | NORMAL, directional(1) | point(1) | SHADOW_MAP | shadowSize(11)},
    {"linearFog", LIT | FOG, directional(1) | fogMode(1)},
    {"exponentialFog", LIT | FOG, directional(1) | fogMode(2)},
    {"squaredExponentialFog", LIT | FOG, directional(1) | fogMode(3)},
    {"volumeFog", LIT | FOG | VOLUME_FOG, directional(1) | fogMode(1) | volumeFogMode(1)},
    {"skinned", LIT, directional(1) | SKINNING},
    {"skinnedNormalMapFog", LIT | NORMAL | FOG, directional(1) | point(1) | SKINNING | fogMode(2)},
    {"alphaTested", LIT | ALPHA_TESTED, directional(1)},
    {"alphaBlended", LIT | ALPHA_BLENDED, directional(1)},
    {"lightMap", AMBIENT | ALBEDO, LIGHT_MAP},
    {"reflectionCube", LIT | NORMAL | REFLECTION_CUBE, directional(1)},
    {"reflection2D", LIT | REFLECTION_2D, directional(1)},
    {"refraction", LIT | NORMAL | REFRACTION, directional(1)},
    {"depthBlend", LIT | DEPTH_BLEND, directional(1)},
    {"depthVisualisation", DEPTH_VIS, 0},
    {"projectedDepthVisualisation", DEPTH_VIS | PROJ_DEPTH_VIS, 0},
    {"shadowCaster", ALPHA_TESTED | ALBEDO | DEPTH_VIS | PROJ_DEPTH_VIS, SKINNING},
};

// One vertex of the test quad: every attribute a key may read.
struct Vertex {
    float position[3];
    float blendWeights[4];
    float normal[3];
    float color[4];
    float blendIndices[4];
    float texcoord0[2];
    float texcoord1[2];
    float tangent[4];
};

// The real device, counting what it is asked to make: Cg compilations and
// stored assembly loads.
class CountingDevice : public SdlGLRenderDevice {
public:
    IShaderObject* createShader(const ShaderDesc& desc) override
    {
        if (desc.kind == ShaderDesc::KIND_CG_SOURCE)
            ++compiles;
        else if (desc.kind == ShaderDesc::KIND_ARB_ASSEMBLY)
            ++assemblyLoads;
        return SdlGLRenderDevice::createShader(desc);
    }
    // A compilation started ahead is taken here instead.
    IShaderObject* finishShader(uint64_t ticket, const ShaderDesc& desc) override
    {
        if (ticket != 0)
            ++compiles;
        return SdlGLRenderDevice::finishShader(ticket, desc);
    }
    int compiles = 0;
    int assemblyLoads = 0;
};

class ShaderBuilderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_.reset(new CountingDevice());
        ASSERT_TRUE(device_->init(false));
        window_ = device_->createRenderWindow(rendertest::windowedSettings(SIZE, SIZE));
        ASSERT_NE(nullptr, window_);
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        builder_.reset(new ShaderBuilder(device_.get(), profileFolder()));
        ASSERT_TRUE(makeGeometry());
        white_.reset(makeTexture(2, 2, {255, 255, 255, 255}));
        flatNormal_.reset(makeTexture(2, 2, {128, 128, 255, 255}));
        ASSERT_TRUE(white_ && flatNormal_);
    }
    void TearDown() override
    {
        if (!device_)
            return;
        for (int unit = 0; unit < 8; ++unit)
            device_->setTexture(unit, nullptr);
        builder_.reset();
        textures_.clear();
        white_.reset();
        flatNormal_.reset();
        buffer_.reset();
        declaration_.reset();
        FileSystem::getInstance().removeAllLoaders();
        delete window_; // the window goes before its device, as in the engine
        window_ = nullptr;
        device_.reset();
    }

    virtual std::string profileFolder() { return profile_.path(); }

    // A quad over the whole viewport at z 0 facing +z, its colours red at
    // the bottom and blue at the top, texture coordinates 0..1.
    bool makeGeometry()
    {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        std::vector<Vertex> vertices;
        for (int i : order) {
            float x = corners[i][0], y = corners[i][1];
            float u = (x + 1) / 2, v = (y + 1) / 2;
            Vertex vertex = {{x, y, 0},
                             {1, 0, 0, 0},
                             {0, 0, 1},
                             {1 - v, 0, v, 1},
                             {0, 1, 2, 3},
                             {u, v},
                             {u, v},
                             {1, 0, 0, 1}};
            vertices.push_back(vertex);
        }
        VertexBufferDesc bufferDesc;
        bufferDesc.data = vertices.data();
        bufferDesc.size = static_cast<unsigned>(vertices.size() * sizeof(Vertex));
        buffer_.reset(device_->createVertexBuffer(bufferDesc));
        VertexDeclarationDesc declarationDesc;
        declarationDesc.position.type = VET_FLOAT3;
        declarationDesc.blendWeights.type = VET_FLOAT4;
        declarationDesc.normal.type = VET_FLOAT3;
        declarationDesc.color.type = VET_FLOAT4;
        declarationDesc.blendIndices.type = VET_FLOAT4;
        declarationDesc.texCoord[0].type = VET_FLOAT2;
        declarationDesc.texCoord[1].type = VET_FLOAT2;
        declarationDesc.tangent.type = VET_FLOAT4;
        declaration_.reset(device_->createVertexDeclaration(declarationDesc));
        return buffer_ && declaration_ && declaration_->getStride(0) == static_cast<int>(sizeof(Vertex));
    }

    // An RGBA texture, rows from the bottom; one colour repeated, or one
    // colour for each texel.
    ITextureObject* makeTexture(int width, int height, const std::vector<uint8_t>& rgba)
    {
        std::vector<uint8_t> texels;
        for (int i = 0; i < width * height; ++i)
            for (int c = 0; c < 4; ++c)
                texels.push_back(rgba.size() == 4 ? rgba[c] : rgba[i * 4 + c]);
        TextureDesc desc;
        desc.data = texels.data();
        desc.width = width;
        desc.height = height;
        desc.format = PF_BYTE_RGBA32;
        desc.mipLevels = 0;
        desc.minFilter = FILTER_POINT;
        desc.magFilter = FILTER_POINT;
        desc.mipFilter = FILTER_NONE;
        desc.wrapS = WRAP_CLAMP_TO_EDGE;
        desc.wrapT = WRAP_CLAMP_TO_EDGE;
        return device_->createTexture(desc);
    }

    bool getPair(const ShaderKey& key, Shader*& vertex, Shader*& fragment)
    {
        builder_->getShaders(key, nullptr, nullptr, vertex, fragment);
        return vertex && fragment;
    }

    static bool loaded(const Shader* shader)
    {
        const GLArbShader* program = shader ? dynamic_cast<const GLArbShader*>(shader->getProgram()) : nullptr;
        return program && program->isValid();
    }

public:
    // Sets a parameter of both bound programs; a name a program lacks is
    // passed over.
    void setVector(const char* name, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        device_->setShaderParameterByName(false, name, v);
        device_->setShaderParameterByName(true, name, v);
    }
    void setMatrix(const char* name, const Matrix4& m)
    {
        device_->setShaderMatrixByName(false, name, m);
        device_->setShaderMatrixByName(true, name, m);
    }

protected:
    // The scene the pixel checks reason about: the quad at the origin seen
    // from (0, 0, 2) with identity transforms, no ambient light, one white
    // light of diffuse 0.5 in every slot, no specular, full opacity, and
    // white maps (a flat normal map). Tests change what they probe after it.
    void setDefaultParameters()
    {
        Matrix4 identity;
        for (const char* name : {"In.modelMatrix", "In.modelViewMatrix", "In.modelViewProjMatrix", "In.viewMatrix",
                                 "In.invViewMatrix", "In.projMatrix", "In.viewProjMatrix"})
            setMatrix(name, identity);
        setVector("In.cameraPosition", 0, 0, 2, 1);
        setVector("In.modelCameraPosition", 0, 0, 2, 1);
        setVector("In.lights.ambientColor", 0, 0, 0, 1);
        setVector("In.mat.cosPower_EmissiveCoeff_ScaleBias", 16, 0, 0, 0);
        setVector("In.mat.depthBias_Opacity", 0, 1, 0, 0);
        setVector("In.mat.reflectionRefractionCoeffScale", 0, 0, 0, 0);
        setVector("In.fogStartOrDensityAndEnd", 0, 4, 0, 0);
        setVector("In.fogColor", 0, 0, 1, 1);
        setVector("In.volumeFogStartOrDensityAndEndAndYPlane", 0, 0, -10, 0);
        setVector("In.volumeFogColor", 0, 0, 1, 1);
        setVector("In.lights.shadowDepthBias", 0, 0, 0, 0);
        char name[96];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof name, "In.lights.diffuseColors[%d]", i);
            setVector(name, 0.5f, 0.5f, 0.5f, 1);
            std::snprintf(name, sizeof name, "In.lights.specularColors[%d]", i);
            setVector(name, 0, 0, 0, 1);
            std::snprintf(name, sizeof name, "In.lights.dirLightDirections[%d]", i);
            setVector(name, 0, 0, -1, 0);
            // In front of the quad, out of range nowhere near it.
            for (const char* family : {"pointLightPositions", "spotLightPositions", "projectivePointLightPositions",
                                       "projectiveSpotLightPositions"}) {
                std::snprintf(name, sizeof name, "In.lights.%s[%d]", family, i);
                setVector(name, 0, 0, 1, 0);
            }
            std::snprintf(name, sizeof name, "In.lights.spotLightDirections[%d]", i);
            setVector(name, 0, 0, -1, 0);
            std::snprintf(name, sizeof name, "In.lights.spotLightConeParams[%d]", i);
            setVector(name, 0.5f, 2, 0, 0);
            for (const char* family :
                 {"dirLightMvps", "pointLightMvps", "spotLightMvps", "projectivePointLightMvps",
                  "projectiveSpotLightMvps"}) {
                std::snprintf(name, sizeof name, "In.lights.%s[%d]", family, i);
                setMatrix(name, identity);
            }
        }
        // Every bone the identity: three rows of a 3x4 matrix each.
        for (int bone = 0; bone < 40; ++bone)
            for (int row = 0; row < 3; ++row) {
                std::snprintf(name, sizeof name, "In.skinning.boneMatrices[%d]", bone * 3 + row);
                setVector(name, row == 0, row == 1, row == 2, 0);
            }
        for (int unit = 0; unit < 8; ++unit)
            device_->setTexture(unit, white_.get());
    }

    // Binds the pair, sets the default scene, lets the caller change it,
    // draws the quad over a green background and reads it back.
    template <typename Adjust>
    void draw(Shader* vertex, Shader* fragment, Adjust adjust)
    {
        const float green[4] = {0, 1, 0, 1};
        device_->setViewport(0, 0, SIZE, SIZE);
        device_->clear(CLEAR_COLOR | CLEAR_DEPTH, green, 1.0f, 0);
        device_->disableDepthTest();
        device_->setCullMode(CULL_NONE);
        device_->setVertexShader(vertex->getProgram());
        device_->setFragmentShader(fragment->getProgram());
        setDefaultParameters();
        adjust();
        device_->setVertexStream(buffer_.get());
        device_->setIndexBuffer(nullptr);
        device_->setVertexDeclaration(declaration_.get());
        device_->drawPrimitives(6, 0, PRIM_TRIANGLE_LIST, 0, 6);
        device_->unsetVertexDeclaration();
        device_->unsetVertexShader();
        device_->unsetFragmentShader();
        device_->flush();
    }
    void draw(Shader* vertex, Shader* fragment)
    {
        draw(vertex, fragment, [] {});
    }

    static int glErrors()
    {
        int count = 0;
        while (glGetError() != GL_NO_ERROR && count < 16)
            ++count;
        return count;
    }

    std::unique_ptr<CountingDevice> device_;
    IRenderWindow* window_ = nullptr;
    TempDir profile_;
    std::unique_ptr<ShaderBuilder> builder_;
    std::unique_ptr<IVertexBuffer> buffer_;
    std::unique_ptr<IVertexDeclaration> declaration_;
    std::unique_ptr<ITextureObject> white_;
    std::unique_ptr<ITextureObject> flatNormal_;
    std::vector<std::unique_ptr<ITextureObject>> textures_;
};

TEST_F(ShaderBuilderDeviceTest, EveryKeyCompilesLoadsAndDraws)
{
    for (const KeyCase& c : KEY_CASES) {
        SCOPED_TRACE(c.name);
        RecordingLogSink sink;
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        ASSERT_TRUE(getPair(makeKey(c.word0, c.light), vertex, fragment)) << sink.text();
        EXPECT_TRUE(loaded(vertex)) << sink.text();
        EXPECT_TRUE(loaded(fragment)) << sink.text();
        EXPECT_EQ("", sink.text());
        glErrors();
        draw(vertex, fragment);
        EXPECT_EQ(0, glErrors());
        Rgb centre = pixelAt(SIZE / 2, SIZE / 2);
        EXPECT_FALSE(centre[0] == 0 && centre[1] == 255 && centre[2] == 0) << "nothing drawn";
    }
}

const KeyCase& keyCase(const std::string& name)
{
    for (const KeyCase& c : KEY_CASES)
        if (name == c.name)
            return c;
    ADD_FAILURE() << "no key case " << name;
    return KEY_CASES[0];
}

ShaderKey keyOf(const std::string& name)
{
    const KeyCase& c = keyCase(name);
    return makeKey(c.word0, c.light);
}

// Clip-space x of the centre of pixel column (or row) n.
float clipOf(int n) { return (n + 0.5f) * 2.0f / SIZE - 1.0f; }

TEST_F(ShaderBuilderDeviceTest, TexturedQuadShowsItsTexture)
{
    // Rows from the bottom: red, blue / yellow, white.
    textures_.emplace_back(makeTexture(2, 2, {255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255}));
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("textured"), vertex, fragment));
    EXPECT_TRUE(fragment->usesSampler(0));
    draw(vertex, fragment, [&] {
        setVector("In.lights.ambientColor", 1, 1, 1, 1);
        device_->setTexture(0, textures_.back().get());
    });
    EXPECT_RGB_NEAR(pixelAt(16, 16), 255, 0, 0, 2);
    EXPECT_RGB_NEAR(pixelAt(48, 16), 0, 0, 255, 2);
    EXPECT_RGB_NEAR(pixelAt(16, 48), 255, 255, 0, 2);
    EXPECT_RGB_NEAR(pixelAt(48, 48), 255, 255, 255, 2);
    // Half the ambient light gives half the colour.
    draw(vertex, fragment, [&] {
        setVector("In.lights.ambientColor", 0.5f, 0.5f, 0.5f, 1);
        device_->setTexture(0, textures_.back().get());
    });
    EXPECT_RGB_NEAR(pixelAt(48, 48), 128, 128, 128, 2);
}

TEST_F(ShaderBuilderDeviceTest, VertexColourIsInterpolated)
{
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("vertexColour"), vertex, fragment));
    draw(vertex, fragment, [&] { setVector("In.lights.ambientColor", 1, 1, 1, 1); });
    for (int y : {0, 16, 32, 63}) {
        float v = (clipOf(y) + 1) / 2;
        SCOPED_TRACE(y);
        EXPECT_RGB_NEAR(pixelAt(32, y), 255 * (1 - v), 0, 255 * v, 2);
    }
}

// Slot k of the light slots has its own diffuse colour, so the sum shows
// which slots a program reads; every light faces the quad head on.
TEST_F(ShaderBuilderDeviceTest, LightSlotsAddUp)
{
    struct LightCase {
        const char* key;
        Rgb expected;
        void (*adjust)(ShaderBuilderDeviceTest&);
    };
    auto none = [](ShaderBuilderDeviceTest&) {};
    const LightCase cases[] = {
        {"oneDirectional", {102, 0, 0}, none},
        {"onePoint", {102, 0, 0}, none},
        {"oneSpot", {102, 0, 0}, none},
        {"twoLights", {102, 102, 0}, none},
        {"threeLights", {102, 102, 102}, none},
        {"fourLights", {153, 153, 153}, none},
        {"fourPointLights", {153, 153, 153}, none},
        {"projectiveLights", {102, 102, 0}, none},
        // A projective spot light whose projection misses the quad adds nothing.
        {"projectiveLights", {102, 0, 0},
         [](ShaderBuilderDeviceTest& t) {
             Matrix4 shifted;
             shifted[12] = 3;
             t.setMatrix("In.lights.projectiveSpotLightMvps[0]", shifted);
         }},
        // A directional light from behind the quad adds nothing.
        {"twoLights", {0, 102, 0},
         [](ShaderBuilderDeviceTest& t) { t.setVector("In.lights.dirLightDirections[0]", 0, 0, 1, 0); }},
        // A point light whose range ends before the quad adds nothing.
        {"twoLights", {102, 0, 0},
         [](ShaderBuilderDeviceTest& t) { t.setVector("In.lights.pointLightPositions[0]", 0, 0, 1, 2); }},
        // A spot light that points away adds nothing.
        {"threeLights", {102, 102, 0},
         [](ShaderBuilderDeviceTest& t) { t.setVector("In.lights.spotLightDirections[0]", 0, 0, 1, 0); }},
        // The half vector of a head-on light and viewer is the normal.
        {"oneDirectional", {102, 0, 128},
         [](ShaderBuilderDeviceTest& t) { t.setVector("In.lights.specularColors[0]", 0, 0, 0.5f, 1); }},
        // With ambient light.
        {"oneDirectional", {153, 51, 51},
         [](ShaderBuilderDeviceTest& t) { t.setVector("In.lights.ambientColor", 0.2f, 0.2f, 0.2f, 1); }},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.key);
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        ASSERT_TRUE(getPair(keyOf(c.key), vertex, fragment));
        draw(vertex, fragment, [&] {
            setVector("In.lights.diffuseColors[0]", 0.4f, 0, 0, 1);
            setVector("In.lights.diffuseColors[1]", 0, 0.4f, 0, 1);
            setVector("In.lights.diffuseColors[2]", 0, 0, 0.4f, 1);
            setVector("In.lights.diffuseColors[3]", 0.2f, 0.2f, 0.2f, 1);
            c.adjust(*this);
        });
        EXPECT_RGB_NEAR(pixelAt(32, 32), c.expected[0], c.expected[1], c.expected[2], 3);
    }
}

// The normal map turns the normal towards the vertex tangent (+x), lit by a
// light from +x that misses the flat quad.
TEST_F(ShaderBuilderDeviceTest, NormalMapTurnsTheNormalAlongTheTangent)
{
    textures_.emplace_back(makeTexture(2, 2, {255, 128, 128, 255}));
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("normalMap"), vertex, fragment));
    EXPECT_TRUE(fragment->usesSampler(1));
    for (bool tilted : {false, true}) {
        draw(vertex, fragment, [&] {
            setVector("In.lights.dirLightDirections[0]", -1, 0, 0, 0);
            device_->setTexture(1, tilted ? textures_.back().get() : flatNormal_.get());
        });
        if (tilted)
            EXPECT_RGB_NEAR(pixelAt(32, 32), 128, 128, 128, 3);
        else
            EXPECT_RGB_NEAR(pixelAt(32, 32), 0, 0, 0, 3);
    }
}

TEST_F(ShaderBuilderDeviceTest, ShadowMapDarkensTheFirstDirectionalLight)
{
    textures_.emplace_back(makeTexture(2, 2, {0, 0, 0, 255}));
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("shadow"), vertex, fragment));
    EXPECT_TRUE(fragment->usesSampler(7));
    EXPECT_NE(Shader::NO_INDEX, fragment->getShadowDepthBiasIndex());
    // The receiver sits at depth 0.5 behind a caster at depth 0, or in front
    // of the far plane (depth 1).
    for (bool shadowed : {false, true}) {
        draw(vertex, fragment, [&] {
            setVector("In.lights.shadowDepthBias", -0.5f, 0, 0, 0);
            device_->setTexture(1, shadowed ? textures_.back().get() : white_.get());
        });
        if (shadowed)
            EXPECT_RGB_NEAR(pixelAt(32, 32), 0, 0, 0, 3);
        else
            EXPECT_RGB_NEAR(pixelAt(32, 32), 128, 128, 128, 3);
    }
}

// Fog is computed per vertex: every corner of the quad lies sqrt(6) from the
// camera, so the whole quad gets that factor. The fog colour is blue.
TEST_F(ShaderBuilderDeviceTest, FogModesBlendTowardsTheFogColour)
{
    struct FogCase {
        const char* key;
        float fog[2];
        float visible; // the share of the lit colour that is left
    };
    const float d = std::sqrt(6.0f);
    const FogCase cases[] = {
        {"linearFog", {0, 4}, (4 - d) / 4},
        {"linearFog", {1, 3}, (3 - d) / 2},
        {"linearFog", {0, 2}, 0},
        {"exponentialFog", {0.5f, 0}, std::exp(-0.5f * d)},
        {"squaredExponentialFog", {0.5f, 0}, std::exp(-0.25f * d * d)},
        {"squaredExponentialFog", {0.25f, 0}, std::exp(-0.0625f * d * d)},
    };
    for (const FogCase& c : cases) {
        SCOPED_TRACE(c.key);
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        ASSERT_TRUE(getPair(keyOf(c.key), vertex, fragment));
        draw(vertex, fragment, [&] { setVector("In.fogStartOrDensityAndEnd", c.fog[0], c.fog[1], 0, 0); });
        EXPECT_RGB_NEAR(pixelAt(32, 32), 128 * c.visible, 128 * c.visible, 255 * (1 - c.visible) + 128 * c.visible, 3);
    }
}

TEST_F(ShaderBuilderDeviceTest, SkinningMovesTheVerticesByTheirBones)
{
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("skinned"), vertex, fragment));
    // Every vertex hangs fully on bone 0, which moves it by +1 in x.
    draw(vertex, fragment, [&] { setVector("In.skinning.boneMatrices[0]", 1, 0, 0, 1); });
    EXPECT_RGB_NEAR(pixelAt(16, 32), 0, 255, 0, 2);
    EXPECT_RGB_NEAR(pixelAt(48, 32), 128, 128, 128, 3);
    // A bone the vertices do not hang on changes nothing.
    draw(vertex, fragment, [&] { setVector("In.skinning.boneMatrices[3]", 1, 0, 0, 1); });
    EXPECT_RGB_NEAR(pixelAt(16, 32), 128, 128, 128, 3);
}

TEST_F(ShaderBuilderDeviceTest, AlphaTestDiscardsTransparentTexels)
{
    // Left column opaque, right column transparent.
    textures_.emplace_back(makeTexture(2, 2, {255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 0}));
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("alphaTested"), vertex, fragment));
    draw(vertex, fragment, [&] { device_->setTexture(0, textures_.back().get()); });
    EXPECT_RGB_NEAR(pixelAt(16, 32), 128, 128, 128, 3);
    EXPECT_RGB_NEAR(pixelAt(48, 32), 0, 255, 0, 2);
}

TEST_F(ShaderBuilderDeviceTest, DepthVisualisationWritesTheDistance)
{
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(keyOf("depthVisualisation"), vertex, fragment));
    draw(vertex, fragment, [&] { setVector("In.cameraPosition", 0, 0, 0.5f, 1); });
    EXPECT_RGB_NEAR(pixelAt(32, 32), 128, 0, 0, 3);
}

// ---------------------------------------------------------------------------
// The user's shader cache across processes

// Keys the cache tests store and load; the first is checked by pixels.
const char* const CACHED_KEYS[] = {"textured", "fourLights", "skinnedNormalMapFog"};
const char* const PROFILE_VARIABLE = "ORV_SHADER_CACHE_PROFILE";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A compile error in a custom shader's code: the log names the custom
// shader's file and the report, and the listing's line is the report's
// line of the statement that is wrong.
TEST_F(ShaderBuilderDeviceTest, ACustomShadersCompileErrorNamesTheReportsLine)
{
    DefineSet code;
    code.sourceName = "materials/broken.xml";
    code.snippets.push_back({"vertexFunctions", "float4 brokenHelper(float4 p)\n{\n    return p * missingFactor;\n}\n"});
    const int set = builder_->addCustomDefineSet(code);
    ShaderKey key(ShaderKey::packIndices(set, 0), 0, 0, 0);
    RecordingLogSink sink;
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    EXPECT_EQ(nullptr, v);
    const std::string log = sink.text();
    const std::string report = builder_->getUserCacheFolder() + "error_vs_" + std::to_string(key.words[0]) + "_0_"
                               + std::to_string(set) + ".txt";
    EXPECT_NE(std::string::npos, log.find("materials/broken.xml, shader ")) << log;
    EXPECT_NE(std::string::npos, log.find("(preprocessed source in " + report + ")")) << log;
    const std::string listing = "Listing: (";
    const size_t at = log.find(listing);
    ASSERT_NE(std::string::npos, at) << log;
    const int line = std::atoi(log.c_str() + at + listing.size());
    EXPECT_NE(std::string::npos, log.find(") : error: undefined variable 'missingFactor'\n", at)) << log;
    std::ifstream in(report, std::ios::binary);
    ASSERT_TRUE(in.good()) << report;
    std::string text;
    for (int k = 0; k < line && std::getline(in, text); ++k) {
    }
    EXPECT_NE(std::string::npos, text.find("return p * missingFactor;")) << "line " << line << " of " << report;
}

class ShaderBuilderCacheDeviceTest : public ShaderBuilderDeviceTest {
protected:
    std::string profileFolder() override
    {
        const char* given = std::getenv(PROFILE_VARIABLE);
        return given && *given ? std::string(given) : profile_.path();
    }
    std::string cachePath(const ShaderKey& key, const char* suffix)
    {
        std::string source;
        int counts[5];
        EXPECT_TRUE(builder_->buildProgramSource(key, source, counts));
        return builder_->getUserCacheFolder() + builder_->cacheName(source) + suffix;
    }
    // The textured quad drawn with its texture's four colours.
    void expectTexturedQuad(Shader* vertex, Shader* fragment)
    {
        if (textures_.empty())
            textures_.emplace_back(makeTexture(2, 2, {255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255}));
        draw(vertex, fragment, [&] {
            setVector("In.lights.ambientColor", 1, 1, 1, 1);
            device_->setTexture(0, textures_.back().get());
        });
        EXPECT_RGB_NEAR(pixelAt(16, 16), 255, 0, 0, 2);
        EXPECT_RGB_NEAR(pixelAt(48, 16), 0, 0, 255, 2);
        EXPECT_RGB_NEAR(pixelAt(16, 48), 255, 255, 0, 2);
    }
};

// Runs this binary again with only the given (disabled) test and the profile
// folder in the environment; its output and exit code come back.
int runChild(const std::string& test, const std::string& profile, std::string& output)
{
    // The child draws on this process's display and writes no report file
    // of its own over this one's.
    std::string command = "env -u GTEST_OUTPUT " + std::string(PROFILE_VARIABLE) + "='" + profile +
                          "' ORV_TEST_DISPLAY='" +
                          (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") +
                          "' /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests" +
                          " --gtest_filter='" + test + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ShaderBuilderCacheDeviceTest, ASecondProcessLoadsThePairsWithoutCompiling)
{
    std::vector<std::string> files;
    for (const char* name : CACHED_KEYS) {
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        ASSERT_TRUE(getPair(keyOf(name), vertex, fragment)) << name;
        files.push_back(cachePath(keyOf(name), "_vs.xml"));
        files.push_back(cachePath(keyOf(name), "_fs.xml"));
    }
    EXPECT_EQ(6, device_->compiles);
    EXPECT_EQ(0, device_->assemblyLoads);
    std::vector<std::string> contents;
    for (const std::string& file : files) {
        contents.push_back(readAll(file));
        EXPECT_NE(std::string::npos, contents.back().find("<ShaderCode type=\"asm\">")) << file;
    }

    std::string output;
    int status =
        runChild("ShaderBuilderCacheDeviceTest.DISABLED_LoadsTheUsersCacheInAChildProcess", profileFolder(), output);
    EXPECT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test.")) << output;
    size_t evidence = output.find("child: ");
    ASSERT_NE(std::string::npos, evidence) << output;
    EXPECT_EQ("child: 3 pairs, 0 compiled, 6 loaded from the user cache, no program text kept",
              output.substr(evidence, output.find('\n', evidence) - evidence));
    std::printf("%s\n", output.substr(evidence, output.find('\n', evidence) - evidence).c_str());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(contents[i], readAll(files[i])) << files[i] << " was written again";
}

// Run only by the test above, in a process of its own.
TEST_F(ShaderBuilderCacheDeviceTest, DISABLED_LoadsTheUsersCacheInAChildProcess)
{
    ASSERT_NE(nullptr, std::getenv(PROFILE_VARIABLE)) << "run by ASecondProcessLoadsThePairsWithoutCompiling";
    std::vector<Shader*> pairs;
    for (const char* name : CACHED_KEYS) {
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        ASSERT_TRUE(getPair(keyOf(name), vertex, fragment)) << name;
        EXPECT_TRUE(loaded(vertex) && loaded(fragment)) << name;
        pairs.push_back(vertex);
        pairs.push_back(fragment);
    }
    EXPECT_EQ(0, device_->compiles);
    EXPECT_EQ(6, device_->assemblyLoads);
    EXPECT_STREQ("", device_->getLastProgramString()) << "the Cg compiler was never asked";
    expectTexturedQuad(pairs[0], pairs[1]);
    // The loaded tables bind like compiled ones: four light slots.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_NE(nullptr, pairs[3]->getLight(slot)) << slot;
    std::printf("child: %d pairs, %d compiled, %d loaded from the user cache, %s\n", int(pairs.size() / 2),
                device_->compiles, device_->assemblyLoads,
                *device_->getLastProgramString() ? "program text kept" : "no program text kept");
}

TEST_F(ShaderBuilderCacheDeviceTest, CorruptUserCacheFileIsRebuilt)
{
    const ShaderKey key = keyOf("textured");
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(key, vertex, fragment));
    const std::string path = cachePath(key, "_fs.xml");
    const std::string good = readAll(path);
    // A write cut short half-way through the file.
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2); }

    builder_.reset(new ShaderBuilder(device_.get(), profileFolder()));
    device_->compiles = device_->assemblyLoads = 0;
    {
        RecordingLogSink sink;
        ASSERT_TRUE(getPair(key, vertex, fragment)) << sink.text();
        EXPECT_TRUE(sink.contains("Error: Failed to load '" + path + "'\n")) << sink.text();
    }
    EXPECT_EQ(1, device_->compiles) << "only the broken fragment program is compiled";
    EXPECT_EQ(1, device_->assemblyLoads);
    EXPECT_EQ(good, readAll(path));
    expectTexturedQuad(vertex, fragment);

    builder_.reset(new ShaderBuilder(device_.get(), profileFolder()));
    device_->compiles = device_->assemblyLoads = 0;
    ASSERT_TRUE(getPair(key, vertex, fragment));
    EXPECT_EQ(0, device_->compiles);
    EXPECT_EQ(2, device_->assemblyLoads);
}

// Well-formed cache files that must not be used as they are: one whose
// program the driver refuses, one another compiler version wrote. Each is
// compiled again, its file rewritten, and the next run loads it.
TEST_F(ShaderBuilderCacheDeviceTest, RefusedAndStaleCacheFilesAreCompiledAgainAndRewritten)
{
    struct Case {
        const char* what;
        std::string compiler;
        const char* program;
        const char* message;
    };
    const Case cases[] = {
        {"driver refuses the program", CgCompilerVersion::get(), "!!ARBfp1.0\nFOO result.color;\nEND\n",
         "Warning: the driver refuses the program of '"},
        {"another compiler version", "cg-0000000000000000", nullptr,
         "' was written by another shader compiler version, compiling it again\n"},
    };
    const ShaderKey key = keyOf("textured");
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    ASSERT_TRUE(getPair(key, vertex, fragment));
    const std::string path = cachePath(key, "_fs.xml");
    const std::string good = readAll(path);
    const std::string version = std::string("compiler=\"") + CgCompilerVersion::get() + "\"";
    ASSERT_NE(std::string::npos, good.find(version)) << good;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string planted = good;
        planted.replace(planted.find(version), version.size(), "compiler=\"" + c.compiler + "\"");
        if (c.program) {
            const size_t begin = planted.find("<![CDATA[") + 9;
            planted.replace(begin, planted.find("]]>") - begin, c.program);
        }
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << planted; }

        builder_.reset(new ShaderBuilder(device_.get(), profileFolder()));
        device_->compiles = device_->assemblyLoads = 0;
        {
            RecordingLogSink sink;
            ASSERT_TRUE(getPair(key, vertex, fragment)) << sink.text();
            EXPECT_TRUE(sink.contains(c.message)) << sink.text();
            EXPECT_FALSE(sink.contains("Error: Failed to load")) << sink.text();
        }
        EXPECT_EQ(1, device_->compiles) << "the fragment program is compiled again";
        EXPECT_EQ(good, readAll(path)) << "and its file rewritten";
        expectTexturedQuad(vertex, fragment);

        // The next run loads both programs.
        builder_.reset(new ShaderBuilder(device_.get(), profileFolder()));
        device_->compiles = device_->assemblyLoads = 0;
        ASSERT_TRUE(getPair(key, vertex, fragment));
        EXPECT_EQ(0, device_->compiles);
        EXPECT_EQ(2, device_->assemblyLoads);
    }
}

} // namespace
