// Texts of the render device's error codes.
#include "render/IRenderDevice.h"

// Maps an error code to a fixed string literal, which the caller must not free and which stays
// valid for the whole run.
const char* IRenderDevice::getErrorText(int code)
{
    switch (code) {
    case RDE_UNSUPPORTED_COLOR_BUFFER: return "Error: UNSUPPORTED COLOR BUFFER FORMAT";
    case RDE_UNSUPPORTED_DEPTH_BUFFER: return "Error: UNSUPPORTED DEPTH_BUFFER FORMAT";
    case RDE_UNSUPPORTED_STENCIL_BUFFER: return "Error: UNSUPPORTED STENCIL BUFFER FORMAT";
    case RDE_UNSUPPORTED_SHADER_FORMAT: return "Error: UNSUPPORTED SHADER FORMAT";
    case RDE_UNSUPPORTED_SHADER_VERSION: return "Error: UNSUPPORTED SHADER VERSION";
    case RDE_INVALID_SHADER_CODE: return "Error: INVALID SHADER CODE";
    case RDE_UNKNOWN: return "Error: UNKNOWN";
    // Codes outside the list land here, so the result is never null.
    default: return "ERROR UNKNOWN";
    }
}
