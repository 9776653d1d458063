// Enumerations of the engine's own Cg layer: the profiles it compiles for,
// its error codes and what it says about each parameter of a program.
#pragma once

enum CgProfile {
    CG_PROFILE_UNKNOWN = 0,
    CG_PROFILE_ARBVP1,
    CG_PROFILE_VP40,
    CG_PROFILE_ARBFP1,
    CG_PROFILE_FP30,
    CG_PROFILE_FP40
};

enum CgError {
    CG_NO_ERROR = 0,
    CG_COMPILER_ERROR,        // the source was refused; the listing says why
    CG_INVALID_PROFILE_ERROR,
    CG_INVALID_ARGUMENT_ERROR, // an unknown or malformed compiler argument
    CG_INVALID_CONTEXT_ERROR,
    CG_NULL_SOURCE_ERROR,
    // The compiler process died or stalled on the program (worker back end).
    CG_COMPILER_FAILED_ERROR
};

enum CgParameterType {
    CG_TYPE_UNKNOWN = 0,
    CG_TYPE_FLOAT,
    CG_TYPE_FLOAT2,
    CG_TYPE_FLOAT3,
    CG_TYPE_FLOAT4,
    CG_TYPE_FLOAT2X2,
    CG_TYPE_FLOAT3X3,
    CG_TYPE_FLOAT4X4,
    CG_TYPE_FLOAT_MATRIX, // any other matrix shape; its register count tells the rows
    CG_TYPE_INT,
    CG_TYPE_BOOL,
    CG_TYPE_SAMPLER1D,
    CG_TYPE_SAMPLER2D,
    CG_TYPE_SAMPLER3D,
    CG_TYPE_SAMPLERRECT,
    CG_TYPE_SAMPLERCUBE
};

enum CgVariability {
    CG_VARIABILITY_UNIFORM = 0,
    CG_VARIABILITY_VARYING,
    CG_VARIABILITY_LITERAL
};

enum CgDirection {
    CG_DIRECTION_IN = 0,
    CG_DIRECTION_OUT,
    CG_DIRECTION_INOUT
};

// Where a parameter lives in the emitted ARB program.
enum CgResource {
    CG_RESOURCE_UNDEFINED = 0,
    CG_RESOURCE_LOCAL,        // program.local[index], one register a row
    CG_RESOURCE_TEXUNIT,      // texture unit index
    CG_RESOURCE_VERTEX_INPUT, // a vertex.* input; index is the semantic index
    CG_RESOURCE_FRAGMENT_INPUT,
    CG_RESOURCE_RESULT        // a result.* output
};

inline bool cgIsSamplerType(CgParameterType type)
{
    return type >= CG_TYPE_SAMPLER1D && type <= CG_TYPE_SAMPLERCUBE;
}

inline bool cgIsVertexProfile(CgProfile profile)
{
    return profile == CG_PROFILE_ARBVP1 || profile == CG_PROFILE_VP40;
}
