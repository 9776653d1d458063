// What a caller fills before asking the render device for an index buffer.
#pragma once

// Usage as in VertexBufferDesc.
struct IndexBufferDesc {
    const void* data = nullptr;
    unsigned size = 0;           // bytes
    unsigned usage = 1;
    int use32BitIndices = 0;     // false: 16-bit indices
};
