// The node of one foliage layer: crossed billboards planted on the terrain
// wherever the layer's density channels say so, cell by cell around the
// camera, always the same plants for a cell. The plants may grow: their
// state lives in the top bits of the layer's channels, a slow sweep over
// the whole terrain advances it, and it scales the plants and picks their
// texture column. The growth position can be saved to and loaded from XML.
#pragma once

#include "terrain/detail/TerrainDetailTransformGroup.h"

#include <cstdint>
#include <string>
#include <vector>

class VertexBufferPool;

class FoliageTransformGroup : public TerrainDetailTransformGroup {
public:
    // One plant of a cell, in the group's units measured from the
    // terrain's corner.
    struct Plant {
        float x, z;
        float r2, r3; // the draws that pick height and angle / atlas tile
        int state;
    };

    FoliageTransformGroup(const std::string& name, TerrainTransformGroup* terrain, const FoliageLayerDesc& desc);

    // A draw of the 15-bit generator as a number in [0, 1).
    static float unitDraw(int value);
    // The texture columns [u0, u1] of the atlas tile a draw r3 picks, for a
    // plant without growth states.
    static void atlasColumns(float r3, int atlasSize, float& u0, float& u1);
    ~FoliageTransformGroup() override;

    const char* getClassName() const override { return "FoliageTransformGroup"; }
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    // Whether texel (column, row) holds a plant, and its growth state.
    bool readPlantState(int column, int row, int& state) const;
    // The plants of the cell at terrain cell (gx, gz), as buildCell places
    // them; the caller's random sequence is left as it was.
    std::vector<Plant> placePlants(int gx, int gz) const;
    // One growth step with frame time dtMs, once per renderer frame.
    void updateGrowth(uint32_t frame, float dtMs);

    void setEnableGrowth(bool enable) { growthEnabled_ = enable; }
    bool saveGrowthStateToFile(const char* fileName) const;
    bool loadGrowthStateFromFile(const char* fileName);
    float getGrowthStateTime() const { return growthStateTime_; }
    // A negative or NaN period is refused with a message; the rate stays.
    void setGrowthStateTime(float time);
    float getFoliageViewDistance() const { return viewDistance_; }

    int getBlocksPerCell() const { return blocksPerCell_; }
    int getGrowthNumStates() const { return growthNumStates_; }
    int getGrowthBits() const { return growthBits_; }
    int getGrowthFirstBit() const { return growthFirstBit_; }
    unsigned getGrowthCursor() const { return growthCursor_; }
    float getGrowthTimer() const { return growthTimer_; }
    float getGrowthRate() const { return growthRate_; }
    bool isGrowthEnabled() const { return growthEnabled_; }
    bool getCellMayGrow(int cell) const;
    VertexBufferPool* getVertexBufferPool() const { return vertexBufferPool_; }

protected:
    void buildCell(LocalGeometryShape* cell) override;
    void clearCell(LocalGeometryShape* cell) override;
    void releaseCell(LocalGeometryShape* cell) override;
    LocalGeometryShape* createCellShape(const std::string& name, int levelIndex) override;
    void onRegionChanged(int cx, int cz, int width, int height) override;

private:
    void buildCellGeometry(LocalGeometryShape* cell, const std::vector<Plant>& plants);
    void hideCell(LocalGeometryShape* cell);
    bool growCell(int gx, int gz);
    // True for a period of 0 or more; otherwise logs it.
    bool isGrowthStateTime(float time) const;

    bool separateAvailabilityChannel_ = true;
    int blocksPerCell_ = 0;
    int atlasSize_ = 1;
    float width_ = 2.0f;
    float height_ = 2.0f;
    float heightVariance_ = 0.2f;
    float horizontalPositionVariance_ = 0.3f;
    int growthNumStates_ = 0;
    float growthStateTime_ = 0.0f;
    float growthTimer_ = 0.0f;
    unsigned growthCursor_ = 0;
    int growthBits_ = 0;
    int growthFirstBit_ = 0;
    bool growthEnabled_ = true;
    // Cells per millisecond of the sweep; 0 leaves the plants as they are
    // (no growth period, or growth bits that would not fit the channels).
    float growthRate_ = 0.0f;
    uint32_t lastGrowthFrame_ = 0;
    std::vector<bool> cellMayGrow_;
    VertexBufferPool* vertexBufferPool_ = nullptr; // one reference held
    std::vector<uint8_t> scratch_;
};
