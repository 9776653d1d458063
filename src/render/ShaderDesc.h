// What the shader code fills before asking the render device for a GPU program.
#pragma once

struct ShaderDesc {
    static const int KIND_CG_SOURCE = 0;
    static const int KIND_ARB_ASSEMBLY = 3;

    const char* source = nullptr; // Cg source (kind 0) or ARB assembly (kind 3)
    int kind = KIND_CG_SOURCE;    // other kinds are refused
    char entry[256] = {};         // entry function of Cg source ("main_vp", "main_fp")
    int vertexLevel = 0;          // 0 for a fragment program; 1 to 3 the vertex level wanted
    int fragmentLevel = 0;        // 1 to 4 when vertexLevel is 0
    int profileOption = 0;        // fragment programs: 0 base profile, 1 NVIDIA option profile
    int keepProgramString = 0;    // keep the compiled assembly for getLastProgramString
    // The file the source is read from (or the report that holds it), named
    // by messages about the program; null when there is none.
    const char* sourceName = nullptr;
};
