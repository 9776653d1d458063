// What the renderer hands a geometry for one render item: the distance to
// the camera, which sub-geometry to draw, the device and the frame's
// statistics counters.
#pragma once

#include <cstdint>

class IRenderDevice;
class PassCamera;

// Positions in the renderer's array of statistics counters.
struct RenderStatIndex {
    static constexpr int OBJECTS = 0;
    static constexpr int MATERIALS = 1;
    static constexpr int LIGHTS = 2;
    static constexpr int VERTEX_BUFFERS = 3; // draw calls
    static constexpr int TRIANGLES = 4;      // primitives
    static constexpr int VERTICES = 5;
    static constexpr int UPLOADED_DETAIL_CELLS = 6;
    static constexpr int TOTAL_DETAIL_CELLS = 7;
    static constexpr int UPLOADED_FOLIAGE_CELLS = 8;
    static constexpr int TOTAL_FOLIAGE_CELLS = 9;
    static constexpr int COUNT = 10;
};

struct RenderContext {
    float cameraDistance = 0.0f;
    int subGeometry = 0;              // the material slot being drawn
    PassCamera* camera = nullptr;     // the pass's camera, not owned; may be null outside the renderer
    IRenderDevice* device = nullptr;  // not owned
    uint32_t* stats = nullptr;        // RenderStatIndex::COUNT counters, or null to count nothing

    // One draw call of primitives primitives over vertices vertices.
    void countDraw(uint32_t primitives, uint32_t vertices) const
    {
        if (!stats)
            return;
        stats[RenderStatIndex::VERTEX_BUFFERS] += 1;
        stats[RenderStatIndex::TRIANGLES] += primitives;
        stats[RenderStatIndex::VERTICES] += vertices;
    }
};
