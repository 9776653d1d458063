// Shader builder keys over the shipped shaders that the benchmarks time and
// the compiler's tests run: each names a feature mix a game's materials use.
//
// Word 0: ambient 13, diffuse 14, specular 15, alpha test 1, albedo 2,
// normal map 3, parallax 4, gloss 5, emissive 6, cube reflection 8, fog 12.
// Light configuration: light map 0, skinning 3, vertex colour 4, shadow map
// 6 (size exponent at 37), spot count at 28, point 31, directional 34, fog
// mode at 41.
#pragma once

#include "render/ShaderKey.h"

#include <cstdint>

struct SampleShaderKey {
    const char* name;
    uint32_t word0;
    uint64_t light;

    ShaderKey key() const
    {
        return ShaderKey(word0, 0, static_cast<uint32_t>(light), static_cast<uint32_t>(light >> 32));
    }
};

namespace SampleShaderKeys {

const uint32_t LIT = 1u << 13 | 1u << 14 | 1u << 15 | 1u << 2;

// The five the shader benchmarks time.
const SampleShaderKey kCommon[] = {
    {"textured", 1u << 13 | 1u << 2, 0},
    {"oneDirectional", LIT, 1ull << 34},
    {"fourLights", LIT, 1ull << 34 | 2ull << 31 | 1ull << 28},
    {"normalMapShadow", LIT | 1u << 3, 1ull << 34 | 1ull << 6 | 10ull << 37},
    {"skinnedNormalMapFog", LIT | 1u << 3 | 1u << 12, 1ull << 34 | 1ull << 31 | 1ull << 3 | 2ull << 41},
};

// Rarer mixes, for tests that should see every feature once.
const SampleShaderKey kRare[] = {
    {"alphaTestedGlossEmissive", LIT | 1u << 1 | 1u << 5 | 1u << 6, 2ull << 31},
    {"parallaxCubeReflection", LIT | 1u << 3 | 1u << 4 | 1u << 8, 1ull << 34},
    {"lightMapVertexColourLinearFog", 1u << 13 | 1u << 2 | 1u << 12, 1ull << 0 | 1ull << 4 | 1ull << 41},
    {"projectiveLightsSpecularOnly", LIT, 1ull << 25 | 1ull << 22 | 1ull << 19 | 1ull << 16},
    {"reflection2dRefractionVolumeFog", LIT | 1u << 7 | 1u << 9 | 1u << 11, 1ull << 34 | 1ull << 43},
    {"depthBlendSubsequentPass", LIT | 1u << 10 | 1u << 19, 1ull << 31 | 1ull << 45},
    {"projectiveDepthVis", 1u << 16 | 1u << 17, 0},
};

} // namespace SampleShaderKeys
