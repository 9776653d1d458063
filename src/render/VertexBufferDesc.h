// What a caller fills before asking the render device for a vertex buffer.
#pragma once

// Usage: 1 or 5 static, 14 streamed, anything else dynamic; the bits 0x4 or
// 0x8 make read-write locks map write-only.
struct VertexBufferDesc {
    const void* data = nullptr; // initial contents, or null
    unsigned size = 0;          // bytes
    unsigned usage = 1;
};
