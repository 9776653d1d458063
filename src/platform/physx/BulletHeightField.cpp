// Height-field sample storage.
#include "platform/physx/BulletHeightField.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps grids to what a 32-bit sample count and Bullet's int sizes hold.
const NxU32 kMaxSide = 16384;

}

// Copies a caller's strided height samples in one pass and keeps them in two layouts: row by row
// for reading samples back and saving them, and transposed heights for Bullet. The same pass finds
// the lowest and highest height. An invalid description or a side over kMaxSide gives null before
// any storage is allocated.
std::unique_ptr<BulletHeightField> BulletHeightField::create(const NxHeightFieldDesc& desc)
{
    if (!desc.isValid() || desc.nbRows > kMaxSide || desc.nbColumns > kMaxSide) {
        return nullptr;
    }
    std::unique_ptr<BulletHeightField> field(new BulletHeightField());
    field->rows_ = desc.nbRows;
    field->columns_ = desc.nbColumns;
    field->thickness_ = desc.thickness;
    field->verticalExtent_ = desc.verticalExtent;
    size_t count = size_t(desc.nbRows) * desc.nbColumns;
    field->samples_.resize(count);
    field->bulletHeights_.resize(count);
    const unsigned char* source = static_cast<const unsigned char*>(desc.samples);
    // Inverted start values, so the first sample sets both ends.
    NxI16 lo = 32767;
    NxI16 hi = -32768;
    for (NxU32 r = 0; r < desc.nbRows; ++r) {
        for (NxU32 c = 0; c < desc.nbColumns; ++c) {
            size_t index = size_t(r) * desc.nbColumns + c;
            NxHeightFieldSample sample;
            // The caller's stride lets samples sit inside larger records, and memcpy asks nothing
            // of their alignment.
            std::memcpy(&sample, source + index * desc.sampleStride, sizeof(sample));
            field->samples_[index] = sample;
            // With 3 rows and 4 columns, row 2, column 1 is samples_[9] but bulletHeights_[5].
            field->bulletHeights_[size_t(c) * desc.nbRows + r] = sample.height;
            lo = std::min(lo, sample.height);
            hi = std::max(hi, sample.height);
        }
    }
    field->minHeight_ = lo;
    field->maxHeight_ = hi;
    return field;
}

NxHeightFieldSample BulletHeightField::getSample(NxU32 row, NxU32 column) const
{
    if (row >= rows_ || column >= columns_) {
        NxHeightFieldSample zero;
        std::memset(&zero, 0, sizeof(zero));
        return zero;
    }
    return samples_[size_t(row) * columns_ + column];
}

NxU32 BulletHeightField::saveCells(void* dest, NxU32 destBufferSize) const
{
    size_t bytes = std::min(size_t(destBufferSize), samples_.size() * sizeof(NxHeightFieldSample));
    // Only whole samples are saved: room for two and a half gives two, and the returned byte count
    // tells.
    bytes -= bytes % sizeof(NxHeightFieldSample);
    std::memcpy(dest, samples_.data(), bytes);
    return NxU32(bytes);
}
