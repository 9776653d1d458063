// A height field's samples, kept as given and transposed into the
// column-major 16-bit grid Bullet's terrain shape reads.
#pragma once

#include "platform/physx/NxHeightField.h"

#include <memory>
#include <vector>

class BulletHeightField : public NxHeightField {
public:
    // Copies the samples; null for an invalid description.
    static std::unique_ptr<BulletHeightField> create(const NxHeightFieldDesc& desc);

    NxU32 getNbRows() const override { return rows_; }
    NxU32 getNbColumns() const override { return columns_; }
    NxHeightFieldFormat getFormat() const override { return NX_HF_S16_TM; }
    NxReal getThickness() const override { return thickness_; }
    NxReal getVerticalExtent() const override { return verticalExtent_; }
    NxHeightFieldSample getSample(NxU32 row, NxU32 column) const override;
    NxU32 saveCells(void* dest, NxU32 destBufferSize) const override;
    NxU32 getReferenceCount() override { return referenceCount_; }
    ~BulletHeightField() override = default;

    // Heights at (row + column * rows): Bullet's x runs along rows.
    const short* getBulletHeights() const { return bulletHeights_.data(); }
    NxI16 getMinHeight() const { return minHeight_; }
    NxI16 getMaxHeight() const { return maxHeight_; }

    void addReference() { ++referenceCount_; }
    void removeReference() { --referenceCount_; }

private:
    BulletHeightField() = default;

    NxU32 rows_ = 0;
    NxU32 columns_ = 0;
    NxReal thickness_ = 0.0f;
    NxReal verticalExtent_ = 0.0f;
    std::vector<NxHeightFieldSample> samples_;
    std::vector<short> bulletHeights_;
    NxI16 minHeight_ = 0;
    NxI16 maxHeight_ = 0;
    NxU32 referenceCount_ = 0;
};
