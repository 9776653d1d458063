// Parameter blocks and the parameter-name table they read: slot growth,
// matrices by rows or columns, lookups by name.
#include "render/ShaderParameters.h"

#include "render/ShaderParameterTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Column-major: element (row r, column c) = 10 r + c, so rows and columns
// are told apart by their digits.
Matrix4 numberedMatrix()
{
    Matrix4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m.at(r, c) = float(10 * r + c);
    return m;
}

class ShaderParametersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The entries are chosen to leave gaps: world covers registers 4 to 7, so 1 to 3 belong to
        // no name here.
        table_.set("tint", 0);
        table_.set("world", 4);
        table_.set("In.samplers.baseMap", 1);
        // normalMap is in the sampler list but not in the table, which lets a test see which of
        // the two a lookup uses.
        samplers_ = {"In.samplers.baseMap", "In.samplers.normalMap"};
    }

    ShaderParameterTable table_;
    std::vector<std::string> samplers_;
};

TEST_F(ShaderParametersTest, MatrixGrowsTheBlockAndLeavesTheGapUnset)
{
    ShaderParameters block(table_, samplers_, true);
    const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats fill slots 0 and 1, so the block ends just short of the gap.
    block.setFloat4Array(0, v, 2);
    ASSERT_EQ(block.getValues().size(), 2u);
    // A matrix takes four slots, so one at 4 needs a block of 8. Slots 2 and 3 come into being
    // only through that growth and must stay marked as unset.
    block.setMatrix(4, numberedMatrix());
    const auto& values = block.getValues();
    ASSERT_EQ(values.size(), 8u);
    EXPECT_TRUE(values[1].isSet);
    EXPECT_EQ(values[1].values[3], 8.0f);
    EXPECT_FALSE(values[2].isSet);
    EXPECT_FALSE(values[3].isSet);
    EXPECT_EQ(values[2].values[0], 0.0f);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(values[4 + k].isSet);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(values[4 + k].values[j], float(10 * k + j)); // row k
    }
}

TEST_F(ShaderParametersTest, MatricesGoInByRowsOrByColumns)
{
    struct Case {
        bool transpose;
        float slot1[4]; // the second register of the matrix
    };
    // The second register tells the two layouts apart: by rows it is row 1, which is 10, 11, 12,
    // 13, and by columns it is column 1, which is 1, 11, 21, 31.
    const Case cases[] = {{true, {10, 11, 12, 13}}, {false, {1, 11, 21, 31}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transpose);
        ShaderParameters block(table_, samplers_, c.transpose);
        const Matrix4 pair[2] = {numberedMatrix(), numberedMatrix()};
        block.setMatrixArray(2, pair, 2);
        ASSERT_EQ(block.getValues().size(), 10u);
        // Starting at slot 2, the first matrix takes 2 to 5 and the second 6 to 9, so their second
        // registers are 3 and 7 and the block has 10 slots.
        for (int slot : {3, 7}) // second register of each matrix
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(block.getValues()[slot].values[j], c.slot1[j]);
        EXPECT_FALSE(block.getValues()[1].isSet);
    }
}

TEST_F(ShaderParametersTest, NamesAreLookedUpInTheParameterTable)
{
    ShaderParameters block(table_, samplers_, true);
    const float v[4] = {1, 1, 1, 1};
    const unsigned t[4] = {7, 8, 9, 10};
    // An unknown name gives -1 and must not grow the block, while a known one gives the index it
    // was written to.
    EXPECT_EQ(block.setFloat4ByName("nope", v), -1);
    EXPECT_EQ(block.setMatrixByName("nope", numberedMatrix()), -1);
    EXPECT_TRUE(block.getValues().empty());
    EXPECT_EQ(block.setFloat4ByName("tint", v), 0);
    EXPECT_EQ(block.setMatrixByName("world", numberedMatrix()), 4);
    EXPECT_EQ(block.getValues().size(), 8u);

    // Samplers are found through the parameter table, not the sampler list.
    EXPECT_EQ(block.setTextureByName("In.samplers.normalMap", t), -1);
    EXPECT_TRUE(block.getTextures().empty());
    EXPECT_EQ(block.setTextureByName("In.samplers.baseMap", t), 1);
    // Textures have their own slots, apart from the values. Index 1 makes two of them, with slot 0
    // left unset.
    ASSERT_EQ(block.getTextures().size(), 2u);
    EXPECT_FALSE(block.getTextures()[0].isSet);
    EXPECT_TRUE(block.getTextures()[1].isSet);
    EXPECT_EQ(block.getTextures()[1].words[3], 10u);
}

TEST_F(ShaderParametersTest, ListsKeepTheOrderNamesWereEntered)
{
    table_.set("tint", 9); // a later entry replaces the index, not the place
    ShaderParameters block(table_, samplers_, true);
    std::vector<std::pair<std::string, int>> names = {{"first", -5}};
    // The names are added behind what the vector already holds, so the entry put in beforehand
    // stays first.
    block.getParameterNames(names);
    std::vector<std::pair<std::string, int>> expected = {
        {"first", -5}, {"tint", 9}, {"world", 4}, {"In.samplers.baseMap", 1}};
    EXPECT_EQ(names, expected);
    std::vector<std::string> samplers;
    block.getTextureNames(samplers);
    EXPECT_EQ(samplers, samplers_);
    EXPECT_EQ(block.getParameterIndex("world"), 4);
    EXPECT_EQ(block.getParameterIndex("World"), -1);
}

TEST_F(ShaderParametersTest, NegativeIndicesNameNoSlot)
{
    ShaderParameters block(table_, samplers_, true);
    const float v[4] = {1, 2, 3, 4};
    const unsigned t[4] = {1, 2, 3, 4};
    block.setFloat4(-1, v);
    // Slots -1 to 2 would include three valid ones, but the whole matrix is dropped and not
    // written in part. Since -1 is also what a failed lookup returns, that result can be passed on
    // to these setters without effect.
    block.setMatrix(-1, numberedMatrix());
    block.setTexture(-1, t);
    EXPECT_TRUE(block.getValues().empty());
    EXPECT_TRUE(block.getTextures().empty());
}

} // namespace
