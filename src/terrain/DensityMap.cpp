// Density-map loading and saving, texel access, region and parallelogram
// reads and writes, and the change notification of dependent groups.
#include "terrain/DensityMap.h"

#include "terrain/IDensityMapDependent.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/Image.h"
#include "base/io/ImageUtil.h"
#include "base/io/VKDMFile.h"
#include "base/log/Log.h"
#include "base/math/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

bool endsWith(const std::string& text, const char* suffix)
{
    // The length test must come first: with a text shorter than the suffix the subtraction would
    // wrap around and compare would throw. The match is case-sensitive.
    const size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Only the file's own extension is replaced: a "." in a folder name
// ("maps.d/grass") belongs to the folder.
std::string withVkdmExtension(const std::string& name)
{
    // Both separators count. "maps/grass.png" has its slash at 4 and its dot at 10, so the dot is
    // the file's own and the result is "maps/grass.vkdm"; "maps.d/grass" has its dot before the
    // slash and becomes "maps.d/grass.vkdm".
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    const bool ownDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (ownDot ? name.substr(0, dot) : name) + ".vkdm";
}

// A texel's value with the script's shift, in 64 bits: a shift near the int
// range must neither overflow nor turn a large channel value negative.
int64_t shifted(uint32_t value, int shift)
{
    // A result below zero counts as zero: value 3 with shift -5 adds 0 to a sum, not -2.
    return std::max<int64_t>(0, static_cast<int64_t>(value) + shift);
}

// There is no lower limit because the totals passed in are sums of shifted() results, which are
// not negative.
int saturated(int64_t total)
{
    return total > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(total);
}

int clampInt(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

float clampFloat(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

int saturatedCount(int64_t count)
{
    return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

}  // namespace

// The resource name doubles as the file name. No bits exist until load() succeeds, so the region
// and parallelogram methods test bits_ before they touch a texel.
DensityMap::DensityMap(const std::string& name, int type, const DensityMapDesc& desc)
    : Resource(name, type), fileName_(name), bitsPerTexel_(desc.numChannels), typeIndexBits_(desc.numTypeIndexChannels)
{
}

DensityMap::~DensityMap() = default;

// Reads into locals and changes the members last, so a failed read or a map that is not square
// leaves the object as it was. The map must be square because one size_ serves both axes.
bool DensityMap::loadVkdm(const std::string& path)
{
    // A negative count would turn into a huge unsigned one in the cast below.
    if (bitsPerTexel_ <= 0)
        return false;
    std::unique_ptr<BitVector> loaded;
    uint32_t width = 0, height = 0, bytesPerElement = 0;
    if (!VKDMFile::load(path.c_str(), loaded, static_cast<uint32_t>(bitsPerTexel_), width, height, bytesPerElement))
        return false;
    if (width != height)
        return false;
    size_ = static_cast<int>(width);
    bits_ = std::move(loaded);
    return true;
}

// Builds the bits from the first channel of a square image. The low bits of that byte become the
// low bits of the texel: with 4 bits per texel a pixel of 0xA5 is stored as 5.
bool DensityMap::loadImage()
{
    Image* image = ImageUtil::loadImageFile(fileName_.c_str());
    if (image == nullptr || !image->loaded || image->width != image->height || image->width <= 0 ||
        bitsPerTexel_ <= 0) {
        ImageUtil::freeImage(image);
        return false;
    }
    const int size = image->width;
    // Computed in 64 bits because the product can pass 32: a side of 32768 with 8 bits per texel
    // needs 2^33 bits. The limit has to be tested before the cast to uint32_t below.
    const uint64_t bitCount = uint64_t(size) * size * bitsPerTexel_;
    if (bitCount > VKDMFile::kMaxBits) {
        ImageUtil::freeImage(image);
        return false;
    }
    auto bits = std::make_unique<BitVector>(static_cast<uint32_t>(bitCount));
    // One image byte supplies at most 8 bits; the higher bits of a wider texel are not written
    // here.
    const int used = std::min(bitsPerTexel_, 8);
    const size_t pixels = size_t(size) * size;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t value = image->data[i * image->channels];
        for (int j = 0; j < used; ++j) {
            // Zero bits are skipped, so the loop relies on a new BitVector starting out cleared.
            if (value & (1u << j))
                bits->setBit(static_cast<uint32_t>(i * bitsPerTexel_ + j), true);
        }
    }
    ImageUtil::freeImage(image);
    size_ = size;
    bits_ = std::move(bits);
    return true;
}

// Picks the source: a .vkdm name is read directly, and for another name a .vkdm file beside it
// wins over the image. If that sibling opens but fails to load, the image is not tried as a
// fallback.
bool DensityMap::load()
{
    if (isLoaded())
        return true;
    if (fileName_.size() >= 5 && endsWith(fileName_, ".vkdm")) {
        loadVkdm(fileName_);
    } else {
        const std::string sibling = withVkdmExtension(fileName_);
        // Opened just to learn whether the sibling exists; the handle is deleted before loadVkdm()
        // reads the file by its path.
        File* file = FileSystem::getInstance().open(sibling.c_str(), File::MODE_READ);
        if (file != nullptr) {
            delete file;
            loadVkdm(sibling);
        } else {
            loadImage();
        }
    }
    // The loaders' return values can be ignored: both assign bits_ as their last step on success,
    // so a non-null pointer means the data is complete.
    setLoaded(bits_ != nullptr);
    return isLoaded();
}

// There is nothing to build beyond the data itself, so this sets the flag and cannot fail.
bool DensityMap::create()
{
    setCreated(true);
    return true;
}

void DensityMap::destroyCreated()
{
    setCreated(false);
}

void DensityMap::unloadData()
{
    if (!isLoaded())
        return;
    // size_ keeps its old value, so bits_, not the size, tells whether there is data to read.
    bits_.reset();
    setLoaded(false);
}

// Bit first + j of the texel becomes bit j of the result, so stored bits 1, 0, 1 read as 5.
// Nothing is checked here: the data must be loaded, the texel inside the map and the range
// accepted by isChannelRangeValid().
uint32_t DensityMap::getChannelValue(int column, int row, int first, int n) const
{
    const uint32_t start = texelStart(column, row) + static_cast<uint32_t>(first);
    uint32_t value = 0;
    for (int j = 0; j < n; ++j) {
        if (bits_->getBit(start + j))
            value |= 1u << j;
    }
    return value;
}

// Mirrors getChannelValue() and has the same preconditions. Bits of the value above n are dropped:
// 9 written to 3 channels is stored as 1.
void DensityMap::setChannelValue(int column, int row, int first, int n, uint32_t value)
{
    const uint32_t start = texelStart(column, row) + static_cast<uint32_t>(first);
    for (int j = 0; j < n; ++j)
        bits_->setBit(start + j, (value >> j) & 1u);
}

// The type index sits in the lowest bits of a texel. A map without type bits behaves as if its
// texels had index 0. The wildcard -1 is not handled here; callers test for it first.
bool DensityMap::typeIndexEquals(uint32_t texelBitStart, int typeIndex) const
{
    if (typeIndexBits_ == 0)
        return typeIndex == 0;
    int value = 0;
    for (int j = 0; j < typeIndexBits_; ++j) {
        if (bits_->getBit(texelBitStart + j))
            value |= 1 << j;
    }
    return value == typeIndex;
}

// An index too large for the type bits is cut, not refused: 9 in 3 bits becomes 1. With no type
// bits the call does nothing.
void DensityMap::setTypeIndexBits(uint32_t texelBitStart, int typeIndex)
{
    for (int j = 0; j < typeIndexBits_; ++j)
        bits_->setBit(texelBitStart + j, (typeIndex >> j) & 1);
}

// Guards the unchecked bit access of the channel readers and writers. With 5 bits per texel, first
// 2 and n 3 pass, while first 3 and n 3 are refused and logged. The sum is taken in 64 bits so
// that extreme arguments cannot wrap past the test.
bool DensityMap::isChannelRangeValid(int first, int n, const char* operation) const
{
    // Past the texel the bits belong to the next texel (or lie outside the
    // map), and 32 bits or more no longer fit the value.
    if (first >= 0 && n > 0 && n < 32 && int64_t(first) + n <= bitsPerTexel_)
        return true;
    Log::getInstance() << "Error: density map " << fileName_.c_str() << ": " << operation << " refused, channels "
                       << first << " + " << n << " outside its " << bitsPerTexel_ << " bits per texel\n";
    return false;
}

namespace {

// How often each texel index of one axis is read by a span of `extent` from
// `start` when indices outside [0, size) read the edge texel.
std::vector<int64_t> spanCounts(int start, int extent, int size)
{
    std::vector<int64_t> counts(static_cast<size_t>(size), 0);
    const int64_t begin = start, end = int64_t(start) + extent;
    // With a single texel both edges are the same one, so it takes the whole extent; the general
    // code below would overwrite its first count with the last.
    if (size == 1) {
        counts[0] = extent;
        return counts;
    }
    // Collects the indices up to and including 0. Start -2 with extent 5 and size 4 covers -2 to
    // 2, which gives the counts 3, 1, 1, 0.
    counts[0] = std::max<int64_t>(0, std::min<int64_t>(end, 1) - begin);
    for (int i = 1; i < size - 1; ++i)
        counts[static_cast<size_t>(i)] = begin <= i && i < end ? 1 : 0;
    // Collects the indices from the last texel onwards. Start 2 with extent 5 and size 4 covers 2
    // to 6, so texel 2 is read once and texel 3 four times.
    counts[static_cast<size_t>(size - 1)] = std::max<int64_t>(0, end - std::max<int64_t>(begin, size - 1));
    return counts;
}

} // namespace

int DensityMap::getRegionSum(int x, int y, int width, int height, int first, int n, int shift, int typeIndex) const
{
    // A negative extent is an empty region, not a huge count.
    if (bits_ == nullptr || width <= 0 || height <= 0 || !isChannelRangeValid(first, n, "region sum"))
        return 0;
    // Texels outside the map read the edge texel; each distinct texel is
    // read once and counted as often as the region reads it, so a script's
    // huge region costs no more than the map, and the sum saturates.
    const std::vector<int64_t> rows = spanCounts(y, height, size_);
    // Clamping acts on the two axes separately, so a texel is read rowCount × columnCount times. A
    // corner texel counted 3 times by rows and 2 times by columns, with a shifted value of 5, adds
    // 30.
    const std::vector<int64_t> columns = spanCounts(x, width, size_);
    const int64_t most = std::numeric_limits<int>::max();
    int64_t total = 0;
    for (int row = 0; row < size_; ++row) {
        const int64_t rowCount = rows[static_cast<size_t>(row)];
        if (rowCount == 0)
            continue;
        for (int column = 0; column < size_; ++column) {
            const int64_t columnCount = columns[static_cast<size_t>(column)];
            if (columnCount == 0)
                continue;
            if (typeIndex != -1 && !typeIndexEquals(texelStart(column, row), typeIndex))
                continue;
            const int64_t value = shifted(getChannelValue(column, row, first, n), shift);
            // rowCount and columnCount are below 2^31 each: no product overflows.
            const int64_t reads = rowCount * columnCount;
            // Dividing the room that is left avoids forming value * reads, which could overflow
            // even 64 bits. The zero test protects the division.
            if (value != 0 && reads > (most - total) / value)
                return static_cast<int>(most);
            total += value * reads;
        }
    }
    return static_cast<int>(total);
}

namespace {

// a + b, and the rounding error of that addition (Knuth's two-sum).
double twoSum(double a, double b, double& error)
{
    const double sum = a + b;
    const double bPart = sum - a;
    // Depends on the operations being done in exactly this order; a compiler allowed to regroup
    // floating-point sums would reduce it to zero. For a = 1e16 and b = 1 the sum stays 1e16 and
    // the error is 1.
    error = (a - (sum - bPart)) + (b - bPart);
    return sum;
}

} // namespace

// Stores the corners in ring order: corner, corner + e1, the far corner, corner + e2. The
// rasterizer relies on this when it takes the corners before and after an index as its neighbours.
DensityMap::Parallelogram DensityMap::Parallelogram::fromEdges(double cornerX, double cornerY, double e1x,
                                                               double e1y, double e2x, double e2y)
{
    // A plain sum of three terms rounds twice. Here both rounding errors are kept and added at the
    // end: 1e16 + 1 + 1 gives 1e16 + 2 instead of 1e16.
    auto far = [](double corner, double e1, double e2) {
        double error1 = 0.0, error2 = 0.0;
        const double partial = twoSum(corner, e1, error1);
        const double sum = twoSum(partial, e2, error2);
        return sum + (error1 + error2);
    };
    Parallelogram shape;
    shape.x[0] = cornerX;
    shape.y[0] = cornerY;
    shape.x[1] = cornerX + e1x;
    shape.y[1] = cornerY + e1y;
    shape.x[2] = far(cornerX, e1x, e2x);
    shape.y[2] = far(cornerY, e1y, e2y);
    shape.x[3] = cornerX + e2x;
    shape.y[3] = cornerY + e2y;
    return shape;
}

// Has to be tested before rasterizing, because the corner clamp there would turn a NaN into 0 and
// an infinity into a map edge and so yield an ordinary-looking shape.
bool DensityMap::Parallelogram::isFinite() const
{
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return false;
    }
    return true;
}

DensityMap::Scan DensityMap::rasterizeParallelogram(double cornerX, double cornerY, double e1x, double e1y,
                                                    double e2x, double e2y) const
{
    return rasterizeParallelogram(Parallelogram::fromEdges(cornerX, cornerY, e1x, e1y, e2x, e2y));
}

// Turns the shape into a bounding rectangle and an inclusive column span per row. It starts at the
// topmost corner, follows the two edges leaving it, and switches a side to the opposite edge once
// the row reaches that side's corner. Needs a loaded map.
DensityMap::Scan DensityMap::rasterizeParallelogram(const Parallelogram& shape) const
{
    Scan scan;
    const double limit = static_cast<double>(size_ - 1);
    // Clamping in double before narrowing keeps the later int casts in range. Corners are moved
    // one by one, so a shape that crosses the border is bent at its corners, not cut along the
    // border.
    auto clampCorner = [limit](double v) { return static_cast<float>(!(v > 0.0) ? 0.0 : (v > limit ? limit : v)); };
    float px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = clampCorner(shape.x[i]);
        py[i] = clampCorner(shape.y[i]);
    }
    const int maxXIndex = MathUtil::indexOfMax(px, 4);
    const int maxYIndex = MathUtil::indexOfMax(py, 4);
    int minXIndex = 0, s = 0;
    for (int i = 1; i < 4; ++i) {
        if (px[i] < px[minXIndex])
            minXIndex = i;
        if (py[i] < py[s])
            s = i;
    }

    // The neighbours of s in the ring: for s = 0 they are 1 and 3, for s = 3 they are 0 and 2.
    int a = (s + 1) % 4;
    int b = (s + 3) % 4;
    // The x part of the edge's unit direction. Neither edge rises above the top corner, so the one
    // with the larger x part bounds the right side. An edge of zero length counts as 0.
    auto unitX = [&](int corner) {
        const float dx = px[corner] - px[s];
        const float dy = py[corner] - py[s];
        const float length = std::sqrt(dx * dx + dy * dy);
        return length > 0.0f ? dx / length : 0.0f;
    };
    // From here on a is the right-hand edge and b the left-hand one.
    if (unitX(a) < unitX(b))
        std::swap(a, b);

    const float minX = px[minXIndex];
    const float minY = py[s];
    const float maxX = px[maxXIndex];
    const float maxY = py[maxYIndex];
    // An edge within a single row has no usable slope; the flags prevent a division by a height
    // difference near zero, and its values stay 0 and unused.
    const bool aFlat = !(std::fabs(py[a] - py[s]) > 0.0001f);
    const bool bFlat = !(std::fabs(py[b] - py[s]) > 0.0001f);
    float slopeA = 0.0f, startA = 0.0f, oppositeB = 0.0f;
    float slopeB = 0.0f, startB = 0.0f, oppositeA = 0.0f;
    if (!aFlat) {
        slopeA = (px[a] - px[s]) / (py[a] - py[s]);
        startA = px[s] - minX;
        // Offset of the line through corner b parallel to edge a, measured at the top row. For
        // corners (2,0), (4,2), (2,4), (0,2) it is 0 - 2 * 1 = -2, so at row 3 the left side lies
        // at 3 - 2 = 1.
        oppositeB = (px[b] - minX) - (py[b] - py[s]) * slopeA;
    }
    if (!bFlat) {
        slopeB = (px[b] - px[s]) / (py[b] - py[s]);
        startB = px[s] - minX;
        oppositeA = (px[a] - minX) - (py[a] - py[s]) * slopeB;
    }

    // The casts truncate, so the offset decides at which fraction a coordinate moves on to the
    // next texel. Lower bounds use ox and upper bounds oy. An offset of 0.5, for example, would
    // take 2.6 to 3 and 2.4 to 2.
    const float ox = lowerRoundOffset_;
    const float oy = upperRoundOffset_;
    scan.firstRow = static_cast<int>(minY + ox);
    scan.rowCount = static_cast<int>(maxY + oy) - scan.firstRow + 1;
    scan.firstColumn = static_cast<int>(minX + ox);
    scan.columnCount = static_cast<int>(maxX + oy) - scan.firstColumn + 1;
    // With an upper offset smaller than the lower one, a thin shape can fall between two rows and
    // give a count of 0; the spans are then empty and the loop does not run.
    scan.rowFirst.resize(std::max(scan.rowCount, 0));
    scan.rowLast.resize(std::max(scan.rowCount, 0));
    const float lastColumn = static_cast<float>(scan.columnCount - 1);
    for (int k = 0; k < scan.rowCount; ++k) {
        const float r = static_cast<float>(scan.firstRow + k);
        const float e = r - minY;
        float left, right;
        if (aFlat && bFlat) {
            // Every corner on one row: the whole bounding span.
            left = 0.0f;
            right = lastColumn;
        } else {
            // Left side: edge b until the row reaches corner b, then the edge parallel to a. In
            // the diamond above, rows 1, 2 and 3 give left 1, 0, 1 and right 3, 4, 3 before
            // clamping and rounding. If a is flat, edge b bounds the left side all the way down.
            if ((py[b] > r && !bFlat) || aFlat)
                left = slopeB * e + startB;
            else
                left = slopeA * e + oppositeB;
            if ((py[a] > r && !aFlat) || bFlat)
                right = slopeA * e + startA;
            else
                right = slopeB * e + oppositeA;
        }
        // A row index can lie slightly above the top corner or below the bottom one, where the
        // lines run on outside the shape. The clamp holds the span within the bounding columns.
        left = clampFloat(left, 0.0f, lastColumn);
        right = clampFloat(right, 0.0f, lastColumn);
        scan.rowFirst[k] = static_cast<int>(minX + left + ox);
        scan.rowLast[k] = static_cast<int>(minX + right + oy);
    }
    return scan;
}

bool DensityMap::isParallelogramFinite(const Parallelogram& shape, const char* operation) const
{
    if (shape.isFinite())
        return true;
    Log::getInstance() << "Error: density map " << fileName_.c_str() << ": " << operation
                       << " refused, a corner is not a finite number\n";
    return false;
}

int DensityMap::getParallelogramSum(double cornerX, double cornerY, double e1x, double e1y, double e2x, double e2y,
                                    int first, int n, int shift, int typeIndex, int& count) const
{
    return getParallelogramSum(Parallelogram::fromEdges(cornerX, cornerY, e1x, e1y, e2x, e2y), first, n, shift,
                               typeIndex, count);
}

// The returned count includes covered texels whose type index does not match; these just add
// nothing to the sum. Refused calls return 0 with a count of 0.
int DensityMap::getParallelogramSum(const Parallelogram& shape, int first, int n, int shift, int typeIndex,
                                    int& count) const
{
    count = 0;
    if (bits_ == nullptr || !isChannelRangeValid(first, n, "parallelogram sum") ||
        !isParallelogramFinite(shape, "parallelogram sum"))
        return 0;
    const Scan scan = rasterizeParallelogram(shape);
    // At most size^2 texels, which may pass the int range on a 1-bit map.
    int64_t covered = 0;
    int64_t total = 0;
    for (int k = 0; k < scan.rowCount; ++k) {
        // Rounding up can carry an index past the last row or column, so it is clamped again
        // before the bits are read.
        const int row = clampInt(scan.firstRow + k, 0, size_ - 1);
        for (int c = scan.rowFirst[k]; c <= scan.rowLast[k]; ++c) {
            const int column = clampInt(c, 0, size_ - 1);
            ++covered;
            if (typeIndex == -1 || typeIndexEquals(texelStart(column, row), typeIndex))
                total += shifted(getChannelValue(column, row, first, n), shift);
        }
    }
    count = saturatedCount(covered);
    return saturated(total);
}

int DensityMap::setParallelogram(double cornerX, double cornerY, double e1x, double e1y, double e2x, double e2y,
                                 int first, int n, int shift, int compareTypeIndex, uint32_t value, int newTypeIndex,
                                 int& rectX, int& rectY, int& rectWidth, int& rectHeight, int& count)
{
    // The null mask switches masking off, so the mask arguments after it are placeholders that are
    // not read.
    return setMaskedParallelogram(Parallelogram::fromEdges(cornerX, cornerY, e1x, e1y, e2x, e2y), first, n, shift,
                                  compareTypeIndex, nullptr, 0, 0, -1, 0, 0, value, newTypeIndex, rectX, rectY,
                                  rectWidth, rectHeight, count);
}

// One passing mask texel in the block is enough. With this map at 1024 and the mask at 2048 the
// scale and block are 2, so texel (10, 4) tests mask columns 20 to 21 and rows 8 to 9. A mask of
// 512 has block 1, and column 5 reads mask column 2.
bool DensityMap::maskPasses(const DensityMap* maskMap, int column, int row, float maskScale, int maskBlock,
                            int maskFirst, int maskN, int maskTypeIndex, int maskMode, int maskCompareValue) const
{
    const int maskSize = maskMap->getSize();
    for (int a = 0; a < maskBlock; ++a) {
        for (int b = 0; b < maskBlock; ++b) {
            int mc = column, mr = row;
            if (maskSize != size_) {
                mc = static_cast<int>(column * maskScale + b);
                mr = static_cast<int>(row * maskScale + a);
            }
            mc = clampInt(mc, 0, maskSize - 1);
            mr = clampInt(mr, 0, maskSize - 1);
            if (maskTypeIndex != -1 && !maskMap->typeIndexEquals(maskMap->texelStart(mc, mr), maskTypeIndex))
                continue;
            const int maskValue = static_cast<int>(maskMap->getChannelValue(mc, mr, maskFirst, maskN));
            // Mode 0 asks for equality and mode 1 for a greater value; with another mode no texel
            // passes.
            if ((maskMode == 0 && maskValue == maskCompareValue) || (maskMode == 1 && maskValue > maskCompareValue))
                return true;
        }
    }
    return false;
}

int DensityMap::setMaskedParallelogram(double cornerX, double cornerY, double e1x, double e1y, double e2x,
                                       double e2y, int first, int n, int shift, int compareTypeIndex,
                                       const DensityMap* maskMap, int maskFirst, int maskN, int maskTypeIndex,
                                       int maskMode, int maskCompareValue, uint32_t value, int newTypeIndex,
                                       int& rectX, int& rectY, int& rectWidth, int& rectHeight, int& count)
{
    return setMaskedParallelogram(Parallelogram::fromEdges(cornerX, cornerY, e1x, e1y, e2x, e2y), first, n, shift,
                                  compareTypeIndex, maskMap, maskFirst, maskN, maskTypeIndex, maskMode,
                                  maskCompareValue, value, newTypeIndex, rectX, rectY, rectWidth, rectHeight, count);
}

// Writes the covered texels and returns the sum of their former shifted values. It does not call
// notifyRegionChanged(); dependents learn of the write when the caller does so.
int DensityMap::setMaskedParallelogram(const Parallelogram& shape, int first, int n, int shift, int compareTypeIndex,
                                       const DensityMap* maskMap, int maskFirst, int maskN, int maskTypeIndex,
                                       int maskMode, int maskCompareValue, uint32_t value, int newTypeIndex,
                                       int& rectX, int& rectY, int& rectWidth, int& rectHeight, int& count)
{
    // The outputs are cleared first and the refusals below come before the first write, so a
    // refused call reports an empty rectangle and leaves the map untouched.
    count = 0;
    rectX = rectY = rectWidth = rectHeight = 0;
    if (bits_ == nullptr || !isChannelRangeValid(first, n, "parallelogram write"))
        return 0;
    const bool masked = maskMap != nullptr;
    if (masked && (maskMap->getBits() == nullptr || !maskMap->isChannelRangeValid(maskFirst, maskN, "mask")))
        return 0;
    if (!isParallelogramFinite(shape, "parallelogram write"))
        return 0;
    const Scan scan = rasterizeParallelogram(shape);
    // The bounds of the whole shape, not of the texels that passed the mask; they are set even if
    // the mask rejects everything.
    rectX = scan.firstColumn;
    rectY = scan.firstRow;
    rectWidth = scan.columnCount;
    rectHeight = scan.rowCount;

    float maskScale = 1.0f;
    int maskBlock = 1;
    if (masked && maskMap->getSize() != size_) {
        maskScale = static_cast<float>(maskMap->getSize()) / static_cast<float>(size_);
        // The small addition keeps a whole ratio that came out slightly low, such as 2.99999, from
        // being cut to 2. A true fraction is still cut: 2.5 gives a block of 2.
        if (maskScale > 1.0f)
            maskBlock = static_cast<int>(maskScale + 0.0001f);
    }

    int64_t covered = 0;
    int64_t total = 0;
    for (int k = 0; k < scan.rowCount; ++k) {
        const int row = clampInt(scan.firstRow + k, 0, size_ - 1);
        for (int c = scan.rowFirst[k]; c <= scan.rowLast[k]; ++c) {
            const int column = clampInt(c, 0, size_ - 1);
            if (masked && !maskPasses(maskMap, column, row, maskScale, maskBlock, maskFirst, maskN, maskTypeIndex,
                                      maskMode, maskCompareValue))
                continue;
            const uint32_t start = texelStart(column, row);
            // Must be evaluated before the type index is overwritten, or it would compare the new
            // index. It selects which old values enter the sum, not which texels are written; a
            // texel that does not match enters with an old value of 0.
            const bool matches = compareTypeIndex == -1 || typeIndexEquals(start, compareTypeIndex);
            if (newTypeIndex != -1)
                setTypeIndexBits(start, newTypeIndex);
            const uint32_t old = matches ? getChannelValue(column, row, first, n) : 0;
            // The old value has to be read before this. Where the channel range overlaps the type
            // bits, this later write wins over the new type index.
            setChannelValue(column, row, first, n, value);
            ++covered;
            total += shifted(old, shift);
        }
    }
    count = saturatedCount(covered);
    return saturated(total);
}

// A null or empty name means the map's own file name. The extension is replaced in either case, so
// a map loaded from "grass.png" is saved as "grass.vkdm", the sibling that load() then prefers to
// the image.
bool DensityMap::saveToFile(const char* fileName)
{
    std::string name = fileName != nullptr && *fileName != '\0' ? fileName : fileName_;
    if (name.empty() || bits_ == nullptr)
        return false;
    return VKDMFile::save(withVkdmExtension(name).c_str(), *bits_, static_cast<uint32_t>(size_),
                          static_cast<uint32_t>(size_), static_cast<uint32_t>(bitsPerTexel_));
}

// Takes out the first matching entry and does not delete the group; a group that is not in the
// list is ignored.
void DensityMap::removeDependentGroup(IDensityMapDependent* group)
{
    auto it = std::find(dependentGroups_.begin(), dependentGroups_.end(), group);
    if (it != dependentGroups_.end())
        dependentGroups_.erase(it);
}

void DensityMap::notifyRegionChanged(int numChanged, int x, int y, int width, int height, int firstChanged)
{
    // A group may leave the list while it rebuilds: walk a copy.
    const std::vector<IDensityMapDependent*> groups = dependentGroups_;
    // A group removed during the walk is still in the copy and is still called, so the pointers
    // must stay valid until the loop ends.
    for (IDensityMapDependent* group : groups) {
        const int offset = group->getDensityMapChannelOffset();
        const int channels = group->getNumDensityMapChannels();
        // A change that begins in the type bits can alter which type a texel belongs to, so it
        // concerns the groups whatever channels they use.
        const bool touchesTypeIndex = firstChanged < typeIndexBits_;
        // In 64 bits: a script's channel numbers may be any int.
        const bool overlaps = int64_t(firstChanged) < int64_t(offset) + channels
                              && offset < int64_t(firstChanged) + numChanged;
        if (touchesTypeIndex || overlaps)
            group->onDensityMapChanged(x, y, width, height);
    }
}
