// The shape of one terrain patch: the patch is its geometry, and its one
// material is a TerrainMaterial rebuilt whenever the patch's layer choice
// changes.
#pragma once

#include "scenegraph/Shape.h"

#include <string>

class GeoMipMappingTerrainPatch;

class TerrainPatchShape : public Shape {
public:
    // The patch is the terrain's; the shape holds one reference and is one
    // of its users until it lets go of it.
    TerrainPatchShape(const std::string& name, GeoMipMappingTerrainPatch* patch);
    ~TerrainPatchShape() override;

    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;
    // Replaces the material with one made from the patch's chosen layers.
    void buildMaterial();

    GeoMipMappingTerrainPatch* getPatch() const { return patch_; }

private:
    GeoMipMappingTerrainPatch* patch_;
};
