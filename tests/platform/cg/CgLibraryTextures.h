// Small float textures of every target the library's lookups take, whose
// texels the tests know, and what a lookup of them returns worked out from
// the OpenGL rules alone (nearest texel, edges clamped, the cube face of
// the major axis, the depth comparison LEQUAL): the oracle of the lookup
// tests.
#pragma once

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace CgLibraryTextures {

using Texel = std::array<float, 4>;

enum class Target { T1D, T2D, T3D, CUBE, RECT };

struct Size {
    int w, h, d;
};

inline Size sizeOf(Target t)
{
    switch (t) {
    case Target::T1D:
        return {4, 1, 1};
    case Target::T2D:
        return {4, 4, 1};
    case Target::T3D:
        return {2, 2, 2};
    case Target::CUBE:
        return {2, 2, 1};
    default:
        return {4, 3, 1}; // not square, so that s and t cannot be swapped unseen
    }
}

// Colour texel (i, j, k) of a face: multiples of 1/16, each texel its own.
inline Texel colour(int i, int j, int k, int face)
{
    const int n = i + 4 * j + 16 * k + 32 * face;
    return {static_cast<float>((n * 5 + 1) % 16) / 16.0f, static_cast<float>((n * 3 + 7) % 16) / 16.0f,
        static_cast<float>((n * 7 + 2) % 16) / 16.0f, static_cast<float>((n + 9) % 16) / 16.0f};
}

// Depth texel (i, j): 0.15 to 0.85, each at least 0.05 from the others'.
inline float depth(int i, int j)
{
    return 0.15f + 0.05f * static_cast<float>((i * 5 + j * 3) % 15);
}

inline GLenum glTarget(Target t)
{
    switch (t) {
    case Target::T1D:
        return GL_TEXTURE_1D;
    case Target::T2D:
        return GL_TEXTURE_2D;
    case Target::T3D:
        return GL_TEXTURE_3D;
    case Target::CUBE:
        return GL_TEXTURE_CUBE_MAP;
    default:
        return GL_TEXTURE_RECTANGLE_ARB;
    }
}

// Makes the texture of `t` (a depth texture in compare mode when `depthCompare`)
// and binds it to `unit`; returns its name.
inline GLuint make(Target t, bool depthCompare, int unit)
{
    const Size s = sizeOf(t);
    const GLenum target = glTarget(t);
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, name);
    std::vector<float> texels;
    const int faces = t == Target::CUBE ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        texels.clear();
        for (int k = 0; k < s.d; ++k)
            for (int j = 0; j < s.h; ++j)
                for (int i = 0; i < s.w; ++i) {
                    if (depthCompare) {
                        texels.push_back(depth(i, j));
                    } else {
                        const Texel c = colour(i, j, k, face);
                        texels.insert(texels.end(), c.begin(), c.end());
                    }
                }
        const GLenum internal = depthCompare ? GL_DEPTH_COMPONENT32F : GL_RGBA32F;
        const GLenum format = depthCompare ? GL_DEPTH_COMPONENT : GL_RGBA;
        if (t == Target::T1D)
            glTexImage1D(target, 0, internal, s.w, 0, format, GL_FLOAT, texels.data());
        else if (t == Target::T3D)
            glTexImage3D(target, 0, internal, s.w, s.h, s.d, 0, format, GL_FLOAT, texels.data());
        else if (t == Target::CUBE)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, internal, s.w, s.h, 0, format, GL_FLOAT,
                texels.data());
        else
            glTexImage2D(target, 0, internal, s.w, s.h, 0, format, GL_FLOAT, texels.data());
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    if (depthCompare) {
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(target, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
    }
    glActiveTexture(GL_TEXTURE0);
    return name;
}

inline int texelIndex(float coordinate, int size)
{
    return std::max(0, std::min(size - 1, static_cast<int>(std::floor(coordinate))));
}

// The cube face and face coordinates of a direction, by the major axis
// (OpenGL's table of sc, tc and ma for each face).
inline int cubeFace(const std::array<double, 3>& d, double* s, double* t)
{
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    int face;
    double sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d[0] > 0 ? 0 : 1;
        sc = d[0] > 0 ? -d[2] : d[2];
        tc = -d[1];
        ma = ax;
    } else if (ay >= az) {
        face = d[1] > 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] > 0 ? d[2] : -d[2];
        ma = ay;
    } else {
        face = d[2] > 0 ? 4 : 5;
        sc = d[2] > 0 ? d[0] : -d[0];
        tc = -d[1];
        ma = az;
    }
    *s = (sc / ma + 1) / 2;
    *t = (tc / ma + 1) / 2;
    return face;
}

// What a lookup of `t` at (s, t, r) returns: for RECT, s and t in texels;
// for CUBE, (s, t, r) the direction; with `compare`, the stored depth
// compared with `reference` (1 where reference <= depth) as luminance.
inline Texel lookup(Target target, bool depthCompare, double s, double t, double r, double reference)
{
    const Size size = sizeOf(target);
    int i = 0, j = 0, k = 0, face = 0;
    if (target == Target::CUBE) {
        double fs = 0, ft = 0;
        face = cubeFace({s, t, r}, &fs, &ft);
        i = texelIndex(static_cast<float>(fs * size.w), size.w);
        j = texelIndex(static_cast<float>(ft * size.h), size.h);
    } else if (target == Target::RECT) {
        i = texelIndex(static_cast<float>(s), size.w);
        j = texelIndex(static_cast<float>(t), size.h);
    } else {
        i = texelIndex(static_cast<float>(s * size.w), size.w);
        j = target == Target::T1D ? 0 : texelIndex(static_cast<float>(t * size.h), size.h);
        k = target == Target::T3D ? texelIndex(static_cast<float>(r * size.d), size.d) : 0;
    }
    if (depthCompare) {
        const float lit = reference <= depth(i, j) ? 1.0f : 0.0f;
        return {lit, lit, lit, 1.0f};
    }
    return colour(i, j, k, face);
}

} // namespace CgLibraryTextures
