// The height field of a terrain node: its raw 16-bit heights as the signed
// samples of a static height-field shape, placed so that the field lies where
// the terrain is drawn.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsRBObject.h"
#include "platform/physx/NxHeightField.h"
#include "platform/physx/NxHeightFieldShape.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxScene.h"
#include "terrain/TerrainTransformGroup.h"

#include "base/log/Log.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Raw heights are 0..65535 while samples are signed: shifting by 32768 keeps
// the whole range (a shift by 32767 would wrap the highest peak to a pit).
constexpr int32_t RAW_HEIGHT_OFFSET = 32768;

PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    PhysicsObject* object = node->getPhysicsObject();
    return object != nullptr && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

}  // namespace

NxHeightFieldShapeDesc* ScenegraphPhysicsContext::createHeightFieldShapeDesc(RawTransformGroup* terrainNode)
{
    auto* terrainGroup = dynamic_cast<TerrainTransformGroup*>(terrainNode);
    PhysicsRBObject* object = rigidBodyOf(terrainNode);
    if (terrainGroup == nullptr || object == nullptr || sdk_ == nullptr) {
        return nullptr;
    }
    const BaseTerrain& terrain = terrainGroup->getTerrain();
    const NxMaterialIndex material = createMaterial(object);
    const unsigned n = terrain.getSize();
    if (n < 2) {
        return nullptr;
    }

    // The field's scale must be above 0: a terrain drawn upside down (a
    // negative vertical scale) gets the mirrored samples under the scale's
    // size, a flat one (scale 0) samples of 0 under a scale of 1.
    const float verticalScale = terrain.getVerticalScale();
    const bool mirrored = verticalScale < 0.0f;
    const bool flat = verticalScale == 0.0f;
    const float fieldScale = flat ? 1.0f : std::fabs(verticalScale);
    // Height-field row r, column c is terrain column r, row c: rows run
    // along x, columns along z.
    std::vector<NxHeightFieldSample> samples(static_cast<size_t>(n) * n);
    for (unsigned r = 0; r < n; ++r) {
        for (unsigned c = 0; c < n; ++c) {
            NxHeightFieldSample& sample = samples[static_cast<size_t>(r) * n + c];
            const int32_t raw = static_cast<int32_t>(terrain.getRawHeight(r, c));
            // Mirrored: 32767 - raw spans the same signed range downwards.
            const int32_t height = flat ? 0 : (mirrored ? RAW_HEIGHT_OFFSET - 1 - raw : raw - RAW_HEIGHT_OFFSET);
            sample.height = static_cast<NxI16>(height);
            sample.materialIndex0 = static_cast<NxU8>(material & 0x7F);
            sample.materialIndex1 = static_cast<NxU8>(material & 0x7F);
            sample.tessFlag = static_cast<NxU8>((r * (n - 1) + c) % 2);
            sample.unused = 0;
        }
    }
    NxHeightFieldDesc fieldDesc;
    fieldDesc.nbRows = n;
    fieldDesc.nbColumns = n;
    fieldDesc.format = NX_HF_S16_TM;
    fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
    fieldDesc.samples = samples.data();
    fieldDesc.verticalExtent = 0.0f;
    fieldDesc.thickness = -32767.0f;
    fieldDesc.convexEdgeThreshold = 5.0f;
    fieldDesc.flags = 0;
    NxHeightField* field = sdk_->createHeightField(fieldDesc);
    if (field == nullptr) {
        Log::getInstance() << "Error: Physics: terrain '" << terrainNode->getName()
                           << "': the height field could not be made; it gets no collider\n";
        return nullptr;
    }

    const float units = terrain.getUnitsPerPixel();
    auto* desc = new NxHeightFieldShapeDesc();
    desc->shapeFlags &= ~NX_SF_VISUALIZATION;
    desc->heightField = field;
    desc->heightScale = fieldScale;
    desc->rowScale = units;
    desc->columnScale = units;
    desc->materialIndexHighBits = static_cast<NxMaterialIndex>(material & 0xFF80);
    desc->holeMaterial = 0;
    desc->groupsMask.bits0 = object->collisionMask_;
    // Centred on the node, and a raw height of 0 at y = 0.
    const float half = units * static_cast<float>(n - 1) * 0.5f;
    const float lift = flat ? 0.0f
                            : (mirrored ? -fieldScale * static_cast<float>(RAW_HEIGHT_OFFSET - 1)
                                        : fieldScale * static_cast<float>(RAW_HEIGHT_OFFSET));
    desc->localPose.id();
    desc->localPose.t = NxVec3(-half, lift, -half);
    if (!desc->isValid()) {
        Log::getInstance() << "Error: Physics: terrain '" << terrainNode->getName() << "' (heightScale "
                           << verticalScale * 65535.0f << ", unitsPerPixel " << units
                           << ") gives no height field; it gets no collider\n";
        delete desc;
        sdk_->releaseHeightField(*field);
        return nullptr;
    }
    return desc;
}
