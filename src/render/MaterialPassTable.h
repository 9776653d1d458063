// What a material reads of the scene renderer's eight pass types to build
// its feature word per pass type and LOD level. The scene renderer owns the
// real table (it probes the device for its shadow format) and hands its rows
// over through a provider; without one the rows are built as the renderer
// builds them with a depth shadow format.
#pragma once

struct MaterialPassType {
    bool colorWrite[4] = {true, true, true, true}; // r, g, b, a
    int mode = 2;                                  // 1 marks the subsequent lighting pass
    bool acceptsAlphaTested = false;
    bool drawsBlended = false;
    bool ambient = true;
    bool diffuse = true;
    bool specular = true;
    bool normalMapping = true;
    bool volumeFog = true;
    bool fog = true;
    bool depthVisualisation = false;
    bool projectedDepthVisualisation = false;
    bool refractionOnly = false;

    bool writesAllColors() const { return colorWrite[0] && colorWrite[1] && colorWrite[2] && colorWrite[3]; }
};

class MaterialPassTable {
public:
    static constexpr int PASS_TYPE_COUNT = 8;
    static constexpr int LOD_LEVEL_COUNT = 3;

    // Fills the eight rows; called once, on the first read of the table.
    typedef void (*Provider)(MaterialPassType rows[PASS_TYPE_COUNT]);

    // The rows, built on first use.
    static const MaterialPassType* get();
    // Replaces the provider; the table is rebuilt on its next read.
    static void setProvider(Provider provider);
    // The rows as the scene renderer builds them; depthShadowFormat decides
    // whether the projective shadow pass writes colour.
    static void buildDefaultRows(MaterialPassType rows[PASS_TYPE_COUNT], bool depthShadowFormat);
};
