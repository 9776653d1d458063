// A grid of 16-bit height samples made by NxPhysicsSDK::createHeightField;
// shared by the height-field shapes that use it.
#pragma once

#include "platform/physx/NxTypes.h"

enum NxHeightFieldFormat {
    // NxHeightFieldSample: signed 16-bit height, two 7-bit materials and the
    // tessellation bit.
    NX_HF_S16_TM = 1 << 0
};

enum NxHeightFieldFlags {
    NX_HF_NO_BOUNDARY_EDGES = 1 << 0
};

struct NxHeightFieldSample {
    NxI16 height;
    NxU8 materialIndex0 : 7;
    // Which diagonal splits the cell; recorded, but the collision splits
    // every cell along the same diagonal (Bullet has no per-cell choice).
    NxU8 tessFlag : 1;
    NxU8 materialIndex1 : 7;
    NxU8 unused : 1;
};

static_assert(sizeof(NxHeightFieldSample) == 4, "a height-field sample is four bytes");

class NxHeightFieldDesc {
public:
    NxU32 nbRows = 0;
    NxU32 nbColumns = 0;
    NxHeightFieldFormat format = NX_HF_S16_TM;
    NxU32 sampleStride = 0;
    // nbRows * nbColumns samples, row after row (sample r * nbColumns + c).
    const void* samples = nullptr;
    NxReal verticalExtent = 0.0f;
    // Negative: the ground is solid from the surface down to this many
    // sample units (times the shape's height scale) below the lowest sample;
    // shapes inside are pushed up out of it. Zero or positive: a bare surface.
    NxReal thickness = 0.0f;
    NxReal convexEdgeThreshold = 0.0f;
    NxU32 flags = 0;

    void setToDefault() { *this = NxHeightFieldDesc(); }
    bool isValid() const
    {
        return nbRows >= 2 && nbColumns >= 2 && samples != nullptr
            && sampleStride >= sizeof(NxHeightFieldSample) && format == NX_HF_S16_TM;
    }
};

class NxHeightField {
public:
    virtual NxU32 getNbRows() const = 0;
    virtual NxU32 getNbColumns() const = 0;
    virtual NxHeightFieldFormat getFormat() const = 0;
    virtual NxReal getThickness() const = 0;
    virtual NxReal getVerticalExtent() const = 0;
    // The raw sample (row, column); a zero sample outside the grid.
    virtual NxHeightFieldSample getSample(NxU32 row, NxU32 column) const = 0;
    // Copies the samples (row after row, 4 bytes each) into dest; answers
    // the bytes written (at most destBufferSize).
    virtual NxU32 saveCells(void* dest, NxU32 destBufferSize) const = 0;
    virtual NxU32 getReferenceCount() = 0;

protected:
    virtual ~NxHeightField() {}
};
