// The process-wide table of the eight material pass types. Built once, on
// the first init with a device, from a probe of the shadow-map formats;
// materials build their pass keys from the same rows.
#pragma once

#include "scenegraph/renderer/PassTypePreset.h"

class IRenderDevice;

class RenderStatePresets {
public:
    static constexpr int PASS_TYPE_COUNT = 8;

    enum PassType {
        PASS_DEPTH = 0,
        PASS_ALL_LIGHTS = 1,
        PASS_SHADOW_PROJECTIVE = 2,
        PASS_SHADOW_LINEAR = 3,
        PASS_FIRST_LIGHT = 4,
        PASS_FURTHER_LIGHTS = 5,
        PASS_REFRACTION = 6,
        PASS_TRANSPARENT = 7
    };

    // Probes the device and builds the rows the first time; later calls do
    // nothing. Also hands the rows to the materials' pass table.
    static void init(IRenderDevice* device);
    // The rows; built without a probe (depth shadow formats assumed) when
    // init has not run. Row 4's clear colour and fill mode are rewritten by
    // every scene pass.
    static PassTypePreset* get();
    static PassTypePreset& row(int passType) { return get()[passType]; }

    // The formats chosen for 2D and cube shadow maps, and whether the 2D one
    // is a depth format.
    static int getShadowFormat();
    static int getCubeShadowFormat();
    static bool isDepthShadowFormat();

    // Forgets the table so the next init probes again (tests).
    static void reset();
    // With false the next probe takes no depth format for 2D shadow maps and
    // falls back to the colour candidates, as on a device without depth
    // render textures (tests, and drivers whose depth textures misbehave).
    static void setDepthShadowFormatsAllowed(bool allowed);

private:
    static void build(bool depthFormat);
};
