// The eight pass-type rows, the shadow-format probe that shapes rows 2 and
// 3, and the rows the materials' pass table receives.
#include "scenegraph/renderer/RenderStatePresets.h"

#include "support/RecordingRenderDevice.h"

#include "base/3d/PixelFormat.h"
#include "render/MaterialPassTable.h"

#include <gtest/gtest.h>

namespace {

// The rows and the chosen shadow formats are static and outlive a test, so they are reset on both
// sides: before, against leftovers of other tests, and after, so that nothing probed on device_
// remains once it is destroyed.
class RenderStatePresetsTest : public ::testing::Test {
protected:
    void SetUp() override { RenderStatePresets::reset(); }
    void TearDown() override
    {
        RenderStatePresets::reset();
        // init() also makes the rows available to the materials, so the table has to be detached
        // as well.
        MaterialPassTable::setProvider(nullptr);
    }
    renderertest::RecordingRenderDevice device_;
};

// Expected values of one row, in the order the table below lists them. The two blend factors count
// only when blend is true.
struct RowCase {
    int row;
    int clearMask;
    bool colorWrite[4];
    bool depthWrite;
    bool blend;
    int blendSrc, blendDst;
    int lightMode;
    int passSequence;
    bool allowAlphaTest;
    bool blendedPass;
    bool ambient, diffuse;
    int kind;
};

TEST_F(RenderStatePresetsTest, RowsWithADepthShadowFormat)
{
    // Both kinds of format are on offer: the ordinary shadow map takes the depth format, while the
    // cube map takes the colour one.
    device_.supportedFormats = {PF_DEPTH24, PF_SHORT_RGBA64};
    RenderStatePresets::init(&device_);
    ASSERT_TRUE(RenderStatePresets::isDepthShadowFormat());
    EXPECT_EQ(PF_DEPTH24, RenderStatePresets::getShadowFormat());
    EXPECT_EQ(PF_SHORT_RGBA64, RenderStatePresets::getCubeShadowFormat());

    // Row 5 adds light on top of what row 4 drew, so it clears nothing, leaves depth alone and
    // omits ambient, which would otherwise be added once more for each further light set. Row 6
    // writes alpha only.
    const RowCase cases[] = {
        {0, 3, {false, false, false, false}, true, false, 7, 9, 0, 2, true, false, false, false, 0},
        {1, 3, {true, true, true, true}, true, false, 7, 9, 2, 2, false, false, true, true, 3},
        {2, 2, {false, false, false, false}, true, false, 7, 9, 0, 2, true, false, false, false, 2},
        {3, 3, {true, true, true, true}, true, false, 7, 9, 0, 2, true, false, false, false, 2},
        {4, 3, {true, true, true, true}, true, false, 7, 9, 2, 0, true, false, true, true, 0},
        {5, 0, {true, true, true, true}, false, true, 0, 0, 1, 1, true, false, false, true, 0},
        {6, 0, {false, false, false, true}, false, false, 7, 9, 0, 2, true, false, false, false, 4},
        {7, 0, {true, true, true, true}, false, true, 7, 9, 2, 0, false, true, true, true, 0},
    };
    for (const RowCase& c : cases) {
        const PassTypePreset& row = RenderStatePresets::row(c.row);
        // All rows go through the same checks, so without the trace a failure would not tell which
        // row it belongs to.
        SCOPED_TRACE("row " + std::to_string(c.row));
        EXPECT_EQ(c.clearMask, row.clearMask);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.colorWrite[i], row.colorWrite[i]) << i;
        EXPECT_EQ(c.depthWrite, row.depthWrite);
        EXPECT_EQ(c.blend, row.blend);
        // Rows that do not blend carry 7 and 9 in the table, but those values have no effect and
        // are not compared.
        if (c.blend) {
            EXPECT_EQ(c.blendSrc, row.blendSrc);
            EXPECT_EQ(c.blendDst, row.blendDst);
        }
        EXPECT_EQ(c.lightMode, row.lightMode);
        EXPECT_EQ(c.passSequence, row.passSequence);
        EXPECT_EQ(c.allowAlphaTest, row.allowAlphaTest);
        EXPECT_EQ(c.blendedPass, row.blendedPass);
        EXPECT_EQ(c.ambient, row.ambient);
        EXPECT_EQ(c.diffuse, row.diffuse);
        EXPECT_EQ(c.kind, row.kind);
    }
    EXPECT_TRUE(RenderStatePresets::row(2).projectiveDepth);
    EXPECT_TRUE(RenderStatePresets::row(2).depthOnly);
    EXPECT_FALSE(RenderStatePresets::row(3).projectiveDepth);
    EXPECT_TRUE(RenderStatePresets::row(6).refractionPass);
    EXPECT_FLOAT_EQ(1.0f, RenderStatePresets::row(3).clearColor[0]);
}

TEST_F(RenderStatePresetsTest, ColourShadowFormatMakesTheProjectivePassWriteColour)
{
    device_.supportedFormats = {PF_FLOAT_RGBA64};
    RenderStatePresets::init(&device_);
    EXPECT_FALSE(RenderStatePresets::isDepthShadowFormat());
    EXPECT_EQ(PF_FLOAT_RGBA64, RenderStatePresets::getShadowFormat());
    const PassTypePreset& row = RenderStatePresets::row(2);
    // With a depth format this mask is 2 and colour writes are off. Here the depth has to be
    // stored in a colour target, so colour is cleared too, to 1, and written.
    EXPECT_EQ(3, row.clearMask);
    EXPECT_TRUE(row.colorWrite[0] && row.colorWrite[3]);
    EXPECT_FLOAT_EQ(1.0f, row.clearColor[2]);
}

TEST_F(RenderStatePresetsTest, MaterialsReadTheSameRows)
{
    device_.supportedFormats = {PF_SHORT_RGBA64};
    RenderStatePresets::init(&device_);
    // Read after init(), which is what fills the table; nothing in this test sets a provider
    // itself.
    const MaterialPassType* rows = MaterialPassTable::get();
    // The same values as lightMode and ambient of row 5 in the table above, under the field names
    // the materials use.
    EXPECT_EQ(1, rows[5].mode);    // the subsequent lighting pass
    EXPECT_FALSE(rows[5].ambient);
    EXPECT_TRUE(rows[7].drawsBlended);
    EXPECT_TRUE(rows[6].refractionOnly);
    // Colour shadow maps: the projective shadow pass writes colour.
    EXPECT_TRUE(rows[2].writesAllColors());
    EXPECT_TRUE(rows[2].projectedDepthVisualisation);
}

} // namespace
