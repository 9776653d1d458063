// Custom-shader files: levels with their start distances, textures,
// parameters and code injections, level choice, and the define sets they
// lend the shader builder.
#include "render/CustomShader.h"

#include "MaterialFixture.h"

#include "render/ShaderBuilder.h"
#include "support/RecordingLogSink.h"

namespace {

// Feeds small level bodies through customShaderFile into a CustomShader and checks what comes back
// out of it. Most tests build the shader directly against the fixture's manager_; the last one
// goes through the manager's cache instead, where lookups and releases must pair up. Code
// injections end up in a define set held by the manager's shader builder, so those tests look at
// both the shader and the builder, also after one of the two is gone.
class CustomShaderTest : public MaterialFixture {};

TEST_F(CustomShaderTest, ImplicitFirstLevelAndLevelChoice)
{
    struct Case {
        const char* body;
        int levels;
        float distance;
        int expected;
    };
    // A file whose first level starts at 50 gets a level at 0 put in front, so one element gives
    // two levels and distance 60 picks index 1. A start distance belongs to its own level: 20
    // picks the level at 20, 19.5 the one before. At -1 no level has started yet, hence -1.
    const Case cases[] = {
        {"<LodLevel startDistance=\"50\"/>", 2, 10.0f, 0},
        {"<LodLevel startDistance=\"50\"/>", 2, 60.0f, 1},
        {"<LodLevel startDistance=\"0\"/><LodLevel startDistance=\"20\"/>", 2, 20.0f, 1},
        {"<LodLevel startDistance=\"0\"/><LodLevel startDistance=\"20\"/>", 2, 19.5f, 0},
        {"<LodLevel startDistance=\"0\"/>", 1, -1.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CustomShader shader(customShaderFile("cs.xml", c.body), *manager_);
        EXPECT_EQ(c.levels, shader.getNumLodLevels());
        EXPECT_EQ(0.0f, shader.getLodLevelAt(0)->startDistance);
        EXPECT_EQ(c.expected, shader.getLodLevel(c.distance));
    }
}

TEST_F(CustomShaderTest, UnsortedDistancesAreLoggedPerOffendingLevel)
{
    // The sink has to exist before the shader, since the levels are read and the error is logged
    // during construction.
    RecordingLogSink sink;
    CustomShader shader(customShaderFile("cs.xml", "<LodLevel startDistance=\"0\"/><LodLevel startDistance=\"100\"/>"
                                                   "<LodLevel startDistance=\"100\"/>"),
                        *manager_);
    // Equal distances count as unsorted too. Of 0, 100, 100 only the third offends, so the log
    // holds exactly one line.
    EXPECT_EQ("Error: CustomShader, lod distances have to be sorted\n", sink.text());
    EXPECT_EQ(3, shader.getNumLodLevels());
    // The offending level is kept, and of two levels with the same start the later one is chosen.
    EXPECT_EQ(2, shader.getLodLevel(150.0f));
}

TEST_F(CustomShaderTest, ReadsTexturesParametersAndSubsequentPassFlags)
{
    CustomShader shader(customShaderFile("cs.xml", R"(
  <LodLevel startDistance="0">
    <Textures><Texture name="detail"/><Texture name="mask"/><Texture/><Texture name="unread"/></Textures>
    <Parameters>
      <Parameter name="tint" target="In.tint"/>
      <Parameter name="scale" target="In.scale"/>
      <Parameter name="tint2" target="In.tint"/>
      <Parameter name="noTarget"/>
      <Parameter name="after" target="In.after"/>
    </Parameters>
  </LodLevel>
  <LodLevel startDistance="30" allowSubsequentPasses="FALSE"/>
  <LodLevel startDistance="60" allowSubsequentPasses="True"/>
)"),
                        *manager_);
    ASSERT_EQ(3, shader.getNumLodLevels());
    const CustomShader::LodLevel& level = *shader.getLodLevelAt(0);
    // The texture without a name ends the list, so "unread" behind it is not taken.
    EXPECT_EQ((std::vector<std::string>{"detail", "mask"}), level.textureNames);
    // A parameter without a target ends its list as well: tint, scale and tint2 stay, noTarget and
    // after do not.
    ASSERT_EQ(3u, level.parameters.size());
    EXPECT_EQ("tint2", level.parameters[2].first);
    // tint (0) and tint2 (2) share the target In.tint; the later one wins the slot, while both
    // remain in the parameter list.
    EXPECT_EQ((std::map<std::string, int>{{"In.tint", 2}, {"In.scale", 1}}), level.parameterSlots);
    EXPECT_TRUE(level.allowSubsequentPasses) << "missing means true";
    EXPECT_FALSE(shader.getLodLevelAt(1)->allowSubsequentPasses);
    EXPECT_TRUE(shader.getLodLevelAt(2)->allowSubsequentPasses);
    // Without injections the level holds 0, which stands for no define set.
    EXPECT_EQ(0, level.customDefineSet);
}

TEST_F(CustomShaderTest, CodeInjectionsBecomeADefineSetThatDiesWithTheShader)
{
    // Declared outside the inner block because the index is used again once the shader is
    // destroyed.
    int index = 0;
    {
        CustomShader shader(customShaderFile("cs.xml", "<LodLevel startDistance=\"0\"><CodeInjections>"
                                                       "<CodeInjection position=\"fragment\"><![CDATA[a = 1;\r\nb = 2;]]></CodeInjection>"
                                                       "<CodeInjection position=\"vertex\"></CodeInjection>"
                                                       "<CodeInjection position=\"vertex\">c = 3;</CodeInjection>"
                                                       "<CodeInjection position=\"\">d = 4;</CodeInjection>"
                                                       "<CodeInjection position=\"vertex\">e = 5;</CodeInjection>"
                                                       "</CodeInjections></LodLevel>"),
                            *manager_);
        index = shader.getLodLevelAt(0)->customDefineSet;
        ASSERT_GE(index, 1);
        const DefineSet* set = manager_->getShaderBuilder()->getDefineSet(index);
        ASSERT_NE(nullptr, set);
        ASSERT_EQ(2u, set->snippets.size()) << "empty code skipped, empty position ends the list";
        EXPECT_EQ("fragment", set->snippets[0].name);
        // The XML reader ends lines as XML does (a CR LF pair, in CDATA too,
        // is read as LF), so no carriage return is left for the builder to
        // blank.
        EXPECT_EQ("a = 1;\nb = 2;", set->snippets[0].code);
        EXPECT_EQ("vertex", set->snippets[1].name);
        EXPECT_EQ("c = 3;", set->snippets[1].code);
    }
    // The set can still be looked up by its index after the shader dies, but its snippets are
    // gone.
    EXPECT_TRUE(manager_->getShaderBuilder()->getDefineSet(index)->snippets.empty());
    DefineSet other;
    EXPECT_EQ(index, manager_->getShaderBuilder()->addCustomDefineSet(other)) << "the index was given back";
}

TEST_F(CustomShaderTest, OutlivingTheShaderBuilderMakesNoNewOne)
{
    // Held by pointer so that the test can destroy the shader after the builder, the reverse of
    // the usual order.
    std::unique_ptr<CustomShader> shader(new CustomShader(
        customShaderFile("cs.xml", "<LodLevel startDistance=\"0\"><CodeInjections>"
                                   "<CodeInjection position=\"fragment\">x;</CodeInjection>"
                                   "</CodeInjections></LodLevel>"),
        *manager_));
    // Without a define set of its own the shader would have nothing to give back, and the rest
    // would prove nothing.
    ASSERT_GE(shader->getLodLevelAt(0)->customDefineSet, 1);
    manager_->releaseDeviceObjects(); // shut-down: the builder goes first
    ASSERT_EQ(nullptr, manager_->findShaderBuilder());
    shader.reset();
    EXPECT_EQ(nullptr, manager_->findShaderBuilder()) << "the set's builder is gone; nothing to give it back to";
}

TEST_F(CustomShaderTest, LevelsWithoutInjectionsTouchNoDefineSet)
{
    { CustomShader shader(customShaderFile("cs.xml", "<LodLevel startDistance=\"0\"/>"), *manager_); }
    DefineSet set;
    // The first index handed out is 1, so the shader above left none in use.
    EXPECT_EQ(1, manager_->getShaderBuilder()->addCustomDefineSet(set));
}

TEST_F(CustomShaderTest, SharedByFileNameAndCachedEvenWhenMissing)
{
    RecordingLogSink sink;
    // A file that does not exist still gives an object, one without levels, and it is cached and
    // counted like a real one.
    CustomShader* missing = manager_->getCustomShader("nowhere.xml");
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(0, missing->getNumLodLevels());
    EXPECT_EQ(missing, manager_->getCustomShader("nowhere.xml"));
    EXPECT_EQ(2, missing->getRefCount());
    EXPECT_EQ(1u, manager_->getCustomShaderCount());

    customShaderFile("Real.xml", "<LodLevel startDistance=\"0\"/>");
    CustomShader* real = manager_->getCustomShader("Real.xml");
    EXPECT_NE(real, missing);
    EXPECT_EQ(1, real->getNumLodLevels());
    CustomShader* otherCase = manager_->getCustomShader("real.xml");
    EXPECT_NE(real, otherCase) << "names compare case-sensitively";

    // The first release takes the count from 2 to 1, so the entry stays and three remain; the
    // second one drops it. Releasing null changes nothing.
    manager_->releaseCustomShader(missing);
    EXPECT_EQ(3u, manager_->getCustomShaderCount());
    manager_->releaseCustomShader(missing);
    manager_->releaseCustomShader(real);
    manager_->releaseCustomShader(otherCase);
    manager_->releaseCustomShader(nullptr);
    EXPECT_EQ(0u, manager_->getCustomShaderCount());
}

} // namespace
