// The Files and Materials sections: path resolution, material attributes
// and maps, custom maps and parameters with their limits, and the
// references that materials, textures and the cache hold after a load.
#include "OxsLoaderFixture.h"

#include "render/CustomShader.h"
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "scenegraph/Shape.h"

#include <cstring>

namespace {

// A one-triangle definition the shapes of these tests instantiate.
const char* const kTriangle =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";

// The lookup hands out no reference of its own: a texture found here still counts only its
// holders' references, so tests can read getRefCount() from the result. Null means that nothing
// holds the resource any more.
Resource* held(const std::string& name)
{
    return ResourceManager::getInstance().find(name);
}

} // namespace

class OxsLoaderMaterialTest : public OxsLoaderFixture {
protected:
    // Loads the materials and one shape "s" using materialsAttribute, and
    // gives the shape.
    Shape* shapeWith(const std::string& files, const std::string& materials, const std::string& materialsAttribute)
    {
        // The sections are joined in the order files, materials, shapes, scene. The shape's
        // shapeId 5 must match the one in kTriangle, or there is no geometry to instantiate. A
        // failed load gives null here, which is why each caller asserts on the shape before using
        // it.
        TransformGroup* root =
            loadText(doc("<Files>" + files + "</Files><Materials>" + materials + "</Materials>" + kTriangle +
                         scene("<Shape name=\"s\" shapeId=\"5\" " + materialsAttribute + "/>")));
        return root ? find<Shape>(root, "s") : nullptr;
    }

    // Copies the material's settings into a plain struct, so a test can check fields that it reads
    // through no getter. The tests read the copy while the loaded scene still exists, since it
    // also carries pointers to maps and the shader.
    static MaterialDesc descOf(Material* material)
    {
        MaterialDesc desc;
        material->getDesc(desc);
        return desc;
    }
};

TEST_F(OxsLoaderMaterialTest, FilePathsResolveAgainstTheSceneFolder)
{
    // One File element and the path that the loader must register for it. A null relativePath
    // leaves the attribute out altogether, which tests the default.
    struct Case {
        const char* fileName;
        const char* relativePath; // null: absent
        const char* expected;
    };
    // The scene lies in data/maps/, so "../textures/a.png" drops "maps" and becomes
    // "data/textures/a.png". "../../../x.png" has one step more than there are folders, and the
    // surplus step vanishes. Only relativePath false, in either case of letters, keeps the name as
    // written. A backslash is not a separator, so "..\\v.png" is merely appended to the folder.
    const Case cases[] = {
        {"../textures/a.png", nullptr, "data/textures/a.png"},
        {"sub/b.png", nullptr, "data/maps/sub/b.png"},
        {"../../../x.png", nullptr, "x.png"},
        {"../../y.png", "true", "y.png"},
        {"../z.png", "FALSE", "../z.png"},
        {"/abs/w.png", "false", "/abs/w.png"},
        {"..\\v.png", nullptr, "data/maps/..\\v.png"},
    };
    std::string files;
    // The row number serves as the fileId, so the second loop can ask for each path by the same
    // number.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        files += "<File fileId=\"" + std::to_string(i) + "\" filename=\"" + cases[i].fileName + "\"";
        if (cases[i].relativePath)
            files += std::string(" relativePath=\"") + cases[i].relativePath + "\"";
        files += "/>\n";
    }
    // The test writes only the scene and none of the pictures: registering a path does not need
    // the file behind it.
    data_.writeFile("data/maps/map01.oxs", doc("<Files>" + files + "</Files>"));
    OxsLoader loader;
    ASSERT_TRUE(loader.load("data/maps/map01.oxs"));
    EXPECT_EQ("data/maps/", loader.getBaseDirectory());
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // A null name with an id asks for the id alone, since these files have no name.
        const std::string* path = loader.getFileName(nullptr, std::to_string(i).c_str());
        ASSERT_NE(nullptr, path) << cases[i].fileName;
        EXPECT_EQ(cases[i].expected, *path) << cases[i].fileName;
    }
}

// Covers which key a File element is stored under. Two elements share id 1, one has both id and
// name, one has neither key, and one has an id but no filename; the load must succeed in spite of
// the last two.
TEST_F(OxsLoaderMaterialTest, FileRegistrationFirstKeyWinsAndIdBeatsName)
{
    data_.writeFile("scene.oxs", doc("<Files>"
                                     "<File fileId=\"1\" filename=\"first.png\"/>"
                                     "<File fileId=\"1\" filename=\"second.png\"/>"
                                     "<File fileId=\"2\" name=\"both\" filename=\"byId.png\"/>"
                                     "<File name=\"named\" filename=\"named.png\"/>"
                                     "<File filename=\"anonymous.png\"/>"
                                     "<File fileId=\"3\"/>"
                                     "</Files>"));
    OxsLoader loader;
    ASSERT_TRUE(loader.load("scene.oxs"));
    EXPECT_EQ("first.png", *loader.getFileName(nullptr, "1"));
    EXPECT_EQ(nullptr, loader.getFileName("both", nullptr)) << "registered by its id only";
    EXPECT_EQ("named.png", *loader.getFileName("named", nullptr));
    EXPECT_EQ(nullptr, loader.getFileName("named", "7")) << "an id that is present wins, even when unknown";
    // The element with id 3 has no filename, so it registers nothing and the lookup gives null
    // rather than an empty path.
    EXPECT_EQ(nullptr, loader.getFileName(nullptr, "3"));
}

TEST_F(OxsLoaderMaterialTest, DiffuseAndEmissiveColoursBecomeSingleColourTextures)
{
    png("file.png");
    // The expected names come from singleColorTextureName, so the test does not depend on how such
    // names are spelled. A baseFormat of -1 skips the format check, for the row whose base map is
    // a picture from a file.
    struct Case {
        const char* attributes;
        const char* children;
        std::string baseName;  // "" for none
        int baseFormat;
        std::string emissiveName;
    };
    // Three colour components mean alpha 1 and a texture without an alpha channel; a fourth of 0.5
    // switches the format to RGBA32. In the last row the Texture child beats diffuseColor, and the
    // following one, whose name is not registered, does not displace the picture already found.
    const Case cases[] = {
        {"diffuseColor=\"1 0 0\"", "", MaterialManager::singleColorTextureName(1, 0, 0, 1), PF_BYTE_RGB24, ""},
        {"diffuseColor=\"1 0 0 0.5\"", "", MaterialManager::singleColorTextureName(1, 0, 0, 0.5f), PF_BYTE_RGBA32,
         ""},
        {"diffuseColor=\"0 1 0\" emissiveColor=\"0 0 1\"", "", MaterialManager::singleColorTextureName(0, 1, 0, 1),
         PF_BYTE_RGB24, MaterialManager::singleColorTextureName(0, 0, 1, 1)},
        {"diffuseColor=\"0 1 0\"", "<Texture name=\"f\"/><Texture name=\"missing\"/>", "file.png", -1, ""},
    };
    for (const Case& c : cases) {
        Shape* shape = shapeWith("<File name=\"f\" filename=\"file.png\"/>",
                                 std::string("<Material name=\"m\" ") + c.attributes + ">" + c.children + "</Material>",
                                 "materials=\"m\"");
        ASSERT_NE(nullptr, shape) << c.attributes;
        ASSERT_EQ(1u, shape->getNumOfMaterials()) << c.attributes;
        Material* material = shape->getMaterial(0);
        // The base map is dereferenced next, so a missing one has to end the test here.
        ASSERT_NE(nullptr, material->getBaseMap()) << c.attributes;
        EXPECT_EQ(c.baseName, material->getBaseMap()->getName()) << c.attributes;
        if (c.baseFormat >= 0) {
            EXPECT_EQ(c.baseFormat, material->getBaseMap()->getTextureObject()->getFormat()) << c.attributes;
        }
        if (c.emissiveName.empty()) {
            EXPECT_EQ(nullptr, material->getEmissiveMap()) << c.attributes;
        } else {
            ASSERT_NE(nullptr, material->getEmissiveMap()) << c.attributes;
            EXPECT_EQ(c.emissiveName, material->getEmissiveMap()->getName()) << c.attributes;
        }
    }
}

TEST_F(OxsLoaderMaterialTest, MaterialAttributesAndMapElements)
{
    png("n.png");
    // The values are chosen to show the parsing rules: mixed case in the true and false words, an
    // ambient colour with two components, a capitalised "Cube", and an Envmap with an unknown
    // attribute that must not stop the load.
    Shape* shape = shapeWith(
        "<File fileId=\"4\" filename=\"n.png\"/>",
        "<Material name=\"m\" ambientColor=\"0.1 0.2\" specularColor=\"0.5 0.5 0.5\" cosPower=\"33\" "
        "emissiveCoeff=\"0.25\" alphaBlending=\"TRUE\" allowFog=\"False\" allowVolumeFog=\"true\" "
        "allowSubsequentPasses=\"FALSE\">"
        "<Normalmap fileId=\"4\" bumpDepth=\"2\"/><Envmap anything=\"1\"/>"
        "<Reflectionmap type=\"Cube\" resolution=\"128\" refractiveIndex=\"1.5\" bumpScale=\"0.25\" objectMask=\"6\"/>"
        "<Refractionmap coeff=\"0.75\"/>"
        "<DepthBlendmap resolution=\"64\" blendDistances=\"1 2 3\"/>"
        "</Material>",
        "materials=\"m\"");
    ASSERT_NE(nullptr, shape);
    ASSERT_EQ(1u, shape->getNumOfMaterials());
    Material* material = shape->getMaterial(0);
    MaterialDesc d = descOf(material);
    EXPECT_FLOAT_EQ(0.1f, d.ambientColor[0]);
    EXPECT_FLOAT_EQ(0.2f, d.ambientColor[1]);
    EXPECT_FLOAT_EQ(0.0f, d.ambientColor[2]) << "missing components are 0";
    EXPECT_FLOAT_EQ(0.5f, d.specularColor[2]);
    EXPECT_FLOAT_EQ(33.0f, d.cosPower);
    EXPECT_FLOAT_EQ(0.25f, d.emissiveCoeff);
    // The flags are read without regard to case: "TRUE" gives 1, and "False" and "FALSE" give 0.
    // This differs from the reflection type below, where "Cube" does not count as cube.
    EXPECT_EQ(1, d.alphaBlending);
    EXPECT_EQ(0, d.allowFog);
    EXPECT_EQ(1, d.allowVolumeFog);
    EXPECT_EQ(0, d.allowSubsequentPasses);
    ASSERT_NE(nullptr, d.normalMap);
    EXPECT_STREQ("n.png", d.normalMap->getName());
    // The bumpDepth of 2 in the Normalmap element does not reach the description, which holds 0.07
    // instead.
    EXPECT_FLOAT_EQ(0.07f, d.bumpDepth);
    EXPECT_EQ(1, d.hasReflectionMap);
    EXPECT_EQ(0, d.reflectionIsCube) << "only the exact word cube makes a cube map";
    EXPECT_EQ(128, d.reflectionResolution);
    EXPECT_FLOAT_EQ(1.5f, d.refractiveIndex);
    EXPECT_FLOAT_EQ(0.25f, d.reflectionBumpScale);
    EXPECT_EQ(6, d.reflectionObjectMask);
    EXPECT_EQ(1, d.hasRefractionMap);
    EXPECT_FLOAT_EQ(0.75f, d.refractionCoeff);
    EXPECT_EQ(1, d.hasDepthBlendMap);
    EXPECT_EQ(64, d.depthBlendResolution);
    EXPECT_FLOAT_EQ(3.0f, d.blendDistances[2]);
    // Compared for equality, so the material may ask for tangents and set no other geometry flag.
    EXPECT_EQ(Material::GEOMETRY_NEEDS_TANGENTS, material->getGeometryFlags());
}

TEST_F(OxsLoaderMaterialTest, MaterialsResolveByIdOrNameAndWarnWhenMissing)
{
    RecordingLogSink sink;
    // Id 9 belongs to no material. It is skipped with a warning and leaves no empty slot, so the
    // shape ends up with one material, the red one of id 3. The green one is named in materials,
    // but that attribute is not consulted here.
    Shape* byId = shapeWith("",
                            "<Material name=\"red\" materialId=\"3\" diffuseColor=\"1 0 0\"/>"
                            "<Material name=\"green\" diffuseColor=\"0 1 0\"/>",
                            "materialIds=\"3,9\" materials=\"green\"");
    ASSERT_NE(nullptr, byId);
    ASSERT_EQ(1u, byId->getNumOfMaterials()) << "materials is read only without materialIds";
    EXPECT_EQ(MaterialManager::singleColorTextureName(1, 0, 0, 1), byId->getMaterial(0)->getBaseMap()->getName());
    EXPECT_TRUE(sink.contains("Warning: Material id 9 not found.\n")) << sink.text();

    // The same two materials again, now asked for by name. Green has no id and is found; red has
    // id 3 and can be reached through that id only, so the list "green,red" gives one material and
    // one warning.
    Shape* byName = shapeWith("",
                              "<Material name=\"red\" materialId=\"3\" diffuseColor=\"1 0 0\"/>"
                              "<Material name=\"green\" diffuseColor=\"0 1 0\"/>",
                              "materials=\"green,red\"");
    ASSERT_NE(nullptr, byName);
    ASSERT_EQ(1u, byName->getNumOfMaterials()) << "a material with an id is not registered by name";
    EXPECT_TRUE(sink.contains("Warning: Material red not found.\n")) << sink.text();
}

TEST_F(OxsLoaderMaterialTest, CustomMapsAndParametersWithTheirLimits)
{
    std::string textures;
    std::string parameters;
    // The shader declares seven textures and ten parameters, so the seventh map is refused by the
    // material's limit of six and not because the shader has no use for it.
    for (int i = 0; i < 7; ++i)
        textures += "<Texture name=\"map" + std::to_string(i) + "\"/>";
    for (int i = 0; i < 10; ++i)
        parameters += "<Parameter name=\"p" + std::to_string(i) + "\" target=\"In.p" + std::to_string(i) + "\"/>";
    data_.writeFile("custom.xml", "<CustomShader>\n<LodLevel startDistance=\"0\"><Textures>" + textures +
                                      "</Textures><Parameters>" + parameters + "</Parameters></LodLevel>\n"
                                      "</CustomShader>\n");
    std::string files = "<File fileId=\"100\" filename=\"custom.xml\"/>";
    std::string maps;
    // Map i is fed by its own picture, ci.png, so the one that was refused can be told apart
    // afterwards: it must be c6.png.
    for (int i = 0; i < 7; ++i) {
        png("c" + std::to_string(i) + ".png", static_cast<uint8_t>(i));
        files += "<File name=\"c" + std::to_string(i) + "\" filename=\"c" + std::to_string(i) + ".png\"/>";
        maps += "<Custommap name=\"map" + std::to_string(i) + "\" texture=\"c" + std::to_string(i) + "\"/>";
    }
    // Eleven parameters, p0 to p10, against a limit of ten. Each value starts with the parameter's
    // own number and ends with 2, as in "7 2" for p7.
    for (int i = 0; i < 11; ++i)
        maps += "<CustomParameter name=\"p" + std::to_string(i) + "\" value=\"" + std::to_string(i) + " 2\"/>";
    // One more parameter, whose name has 64 characters; it must not raise the final count of ten
    // either.
    const std::string longName(64, 'x');
    maps += "<CustomParameter name=\"" + longName + "\" value=\"1\"/>";

    RecordingLogSink sink;
    Shape* shape = shapeWith(files, "<Material name=\"m\" customShaderId=\"100\">" + maps + "</Material>",
                             "materials=\"m\"");
    ASSERT_NE(nullptr, shape);
    EXPECT_TRUE(sink.contains("Error: too many custom textures! Maximal 6allowed.\n")) << sink.text();
    EXPECT_TRUE(sink.contains("Error: too many custom parameters! Maximal 10allowed.\n")) << sink.text();
    EXPECT_EQ(nullptr, held("c6.png")) << "the refused seventh texture is released";

    MaterialDesc d = descOf(shape->getMaterial(0));
    ASSERT_NE(nullptr, d.customShader);
    EXPECT_EQ("custom.xml", d.customShader->getFileName());
    ASSERT_EQ(6, d.numCustomMaps);
    ASSERT_EQ(10, d.numCustomParameters);
    // The order of the parameters in the description is not assumed. The number behind the leading
    // p is read back from the stored name, so p7 must carry 7 in its first component wherever it
    // stands.
    for (int k = 0; k < 10; ++k) {
        const int i = std::atoi(d.customParameterNames[k] + 1);
        EXPECT_FLOAT_EQ(static_cast<float>(i), d.customParameterValues[k][0]) << d.customParameterNames[k];
        EXPECT_FLOAT_EQ(2.0f, d.customParameterValues[k][1]);
        EXPECT_FLOAT_EQ(0.0f, d.customParameterValues[k][3]) << "missing components are 0";
    }
}

TEST_F(OxsLoaderMaterialTest, CustomNameLengthLimit)
{
    // The two names lie on either side of the limit: 63 characters are accepted and 64 are
    // refused, so the 64 in the messages is one more than the longest usable name. Different
    // letters keep the two apart in the log.
    const std::string name63(63, 'a');
    const std::string name64(64, 'b');
    png("t.png");
    RecordingLogSink sink;
    Shape* shape = shapeWith("<File name=\"t\" filename=\"t.png\"/>",
                             "<Material name=\"m\">"
                             "<CustomParameter name=\"" + name63 + "\" value=\"1 2 3 4\"/>"
                             "<CustomParameter name=\"" + name64 + "\" value=\"1 2 3 4\"/>"
                             "<Custommap name=\"" + name64 + "\" texture=\"t\"/>"
                             "</Material>",
                             "materials=\"m\"");
    ASSERT_NE(nullptr, shape);
    // The name is searched for with its quotes, as the error prints it, so a match can only come
    // from a complaint about this very name.
    EXPECT_FALSE(sink.contains("'" + name63 + "'")) << "63 characters fit";
    EXPECT_TRUE(sink.contains("Error: too long custom parameter name '" + name64 + "'! Maximal 64allowed.\n"));
    EXPECT_TRUE(sink.contains("Error: too long custom texture name '" + name64 + "'! Maximal 64allowed.\n"));
    // The refused map must not keep its texture either: after the load nothing holds t.png.
    EXPECT_EQ(nullptr, held("t.png"));
}

TEST_F(OxsLoaderMaterialTest, UnclampedCustomAndEmissiveMapsGetEdgeWrap)
{
    png("e.png");
    png("c.png");
    // Only the emissive map turns wrapping off; the custom map leaves it on and serves as the
    // contrast.
    Shape* shape = shapeWith("<File name=\"e\" filename=\"e.png\"/><File name=\"c\" filename=\"c.png\"/>",
                             "<Material name=\"m\"><Emissivemap name=\"e\" wrap=\"FALSE\"/>"
                             "<Custommap name=\"detail\" texture=\"c\" wrap=\"true\"/></Material>",
                             "materials=\"m\"");
    ASSERT_NE(nullptr, shape);
    Texture* emissive = shape->getMaterial(0)->getEmissiveMap();
    ASSERT_NE(nullptr, emissive);
    EXPECT_FALSE(emissive->isRepeat());
    // A copy of the recorded calls, each a pair of texture unit and texture object. At least two
    // are needed, because the check below counts back from the end.
    const auto calls = device_.textureCalls();
    ASSERT_GE(calls.size(), 2u);
    // The last two calls bind the emissive texture to unit 0 and then clear that unit. A binding
    // for the wrapping custom map after them would push this pair out of place.
    EXPECT_EQ(std::make_pair(0, emissive->getTextureObject()), calls[calls.size() - 2]);
    EXPECT_EQ(std::make_pair(0, static_cast<ITextureObject*>(nullptr)), calls.back()) << "unit 0 is cleared again";
}

TEST_F(OxsLoaderMaterialTest, CacheHitGivesTheDescriptionsReferencesBack)
{
    png("t.png");
    png("unused.png");
    const std::string files = "<File name=\"t\" filename=\"t.png\"/><File name=\"u\" filename=\"unused.png\"/>";
    // Equal descriptions under two names share one material; the second
    // description's texture reference must not stay behind. A custom map
    // that no custom shader samples is not kept either.
    Shape* shape = shapeWith(files,
                             "<Material name=\"a\"><Texture name=\"t\"/><Custommap name=\"x\" texture=\"u\"/></Material>"
                             "<Material name=\"b\"><Texture name=\"t\"/><Custommap name=\"x\" texture=\"u\"/></Material>",
                             "materials=\"a,b\"");
    ASSERT_NE(nullptr, shape);
    ASSERT_EQ(2u, shape->getNumOfMaterials());
    Material* material = shape->getMaterial(0);
    EXPECT_EQ(material, shape->getMaterial(1));
    // One reference for each of the shape's two slots, though both hold the same material. A
    // higher count would mean that the loader kept a reference after the load.
    EXPECT_EQ(2, material->getRefCount()) << "only the shape's references remain after the load";
    Resource* texture = held("t.png");
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(1, texture->getRefCount()) << "the material's reference only";
    EXPECT_EQ(nullptr, held("unused.png"));
    EXPECT_EQ(1u, MaterialManager::getInstance().getMaterialCount());

    // Deleting the scene drops the shape's references, then the material's, and with it the
    // texture's. The pointer is set to null at once so that the fixture keeps none to a deleted
    // scene.
    delete root_;
    root_ = nullptr;
    EXPECT_EQ(0u, MaterialManager::getInstance().getMaterialCount());
    EXPECT_EQ(nullptr, held("t.png"));
}

TEST_F(OxsLoaderMaterialTest, UnusedMaterialsAndBrokenLoadsLeaveNothingBehind)
{
    png("t.png");
    // No shape names this material, so the loader's own references are the only ones, and they
    // have to be gone when the load ends.
    ASSERT_NE(nullptr, loadText(doc("<Files><File name=\"t\" filename=\"t.png\"/></Files>"
                                    "<Materials><Material name=\"unused\"><Texture name=\"t\"/></Material></Materials>" +
                                    scene(""))));
    EXPECT_EQ(0u, MaterialManager::getInstance().getMaterialCount());
    EXPECT_EQ(nullptr, held("t.png"));

    // The document breaks inside a material: its texture goes back too.
    EXPECT_EQ(nullptr, loadText(doc("<Files><File name=\"t\" filename=\"t.png\"/></Files>"
                                    "<Materials><Material name=\"open\"><Texture name=\"t\"/><Broken></Material>")));
    // Broken is never closed, so the load fails after the texture was taken but before its
    // material was complete. The same two checks as for the unused material must hold.
    EXPECT_EQ(0u, MaterialManager::getInstance().getMaterialCount());
    EXPECT_EQ(nullptr, held("t.png"));
}

TEST_F(OxsLoaderMaterialTest, OneTextureInTwoCustomSlotsIsHeldOncePerSlot)
{
    // The shader samples slots a and b only, while the material below fills a, b and c, all with
    // the same picture.
    data_.writeFile("custom.xml", "<CustomShader>\n<LodLevel startDistance=\"0\"><Textures><Texture name=\"a\"/>"
                                  "<Texture name=\"b\"/></Textures></LodLevel>\n</CustomShader>\n");
    png("t.png");
    Shape* shape = shapeWith("<File name=\"shader\" filename=\"custom.xml\"/><File name=\"t\" filename=\"t.png\"/>",
                             "<Material name=\"m\" customShader=\"shader\"><Custommap name=\"a\" texture=\"t\"/>"
                             "<Custommap name=\"b\" texture=\"t\"/><Custommap name=\"c\" texture=\"t\"/></Material>",
                             "materials=\"m\"");
    ASSERT_NE(nullptr, shape);
    Resource* texture = held("t.png");
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(2, texture->getRefCount()) << "one per sampled slot; the unsampled slot c gave its reference back";
    // Both slots must give back their reference when the material goes. If the texture were
    // released once for both, the count would fall from 2 to 1 and t.png would still be found.
    delete root_;
    root_ = nullptr;
    EXPECT_EQ(nullptr, held("t.png"));
}
