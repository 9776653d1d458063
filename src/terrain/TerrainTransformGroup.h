// The scene node of a heightfield terrain: a transform group that owns the
// geo-mip-mapped terrain, has one patch shape per patch as children and
// keeps the terrain's colour texture up to date while it is drawn.
#pragma once

#include "scenegraph/TransformGroup.h"

#include "base/util/ActionListener.h"
#include "terrain/GeoMipMappingTerrain.h"

#include <cstdint>
#include <string>

struct TerrainDesc;

class TerrainTransformGroup : public TransformGroup, public ActionListener {
public:
    // Frames between two looks at a painted colour map.
    static constexpr uint32_t COLOR_UPLOAD_INTERVAL = 50;

    // The colour-map size to build: the scene's lodTextureSize when it is 1
    // to the device's largest texture size (8192 without a device) and
    // within the memory budget of a requested texture (every copy of the
    // map held while it is built and kept counted, with the layers' weight
    // maps), else the nearest of those bounds, with a log line.
    static int validLodTextureSize(const std::string& name, int requested, int deviceMax, bool dynamic = false,
                                   unsigned layers = 1);

    // A heightmap that does not load leaves an empty group.
    TerrainTransformGroup(const std::string& name, const TerrainDesc& desc);
    // The terrain goes first, then the children with the group part.
    ~TerrainTransformGroup() override;

    const char* getClassName() const override { return "TerrainTransformGroup"; }
    // Render events of colour passes refresh the colour texture.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    GeoMipMappingTerrain& getTerrain() { return terrain_; }
    const GeoMipMappingTerrain& getTerrain() const { return terrain_; }
    uint32_t getLastColorUploadFrame() const { return lastColorUploadFrame_; }

    // The terrain height below a world point: the point in the node's
    // space, its x and z in heightmap units.
    float getHeightAtWorldPos(float x, float y, float z);

private:
    GeoMipMappingTerrain terrain_;
    uint32_t lastColorUploadFrame_ = 0;
};
