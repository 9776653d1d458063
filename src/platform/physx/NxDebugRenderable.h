// The debug lines a scene produced in its last step, while the SDK's
// NX_VISUALIZATION_SCALE parameter is above 0.
#pragma once

#include "platform/physx/NxVec3.h"

class NxDebugLine {
public:
    NxVec3 p0;
    NxVec3 p1;
    // 0xRRGGBB.
    NxU32 color = 0;
};

class NxDebugRenderable {
public:
    NxDebugRenderable(NxU32 lineCount, const NxDebugLine* lines) : lineCount_(lineCount), lines_(lines) {}

    NxU32 getNbPoints() const { return 0; }
    NxU32 getNbLines() const { return lineCount_; }
    const NxDebugLine* getLines() const { return lines_; }
    NxU32 getNbTriangles() const { return 0; }

private:
    NxU32 lineCount_;
    const NxDebugLine* lines_;
};
