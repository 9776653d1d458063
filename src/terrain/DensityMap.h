// A square grid of small bit fields laid over a terrain: an optional type
// index in the first bits of each texel, then the density channels that
// detail and foliage layers read. Loaded from VKDM or an image (resource
// type 4), edited through region and parallelogram operations, saved as
// VKDM, and it tells its dependent groups which texels changed.
#pragma once

#include "terrain/DensityMapDesc.h"

#include "base/io/Resource.h"
#include "base/util/BitVector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IDensityMapDependent;

class DensityMap : public Resource {
public:
    static constexpr int RESOURCE_TYPE = 4;

    // The texel rows a parallelogram covers, and its bounding rectangle.
    struct Scan {
        int firstRow = 0;
        int rowCount = 0;
        int firstColumn = 0;
        int columnCount = 0;
        // Per row k: the covered columns [rowFirst[k], rowLast[k]].
        std::vector<int> rowFirst;
        std::vector<int> rowLast;
    };

    // A parallelogram by its corners in texel units: P0 the corner, P1 =
    // P0 + e1, P2 = P0 + e1 + e2, P3 = P0 + e2.
    struct Parallelogram {
        double x[4];
        double y[4];
        // The corners summed with the rounding error of each addition added
        // back, so that edges that cancel (long, folded shapes) keep the
        // corner where it is.
        static Parallelogram fromEdges(double cornerX, double cornerY, double e1x, double e1y, double e2x,
                                       double e2y);
        bool isFinite() const;
    };

    DensityMap(const std::string& name, int type, const DensityMapDesc& desc);
    ~DensityMap() override;

    bool load() override;
    bool create() override;
    void destroyCreated() override;
    void unloadData() override;

    int getSize() const { return size_; }
    int getBitsPerTexel() const { return bitsPerTexel_; }
    int getTypeIndexBits() const { return typeIndexBits_; }
    const std::string& getFileName() const { return fileName_; }
    BitVector* getBits() const { return bits_.get(); }

    // The channel value of texel (column, row): n bits from bit first of
    // the texel, least significant first.
    uint32_t getChannelValue(int column, int row, int first, int n) const;
    void setChannelValue(int column, int row, int first, int n, uint32_t value);
    bool typeIndexEquals(uint32_t texelBitStart, int typeIndex) const;
    void setTypeIndexBits(uint32_t texelBitStart, int typeIndex);

    // True when the n bits from bit first (0 < n < 32) lie inside a texel;
    // otherwise the operation is refused with a log line naming it.
    bool isChannelRangeValid(int first, int n, const char* operation) const;

    int getRegionSum(int x, int y, int width, int height, int first, int n, int shift, int typeIndex) const;
    // The parallelogram operations take texel units in double precision, so
    // that a caller converting from world units keeps every finite shape
    // finite; a corner or edge that is not finite is refused with a line.
    // The count saturates at the int range.
    int getParallelogramSum(double cornerX, double cornerY, double e1x, double e1y, double e2x, double e2y,
                            int first, int n, int shift, int typeIndex, int& count) const;
    int getParallelogramSum(const Parallelogram& shape, int first, int n, int shift, int typeIndex,
                            int& count) const;
    int setParallelogram(double cornerX, double cornerY, double e1x, double e1y, double e2x, double e2y, int first,
                         int n, int shift, int compareTypeIndex, uint32_t value, int newTypeIndex, int& rectX,
                         int& rectY, int& rectWidth, int& rectHeight, int& count);
    // maskMode 0 equal, 1 greater (signed); any other mode fails every test.
    int setMaskedParallelogram(double cornerX, double cornerY, double e1x, double e1y, double e2x, double e2y,
                               int first, int n, int shift, int compareTypeIndex, const DensityMap* maskMap,
                               int maskFirst,
                               int maskN, int maskTypeIndex, int maskMode, int maskCompareValue, uint32_t value,
                               int newTypeIndex, int& rectX, int& rectY, int& rectWidth, int& rectHeight, int& count);
    // A null maskMap writes without a mask.
    int setMaskedParallelogram(const Parallelogram& shape, int first, int n, int shift, int compareTypeIndex,
                               const DensityMap* maskMap, int maskFirst, int maskN, int maskTypeIndex, int maskMode,
                               int maskCompareValue, uint32_t value, int newTypeIndex, int& rectX, int& rectY,
                               int& rectWidth, int& rectHeight, int& count);

    // With no name (null or empty) the map's own file name; the name's
    // extension becomes ".vkdm".
    bool saveToFile(const char* fileName);

    // Dependants are not owned; removal erases the first equal entry.
    void addDependentGroup(IDensityMapDependent* group) { dependentGroups_.push_back(group); }
    void removeDependentGroup(IDensityMapDependent* group);
    const std::vector<IDensityMapDependent*>& getDependentGroups() const { return dependentGroups_; }
    void notifyRegionChanged(int numChanged, int x, int y, int width, int height, int firstChanged);

    // The texels a parallelogram (corner and two edges, texel units) covers,
    // its corners clamped into the map before the scan, so the scan only
    // ever sees coordinates inside the map (a NaN corner lies at 0).
    Scan rasterizeParallelogram(double cornerX, double cornerY, double e1x, double e1y, double e2x,
                                double e2y) const;
    Scan rasterizeParallelogram(const Parallelogram& shape) const;

    float lowerRoundOffset_ = 0.5f;
    float upperRoundOffset_ = 0.5f;

private:
    bool loadVkdm(const std::string& path);
    bool loadImage();
    uint32_t texelStart(int column, int row) const
    {
        return static_cast<uint32_t>(row * size_ + column) * static_cast<uint32_t>(bitsPerTexel_);
    }
    bool isParallelogramFinite(const Parallelogram& shape, const char* operation) const;
    bool maskPasses(const DensityMap* maskMap, int column, int row, float maskScale, int maskBlock,
                    int maskFirst, int maskN, int maskTypeIndex, int maskMode, int maskCompareValue) const;

    std::string fileName_;
    std::unique_ptr<BitVector> bits_;
    int size_ = 0;
    int bitsPerTexel_;
    int typeIndexBits_;
    std::vector<IDensityMapDependent*> dependentGroups_;
};
