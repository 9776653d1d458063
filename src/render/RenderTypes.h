// The small enumerations that travel through the render device's calls. They
// are plain 32-bit integers: out-of-range values have defined meanings (see
// GLEnumUtil), so callers may pass values straight from data files.
#pragma once

enum CompareFunc {
    CMP_NEVER = 0,
    CMP_ALWAYS = 1,
    CMP_LESS = 2,
    CMP_LESS_EQUAL = 3,
    CMP_EQUAL = 4,
    CMP_NOT_EQUAL = 5,
    CMP_GREATER_EQUAL = 6,
    CMP_GREATER = 7
};

enum BlendFactor {
    BLEND_ONE = 0,
    BLEND_ZERO = 1,
    BLEND_DEST_COLOR = 2,
    BLEND_SRC_COLOR = 3,
    BLEND_ONE_MINUS_DEST_COLOR = 4,
    BLEND_ONE_MINUS_SRC_COLOR = 5,
    BLEND_DEST_ALPHA = 6,
    BLEND_SRC_ALPHA = 7,
    BLEND_ONE_MINUS_DEST_ALPHA = 8,
    BLEND_ONE_MINUS_SRC_ALPHA = 9
};

enum StencilOp {
    STENCIL_KEEP = 0,
    STENCIL_ZERO = 1,
    STENCIL_REPLACE = 2,
    STENCIL_INCR = 3,
    STENCIL_DECR = 4,
    STENCIL_INCR_WRAP = 5,
    STENCIL_DECR_WRAP = 6,
    STENCIL_INVERT = 7
};

// Back and front are subject to winding inversion (flipped target XOR flipped culling).
enum CullMode { CULL_NONE = 0, CULL_BACK = 1, CULL_FRONT = 2 };

enum FillMode { FILL_POINTS = 0, FILL_LINES = 1, FILL_SOLID = 2 };

enum PrimitiveType {
    PRIM_TRIANGLE_LIST = 0,
    PRIM_TRIANGLE_STRIP = 1,
    PRIM_LINE_LIST = 2,
    PRIM_LINE_STRIP = 3,
    PRIM_POINT_LIST = 4
};

enum ClearFlags { CLEAR_COLOR = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4 };

// Any other value is treated as two-dimensional.
enum TextureType { TEX_1D = 1, TEX_2D = 2, TEX_3D = 3, TEX_CUBE = 4 };

enum TextureFilter { FILTER_NONE = 0, FILTER_POINT = 1, FILTER_LINEAR = 2, FILTER_ANISOTROPIC = 3 };

enum TextureWrap { WRAP_REPEAT = 0, WRAP_MIRRORED_REPEAT = 1, WRAP_CLAMP_TO_EDGE = 2, WRAP_CLAMP_TO_BORDER = 3 };

enum Vendor { VENDOR_ATI = 0, VENDOR_NVIDIA = 1, VENDOR_OTHER = 2 };

enum VertexElementType {
    VET_NONE = 0,
    VET_FLOAT1 = 1,
    VET_FLOAT2 = 2,
    VET_FLOAT3 = 3,
    VET_FLOAT4 = 4,
    VET_SHORT2 = 5,
    VET_SHORT4 = 6,
    VET_UBYTE4 = 7,
    VET_SHORT2N = 8,
    VET_SHORT4N = 9,
    VET_UBYTE4N = 10,
    VET_COLOR = 11, // four bytes as made by IRenderDevice::packColor
    VET_BYTE4N = 12 // four signed bytes, 127 = 1.0; as a normal the fourth is padding
};

// Codes left by the creation operations for IRenderDevice::getLastError.
enum RenderDeviceError {
    RDE_NONE = 0,
    RDE_NO_COLOR_TEXTURE = 1,
    RDE_UNSUPPORTED_COLOR_BUFFER = 2,
    RDE_UNSUPPORTED_DEPTH_BUFFER = 3,
    RDE_UNSUPPORTED_STENCIL_BUFFER = 4,
    RDE_UNSUPPORTED_SHADER_FORMAT = 5,
    RDE_UNSUPPORTED_SHADER_VERSION = 6,
    RDE_INVALID_SHADER_CODE = 7,
    RDE_UNKNOWN = 8
};

// A viewport as the device reports it: y measured from the bottom.
struct Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
