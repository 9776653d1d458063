// The node of one terrain detail layer: below the terrain node it keeps a
// camera-centred grid of cells (one level, reaching the layer's view
// distance), each a copy of the terrain surface with the layer's material,
// its density channels handed to the shader as a small texture and its
// shader variant chosen by the channels present. It owns the layer's
// density-map state and operations, and paints the layer's distance colours
// into the terrain's colour map.
#pragma once

#include "terrain/DensityMap.h"
#include "terrain/IDensityMapDependent.h"
#include "terrain/detail/FoliageLayerDesc.h"
#include "terrain/detail/LocalGeometryTransformGroup.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class BaseTerrain;
class ChannelDefineSet;
class DensityMap;
class IIndexBuffer;
class IRenderDevice;
class IVertexDeclaration;
class Material;
class TerrainTransformGroup;

class TerrainDetailTransformGroup : public LocalGeometryTransformGroup, public IDensityMapDependent {
public:
    struct DirtyRect {
        int x, y, width, height;
        bool operator<(const DirtyRect& o) const;
    };

    // The engine's foliage view-distance coefficient, by which layers scale
    // their view distance when built (null: 1). The application points it
    // at its setting at start-up.
    static const float*& foliageViewDistanceCoeffSource();
    static float getFoliageViewDistanceCoeff();

    // The group stays empty (no cells) without a terrain, a density map,
    // or a grid of at least two cells a side. createGeometry is false when
    // a foliage group builds its base.
    TerrainDetailTransformGroup(const std::string& name, TerrainTransformGroup* terrain,
                                const FoliageLayerDesc& desc, bool createGeometry = true);
    ~TerrainDetailTransformGroup() override;

    const char* getClassName() const override { return "TerrainDetailTransformGroup"; }
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    // --- density map (world coordinates are the terrain's x and z) ---
    int getDensityMapChannelOffset() const override { return densityMapChannelOffset_; }
    int getNumDensityMapChannels() const override { return numDensityMapChannels_; }
    void onDensityMapChanged(int x, int y, int width, int height) override;

    int getDensityParallelogram(float x, float z, float widthX, float widthZ, float heightX, float heightZ,
                                int firstChannel, int numChannels, int& count) const;
    // Sums of the previous values.
    uint32_t setDensityParallelogram(float x, float z, float widthX, float widthZ, float heightX, float heightZ,
                                     int firstChannel, int numChannels, int value, int& count);
    uint32_t setDensityMaskedParallelogram(float x, float z, float widthX, float widthZ, float heightX,
                                           float heightZ, int firstChannel, int numChannels,
                                           const TerrainDetailTransformGroup* maskGroup, int maskFirstChannel,
                                           int maskNumChannels, int value, int& count);
    int getDensityRegion(float x, float z, float width, float height, int firstChannel, int numChannels) const;
    int getDensityRegionWorld(float x, float z, float width, float height, int firstChannel,
                              int numChannels) const;
    bool saveDensityMapToFile(const char* fileName);
    // The map's file name after its last "/"; "" without a map.
    std::string getDensityMapFileName() const;

    void setDensityNewTypeIndexMode(int mode);
    void setDensityTypeIndexCompareMode(int mode);
    void setDensityReturnValueShift(int shift) { returnValueShift_ = shift; }
    void setDensityMaskParams(const char* compare, int value);

    // The colours of a texel rectangle, painted into the terrain colour map.
    void updateDistanceColors(int x, int y, int width, int height);

    DensityMap* getDensityMap() const { return densityMap_; }
    // The terrain node, or null once it is gone.
    TerrainTransformGroup* getTerrainNode() const;
    Material* getMaterial() const { return material_; }
    int getCellHeightmapSize() const { return cellHeightmapSize_; }
    int getCellsPerSide() const { return cellsPerSide_; }
    int getTexelsPerCell() const { return texelsPerCell_; }
    float getTexelsPerCellFloat() const { return texelsPerCellFloat_; }
    float getViewDistance() const { return viewDistance_; }
    int getDensityMapTypeIndex() const { return densityMapTypeIndex_; }
    int getNewTypeIndex() const { return newTypeIndex_; }
    int getCompareTypeIndex() const { return compareTypeIndex_; }
    int getReturnValueShift() const { return returnValueShift_; }
    bool getMaskCompareGreater() const { return maskCompareGreater_; }
    int getMaskValue() const { return maskValue_; }
    int getNumDistanceColors() const { return numDistanceColors_; }
    // {0xFF when valid else 0, r, g, b} of colour i (0-based).
    const std::array<uint8_t, 4>& getDistanceColor(int i) const { return distanceColors_[size_t(i)]; }
    ChannelDefineSet* getChannelDefineSet() const { return channelDefineSet_; }
    const std::set<DirtyRect>& getDirtyRects() const { return dirtyRects_; }
    IIndexBuffer* getIndexBuffer() const { return indexBuffer_; }
    IVertexDeclaration* getVertexDeclaration() const { return vertexDeclaration_; }
    int getIndexCount() const { return indexCount_; }

    // Density-map texel coordinate of a world coordinate (x or z).
    double worldToTexel(double w) const;
    DensityMap::Parallelogram texelParallelogram(float x, float z, float widthX, float widthZ, float heightX,
                                                 float heightZ) const;

protected:
    void buildCell(LocalGeometryShape* cell) override;
    void clearCell(LocalGeometryShape* cell) override;
    void releaseCell(LocalGeometryShape* cell) override;
    LocalGeometryShape* createCellShape(const std::string& name, int levelIndex) override;
    // The cells of a changed rectangle (cell coordinates) rebuild.
    virtual void onRegionChanged(int cx, int cz, int width, int height);

    // The terrain data; null without a terrain node.
    BaseTerrain* terrainData() const;
    // True while the terrain is there; else logs that the density map is
    // not read or edited.
    bool hasTerrainFor(const char* what) const;
    IRenderDevice* renderDevice() const;
    bool hasCells() const { return usable_; }

    int terrainId_ = 0; // the terrain node, found by entity id
    Material* material_ = nullptr;      // one reference held
    DensityMap* densityMap_ = nullptr;  // one reference held
    int cellHeightmapSize_ = 1;
    int cellsPerSide_ = 0;
    float viewDistance_ = 0.0f;
    float terrainOffset_ = 0.0f;
    std::string densityMapShaderName_;
    int texelsPerCell_ = 0;
    float texelsPerCellFloat_ = 0.0f;
    int margin_ = 1;
    int densityMapChannelOffset_ = 0;
    int numDensityMapChannels_ = 1;
    int densityMapTypeIndex_ = -1;
    int newTypeIndex_ = -1;
    int compareTypeIndex_ = -1;
    int returnValueShift_ = 0;
    bool maskCompareGreater_ = true;
    int maskValue_ = 0;
    IVertexDeclaration* vertexDeclaration_ = nullptr; // owned
    IIndexBuffer* indexBuffer_ = nullptr;             // owned
    int indexCount_ = 0;

private:
    // After a render event: the terrain patches under the built cells are
    // drawn at full detail in this frame, the surface the cells copy, so a
    // layer at any offset (0 included) lies on the ground and not under it.
    void keepGroundUnderCellsDetailed(int eventId, void* arg2);

    void notifyAfterWrite(int value, uint32_t sum, int firstChannel, int numChannels, int rectX, int rectY,
                          int rectWidth, int rectHeight);
    bool distanceColorOf(int column, int row, uint8_t rgb[3]) const;

    int numDistanceColors_ = 0;
    std::array<std::array<uint8_t, 4>, FoliageLayerDesc::MAX_DISTANCE_COLORS> distanceColors_{};
    std::set<DirtyRect> dirtyRects_;
    ChannelDefineSet* channelDefineSet_ = nullptr; // shared; one holder counted
    bool usable_ = false;
};
