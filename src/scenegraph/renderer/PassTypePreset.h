// One row of the render-state presets: how a material pass type clears the
// target, which device states it sets, which shader features a material
// may use in it and what kind of step it is.
#pragma once

#include <cstdint>

struct PassTypePreset {
    enum Kind { KIND_DRAW = 0, KIND_SHADOW_MAPS = 2, KIND_MARKER = 3, KIND_SCREEN_GRAB = 4 };
    enum LightMode { LIGHT_NONE = 0, LIGHT_REQUIRED = 1, LIGHT_OPTIONAL = 2 };
    enum PassSequence { SEQUENCE_FIRST = 0, SEQUENCE_SUBSEQUENT = 1, SEQUENCE_ALL = 2 };

    int32_t clearMask = 3; // 1 colour, 2 depth, 4 stencil; 0 no clear
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float clearDepth = 1.0f;
    int32_t clearStencil = 0;
    bool depthWrite = true;
    bool blend = false;
    int32_t blendSrc = 7;
    int32_t blendDst = 9;
    int32_t depthFunc = 3; // 1 (always) turns the depth test off
    bool colorWrite[4] = {true, true, true, true};
    int32_t lightMode = LIGHT_OPTIONAL;
    int32_t passSequence = SEQUENCE_ALL;
    int32_t cullMode = 1;
    int32_t fillMode = 2; // 2 is the device's resting state and never set
    bool allowAlphaTest = false;
    bool blendedPass = false;
    bool ambient = true;
    bool diffuse = true;
    bool specular = true;
    bool normalMapping = true;
    bool volumeFog = true;
    bool fog = true;
    bool depthOnly = false;
    bool projectiveDepth = false;
    bool refractionPass = false;
    int32_t kind = KIND_DRAW;

    void setLightingFeatures(bool on) { ambient = diffuse = specular = normalMapping = volumeFog = fog = on; }
};
