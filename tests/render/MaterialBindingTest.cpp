// Material binding on a recording device: parameter blocks, texture units in
// their fixed order, global, per-object, light and custom parameters, and
// the units given back by unbind.
#include "render/Material.h"

#include "MaterialFixture.h"

#include "render/CustomShader.h"
#include "render/IMaterialObject.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialDesc.h"

#include <cmath>

using materialtest::DeviceCall;
using materialtest::RecordingParameters;

namespace {

// Runs a material's bind, setParameters and unbind on a recording device and checks what reached
// it: the calls in their order, the texture on each unit and the values in each parameter block. A
// test first makes a shader pair whose lists give each parameter a slot number, then gets a
// material from the manager and binds it, and only then sets what belongs to one object or its
// lights. State and context are shared by these steps, so a test changes them between calls to
// change the outcome. The object type here holds custom parameter values by name, which take the
// place of the material's own.
class TestObject : public IMaterialObject {
public:
    const float* getShaderParameter(const std::string& name) const override
    {
        auto found = parameters.find(name);
        // Null means that the object has no value of its own. Otherwise the pointer leads into the
        // stored vector and holds only until that entry is changed or removed.
        return found == parameters.end() ? nullptr : found->second.data();
    }
    std::map<std::string, std::vector<float>> parameters;
};

std::vector<float> v4(float x, float y, float z, float w)
{
    return std::vector<float>{x, y, z, w};
}

// context_ points at state_ and at the shaders held here, so a test can change them in place and
// the next call sees it. Lights are the exception: they are locals of a test, and context_ must
// not be used once that test's body has ended.
class MaterialBindingTest : public MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        state_.device = &device_;
        context_.state = &state_;
    }
    void TearDown() override
    {
        // Materials go back first, while the manager and the shaders they were bound with still
        // exist. The shaders follow, and the base fixture closes down last.
        for (Material* m : materials_)
            manager_->releaseMaterial(m);
        materials_.clear();
        vs_.reset();
        fs_.reset();
        MaterialFixture::TearDown();
    }
    Material* material(const MaterialDesc& desc)
    {
        Material* m = manager_->getMaterial(desc);
        // Each call is noted, also when the manager hands out the same material again, so every
        // get is matched by one release.
        materials_.push_back(m);
        return m;
    }
    void useShaders(const fakedevice::NameList& vertexParameters, const fakedevice::NameList& fragmentParameters,
                    const std::vector<std::string>& samplers, const std::vector<std::string>* textureNames = nullptr,
                    const Shader::ParameterMap* parameterMap = nullptr, const int lightCounts[5] = nullptr)
    {
        // Assigning destroys the previous pair, so context_ is pointed at the new one right away.
        // The number beside a parameter name is the slot under which its values are recorded.
        // Samplers and texture names go to the fragment shader only; the parameter map and the
        // light counts go to both.
        vs_ = device_.makeShader(true, vertexParameters, {}, nullptr, parameterMap, lightCounts);
        fs_ = device_.makeShader(false, fragmentParameters, samplers, textureNames, parameterMap, lightCounts);
        context_.vertexShader = vs_.get();
        context_.fragmentShader = fs_.get();
    }
    // The cast is unchecked: it holds for blocks made by device_, and for no others.
    RecordingParameters* block(IShaderParameters* p) { return static_cast<RecordingParameters*>(p); }

    MaterialRenderState state_;
    MaterialBindContext context_;
    std::unique_ptr<Shader> vs_, fs_;
    std::vector<Material*> materials_;
};

TEST_F(MaterialBindingTest, ParameterBlocksAreMadeOncePerShaderPair)
{
    useShaders({{"In.cameraPosition", 0}}, {{"In.mat.depthBias_Opacity", 1}}, {});
    Material* m = material(MaterialDesc());
    // Taken after the material was made, so that only blocks made by the binds are counted. Two
    // binds with the same pair must add one block per shader, two in all and not four.
    int before = device_.blocksMade;
    ASSERT_TRUE(m->bind(context_, true));
    ASSERT_TRUE(m->bind(context_, true));
    EXPECT_EQ(before + 2, device_.blocksMade);

    std::unique_ptr<Shader> otherFs = device_.makeShader(false, {}, {});
    before = device_.blocksMade;
    context_.fragmentShader = otherFs.get();
    ASSERT_TRUE(m->bind(context_, false));
    EXPECT_EQ(before + 1, device_.blocksMade) << "only the changed shader's block is rebuilt";
    // otherFs dies with this test body, before TearDown releases the material. Binding fs_ again
    // means that the material was last bound with a shader that is still alive.
    context_.fragmentShader = fs_.get();
    ASSERT_TRUE(m->bind(context_, false));
}

TEST_F(MaterialBindingTest, MissingProgramBindsNothing)
{
    useShaders({}, {}, {"In.samplers.baseMap"});
    Shader empty{ShaderKey()};
    context_.vertexShader = &empty;
    Material* m = material(MaterialDesc());
    EXPECT_FALSE(m->bind(context_, true));
    TestObject object;
    // This follows a bind that failed. It must not reach the device either, which the empty call
    // list at the end shows for all three calls together.
    m->setParameters(&object, context_);
    context_.vertexShader = nullptr;
    EXPECT_FALSE(m->bind(context_, true));
    EXPECT_TRUE(device_.calls.empty());
}

TEST_F(MaterialBindingTest, GlobalParametersAndApplyOrder)
{
    useShaders({{"In.cameraPosition", 3}, {"In.time", 4}, {"In.viewMatrix", 5}},
               {{"In.mat.cosPower_EmissiveCoeff_ScaleBias", 0}, {"In.mat.depthBias_Opacity", 1},
                {"In.mat.reflectionRefractionCoeffScale", 2}, {"In.fogColor", 6},
                {"In.volumeFogStartOrDensityAndEndAndYPlane", 7}, {"In.depthBlendMapRenderingInfo", 8}},
               {});
    state_.cameraPosition = Vector3(1, 2, 3);
    // The value tells where it came from: 32 is row 3, component 2. The checks below thus show
    // that slot 6 takes row 3, slot 7 row 0 and slot 8 row 4.
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            state_.fogParameters[i][c] = 10.0f * i + c;
    MaterialDesc desc;
    desc.cosPower = 8.0f;
    desc.emissiveCoeff = 0.5f;
    desc.bumpDepth = 0.25f;
    desc.depthBias = 0.01f;
    desc.opacity = 0.75f;
    desc.refractiveIndex = 3.0f;
    desc.refractionCoeff = 2.0f;
    Material* m = material(desc);
    ASSERT_TRUE(m->bind(context_, true));

    ASSERT_EQ(2u, device_.calls.size());
    // The vertex block is applied before the fragment block. Other tests rely on this when they
    // take the last call as the fragment one.
    EXPECT_EQ(DeviceCall::APPLY, device_.calls[0].op);
    EXPECT_FALSE(device_.calls[0].fragment);
    EXPECT_EQ(DeviceCall::APPLY, device_.calls[1].op);
    EXPECT_TRUE(device_.calls[1].fragment);
    RecordingParameters* vb = block(device_.calls[0].block);
    RecordingParameters* fb = block(device_.calls[1].block);
    EXPECT_EQ(v4(1, 2, 3, 1), vb->values[3]);
    ASSERT_EQ(1u, vb->values.count(4));
    // The time itself cannot be known here, so only the relation is checked: the second component
    // is the first divided by 1000.
    EXPECT_NEAR(vb->values[4][0] * 0.001f, vb->values[4][1], 1e-3f);
    EXPECT_EQ(0u, vb->values.count(5)) << "the view matrix is not a value the material writes";
    // The last two fit the bump depth of 0.25 as a scale of 2 x 0.25 and a bias of -0.25, which
    // takes a height of 0 to 1 to the range -0.25 to 0.25.
    EXPECT_EQ(v4(8.0f, 0.5f, 0.5f, -0.25f), fb->values[0]);
    EXPECT_EQ(v4(0.01f, 0.75f, 0, 0), fb->values[1]);
    EXPECT_EQ(v4(0.25f, 0.5f, 2.0f, 0.5f), fb->values[2]);
    EXPECT_EQ(v4(30, 31, 32, 33), fb->values[6]);
    EXPECT_EQ(v4(0, 1, 2, 3), fb->values[7]);
    EXPECT_EQ(v4(40, 41, 42, 43), fb->values[8]);

    device_.calls.clear();
    // The bind still succeeds and uses the same program; with no samplers to fill, nothing at all
    // is left to send.
    ASSERT_TRUE(m->bind(context_, false));
    EXPECT_TRUE(device_.calls.empty()) << "without the apply flag the blocks stay with the material";
}

TEST_F(MaterialBindingTest, TextureUnitsFollowTheSamplerOrder)
{
    // The names are listed out of order, as the units must come from the material's fixed order
    // and not from the shader's list.
    useShaders({}, {},
               {"In.samplers.depthBlendMap", "In.samplers.emissiveMap", "In.samplers.refractionMap", "In.samplers.baseMap",
                "In.samplers.reflectionMap", "In.samplers.glossMap", "In.samplers.normalMap"});
    MaterialDesc desc;
    Texture* maps[4] = {texture(PF_BYTE_RGB24, "b"), texture(PF_BYTE_RGB24, "n"), texture(PF_BYTE_RGB24, "g"),
                        texture(PF_BYTE_RGB24, "e")};
    for (Texture* t : maps)
        t->addRef();
    desc.baseMap = maps[0];
    desc.normalMap = maps[1];
    desc.glossMap = maps[2];
    desc.emissiveMap = maps[3];
    Material* m = material(desc);
    ASSERT_TRUE(m->bind(context_, false));
    ITextureObject* screen = manager_->getReflectionTexture();
    // Units 4 and 6 are missing although they are taken: bind only reserves them for the
    // reflection and depth blend maps, and getReflectionUnit and getDepthBlendUnit tell where they
    // are. Refraction gets the manager's screen texture on unit 5.
    std::vector<std::pair<int, ITextureObject*>> expected = {{0, maps[0]->getTextureObject()},
                                                             {1, maps[1]->getTextureObject()},
                                                             {2, maps[2]->getTextureObject()},
                                                             {3, maps[3]->getTextureObject()},
                                                             {5, screen}};
    EXPECT_EQ(expected, device_.textureCalls());
    EXPECT_EQ(4, m->getReflectionUnit());
    EXPECT_EQ(6, m->getDepthBlendUnit());
    EXPECT_EQ(7, m->getTextureUnitsUsed());

    device_.calls.clear();
    m->unbind(context_);
    std::vector<std::pair<int, ITextureObject*>> cleared;
    // Seven units were used, 0 to 6. Unit 7 is the next free one, where setParameters would put a
    // shadow map, so it is cleared even though none was set here.
    for (int unit = 0; unit <= 7; ++unit)
        cleared.emplace_back(unit, nullptr);
    EXPECT_EQ(cleared, device_.textureCalls()) << "units 0 to 7, the shadow map's unit included";
}

TEST_F(MaterialBindingTest, ReflectionRefractionAndShadowMapUnits)
{
    useShaders({}, {}, {"In.samplers.baseMap", "In.samplers.reflectionMap", "In.samplers.refractionMap",
                        "In.samplers.depthShadowMap"});
    MaterialDesc desc;
    desc.baseMap = texture(PF_BYTE_RGB24, "b");
    desc.baseMap->addRef();
    desc.hasReflectionMap = 1;
    Material* m = material(desc);
    TestObject object;
    // Asking for it is what gives this object a reflection texture of its own. The second object
    // below never asks and so finds none.
    ITextureObject* reflection = m->getReflectionTexture(&object);
    ASSERT_NE(nullptr, reflection);

    ASSERT_TRUE(m->bind(context_, false));
    EXPECT_EQ(1, m->getReflectionUnit());
    // Base, reflection and refraction take units 0 to 2. The shadow map is not counted: it goes on
    // the unit whose number is this count, 3.
    EXPECT_EQ(3, m->getTextureUnitsUsed());
    MaterialLight light;
    TextureDesc shadowDesc;
    ITextureObject* shadow = device_.createTexture(shadowDesc);
    light.shadowMap = shadow;
    const MaterialLight* lights[1] = {&light};
    context_.lights = lights;
    context_.lightCount = 1;
    device_.calls.clear();
    m->setParameters(&object, context_);
    EXPECT_EQ(reflection, device_.units[1]) << "the object's reflection texture";
    EXPECT_EQ(shadow, device_.units[3]) << "the shadow map after the last unit bind used";
    // Clearing the call list does not empty the units, so the refraction texture put there by bind
    // can still be seen.
    EXPECT_EQ(manager_->getReflectionTexture(), device_.units[2]);

    TestObject other;
    m->setParameters(&other, context_);
    // The unit must be set to null and not left alone, or this object would show the reflection of
    // the one before.
    EXPECT_EQ(nullptr, device_.units[1]) << "an object without its own reflection texture";
    delete shadow;
}

TEST_F(MaterialBindingTest, PerObjectParameters)
{
    useShaders({{"In.modelMatrix", 0}, {"In.modelViewMatrix", 3}, {"In.modelViewProjMatrix", 6},
                {"In.modelCameraPosition", 10}},
               {{"In.lights.ambientColor", 2}}, {});
    Matrix4 model;
    // Matrices are stored by columns, so elements 12 to 14 are the translation.
    model[12] = 1.0f;
    model[13] = 2.0f;
    model[14] = 3.0f;
    model[0] = 2.0f; // scale x by 2
    state_.viewMatrix[14] = -5.0f;
    state_.viewProjectionMatrix[0] = 0.5f;
    state_.cameraPosition = Vector3(5, 2, 3);
    state_.ambientColor[0] = 0.5f;
    state_.ambientColor[1] = 0.25f;
    state_.ambientColor[2] = 1.0f;
    state_.setObjectMatrix(&model);
    MaterialDesc desc;
    desc.ambientColor[2] = 0.5f;
    Material* m = material(desc);
    ASSERT_TRUE(m->bind(context_, false));
    m->setParameters(nullptr, context_);

    // The shader gets three rows of four with the translation at the end of each, so the stored
    // columns are turned and the constant last row is dropped.
    EXPECT_EQ((std::vector<float>{2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}), device_.lastParameter(false, 0));
    // The view moves z by -5, and 3 - 5 = -2 ends the last row.
    EXPECT_EQ((std::vector<float>{2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -2}), device_.lastParameter(false, 3));
    // Unlike the two above, the full matrix goes out with all 16 values and by columns: element 0
    // is 0.5 x 2 = 1, and element 12 is 0.5 x the x translation of 1.
    std::vector<float> mvp = device_.lastParameter(false, 6);
    ASSERT_EQ(16u, mvp.size());
    EXPECT_EQ(1.0f, mvp[0]) << "view-projection times the object's scale";
    EXPECT_EQ(0.5f, mvp[12]);
    // The inverse takes off the translation and then the scale: x is (5 - 1) / 2 = 2, while y and
    // z are 2 - 2 and 3 - 3.
    EXPECT_EQ(v4(2, 0, 0, 1), device_.lastParameter(false, 10)) << "the camera in object space";
    // Light and material are multiplied per channel; only blue differs from the light's own value,
    // 1 x 0.5.
    EXPECT_EQ(v4(0.5f, 0.25f, 0.5f, 1), device_.lastParameter(true, 2));

    Matrix4 flat;
    // With a zero diagonal the upper 3 x 3 part is all zero, so the matrix cannot be inverted.
    flat[0] = flat[5] = flat[10] = 0.0f;
    state_.setObjectMatrix(&flat);
    m->setParameters(nullptr, context_);
    EXPECT_EQ(v4(5, 2, 3, 1), device_.lastParameter(false, 10)) << "no inverse: the world position stands";
}

TEST_F(MaterialBindingTest, LightParameters)
{
    // One light for each of the first two types, 0 and 1. Colour arrays are indexed across the
    // whole light list, so the lamp is entry 1 there, while positions are indexed within a type,
    // so the same lamp is point light 0.
    const int counts[5] = {1, 1, 0, 0, 0};
    useShaders({{"In.lights.dirLightDirections[0]", 0}, {"In.lights.dirLightMvps[0]", 1},
                {"In.lights.pointLightPositions[0]", 5}},
               {{"In.lights.diffuseColors[0]", 0}, {"In.lights.specularColors[1]", 1},
                {"In.lights.pointLightPositions[0]", 2}, {"In.lights.shadowDepthBias", 3}},
               {}, nullptr, nullptr, counts);
    MaterialDesc desc;
    desc.specularColor[0] = 0.5f;
    desc.specularColor[1] = 1.0f;
    Material* m = material(desc);

    MaterialLight sun;
    sun.type = 0;
    sun.shadowDepthScale = 0.25f;
    sun.lightMatrix[5] = 3.0f;
    sun.diffuseColor[0] = 0.9f;
    TextureDesc shadowDesc;
    std::unique_ptr<ITextureObject> shadow(device_.createTexture(shadowDesc));
    sun.shadowMap = shadow.get();
    sun.castsShadowMap = true;
    sun.depthBias[0] = 0.1f;
    sun.depthBias[1] = 0.2f;
    sun.depthBias[2] = 0.3f;
    MaterialLight lamp;
    lamp.type = 1;
    lamp.range = 4.0f;
    lamp.worldMatrix[12] = 7.0f;
    lamp.specularColor[1] = 0.5f;
    const MaterialLight* lights[2] = {&sun, &lamp};
    context_.lights = lights;
    context_.lightCount = 2;
    ASSERT_TRUE(m->bind(context_, false));
    m->setParameters(nullptr, context_);

    // The direction is that of a light that was never turned, and w is 1 / shadowDepthScale, 1 /
    // 0.25 = 4. A negative zero compares equal to zero.
    EXPECT_EQ(v4(-0.0f, -0.0f, -1, 4), device_.lastParameter(false, 0));
    EXPECT_EQ(3.0f, device_.lastParameter(false, 1).at(5));
    // The lamp's x position, then 1 / range = 1 / 4 in w.
    EXPECT_EQ(v4(7, 0, 0, 0.25f), device_.lastParameter(false, 5));
    EXPECT_EQ(v4(0.9f, 1, 1, 1), device_.lastParameter(true, 0));
    // Red is 1 x 0.5 and green 0.5 x 1: each factor shows in a channel where the other is 1.
    EXPECT_EQ(v4(0.5f, 0.5f, 0, 1), device_.lastParameter(true, 1)) << "light specular times material specular";
    EXPECT_EQ(v4(0.1f, 0.2f, 0.3f, 0), device_.lastParameter(true, 3));

    // A light of another type in the point slot: its binding is skipped whole.
    lamp.type = 2;
    // The recorded calls must go first, or lastParameter would find the values of the round
    // before. Skipped whole means that the lamp's colour in slot 1 is left out along with its
    // position, while the sun in slot 0 is still written.
    device_.calls.clear();
    m->setParameters(nullptr, context_);
    EXPECT_TRUE(device_.lastParameter(false, 5).empty());
    EXPECT_TRUE(device_.lastParameter(true, 2).empty());
    EXPECT_TRUE(device_.lastParameter(true, 1).empty());
    EXPECT_FALSE(device_.lastParameter(true, 0).empty());

    // A light list shorter than the shader's slots is not read past its end.
    context_.lightCount = 1;
    device_.calls.clear();
    m->setParameters(nullptr, context_);
    EXPECT_TRUE(device_.lastParameter(false, 5).empty());
}

TEST_F(MaterialBindingTest, CustomMapsAndParametersWithObjectOverrides)
{
    MaterialDesc desc;
    desc.customShader = manager_->getCustomShader(customShaderFile(
        "c.xml", "<LodLevel startDistance=\"0\"><Textures><Texture name=\"detail\"/><Texture name=\"mask\"/>"
                 "</Textures><Parameters><Parameter name=\"tint\" target=\"In.tint\"/>"
                 "<Parameter name=\"wave\" target=\"In.wave\"/></Parameters></LodLevel>"));
    Texture* detail = texture(PF_BYTE_RGB24, "detail");
    Texture* mask = texture(PF_BYTE_RGB24, "mask");
    detail->addRef();
    mask->addRef();
    desc.addCustomMap("detail", detail);
    desc.addCustomMap("mask", mask);
    const float tint[4] = {1, 2, 3, 4};
    // Only tint gets a value. The other declared parameter, wave, has none in the material, which
    // the check on slot 4 below needs.
    desc.addCustomParameter("tint", tint);
    desc.baseMap = texture(PF_BYTE_RGB24, "b");
    desc.baseMap->addRef();
    Material* m = material(desc);
    const CustomShader::LodLevel& level = *desc.customShader->getLodLevelAt(0);
    // The program samples mask but not detail, so detail takes no unit and mask comes right after
    // the base map, on unit 1. Names and slots come from the custom shader's own level, which ties
    // tint and wave to their targets in the two programs.
    useShaders({{"In.wave", 4}}, {{"In.tint", 7}}, {"In.samplers.baseMap", "In.samplers.mask"},
               &level.textureNames, &level.parameterSlots);

    ASSERT_TRUE(m->bind(context_, true));
    std::vector<std::pair<int, ITextureObject*>> expected = {{0, desc.baseMap->getTextureObject()},
                                                             {1, mask->getTextureObject()}};
    EXPECT_EQ(expected, device_.textureCalls()) << "only the custom maps the program samples";
    RecordingParameters* fb = block(device_.calls.back().block);
    EXPECT_EQ(v4(1, 2, 3, 4), fb->values[7]);
    // The two apply calls come last, vertex before fragment, so the vertex block is the last but
    // one.
    RecordingParameters* vb = block(device_.calls[device_.calls.size() - 2].block);
    // wave has a target but no value in the material, so the bind writes zeros for it.
    EXPECT_EQ(v4(0, 0, 0, 0), vb->values[4]);

    TestObject plain;
    device_.calls.clear();
    m->setParameters(&plain, context_);
    EXPECT_TRUE(device_.lastParameter(true, 7).empty()) << "the bind already applied the material's value";

    TestObject special;
    special.parameters["tint"] = {9, 9, 9, 9};
    m->setParameters(&special, context_);
    EXPECT_EQ(v4(9, 9, 9, 9), device_.lastParameter(true, 7));
    // The call list is not cleared here, so this value has to come after the 9s of the special
    // object: its override must not leak into the next one.
    m->setParameters(&plain, context_);
    EXPECT_EQ(v4(1, 2, 3, 4), device_.lastParameter(true, 7)) << "the next object gets the material's value again";
    EXPECT_TRUE(device_.lastParameter(false, 4).empty()) << "never overridden: the bound block's value stands";

    // The blocks keep what a bind wrote; a value changed afterwards must
    // still reach the next bind, and an unchanged one must stay.
    const float red[4] = {1, 0, 0, 1};
    // From here on the material's own value is changed, not an object's, so it has to arrive
    // through the block that bind applies.
    m->setShaderParameter("tint", red);
    device_.calls.clear();
    ASSERT_TRUE(m->bind(context_, true));
    EXPECT_EQ(v4(1, 0, 0, 1), block(device_.calls.back().block)->values[7]) << "the changed value";
    device_.calls.clear();
    ASSERT_TRUE(m->bind(context_, true));
    EXPECT_EQ(v4(1, 0, 0, 1), block(device_.calls.back().block)->values[7]) << "kept by the next bind";
}

TEST_F(MaterialBindingTest, SharedShaderWithoutCustomEntriesLeavesThemUnused)
{
    MaterialDesc desc;
    desc.customShader = manager_->getCustomShader(customShaderFile(
        "c.xml", "<LodLevel startDistance=\"0\"><Textures><Texture name=\"detail\"/></Textures>"
                 "<Parameters><Parameter name=\"tint\" target=\"In.tint\"/></Parameters></LodLevel>"));
    Texture* detail = texture(PF_BYTE_RGB24, "detail");
    detail->addRef();
    desc.addCustomMap("detail", detail);
    Material* m = material(desc);
    // Programs built for a plain material (no custom names) under the same key.
    useShaders({{"In.tint", 1}}, {{"In.tint", 1}}, {"In.samplers.detail"});
    ASSERT_TRUE(m->bind(context_, true));
    EXPECT_TRUE(device_.textureCalls().empty());
    EXPECT_EQ(0, m->getTextureUnitsUsed());
    // Not even zeros are written. That differs from a parameter that is mapped but has no value,
    // which is filled with zeros.
    EXPECT_EQ(0u, block(device_.calls.back().block)->values.count(1));
    TestObject special;
    special.parameters["tint"] = {9, 9, 9, 9};
    device_.calls.clear();
    // An object's own value needs the same tie to a slot, so it is dropped too.
    m->setParameters(&special, context_);
    EXPECT_TRUE(device_.lastParameter(true, 1).empty());

    // And a level past the material's levels binds no custom entries either.
    context_.lodLevel = 2;
    EXPECT_TRUE(m->bind(context_, false));
    m->setParameters(&special, context_);
}

} // namespace
