// A light node (script class "Light"): colours, range, spot cone and shadow
// settings; its range sphere is what it adds to the light-influence channel.
#pragma once

#include "scenegraph/TransformGroup.h"

#include "base/math/BoundingSphere.h"
#include "base/math/Vector3.h"

#include <cstdint>
#include <string>

class LightShadowState;

class LightSource : public TransformGroup {
public:
    static constexpr int TYPE_DIRECTIONAL = 0;
    static constexpr int TYPE_POINT = 1;
    static constexpr int TYPE_SPOT = 2;
    static constexpr int TYPE_AMBIENT = 3;

    // Light flags word.
    static constexpr uint32_t LIGHT_FLAG_ALWAYS = 0x1;
    static constexpr uint32_t LIGHT_FLAG_EMIT_DIFFUSE = 0x2;
    static constexpr uint32_t LIGHT_FLAG_EMIT_SPECULAR = 0x4;
    static constexpr uint32_t LIGHT_FLAG_CAST_SHADOW_MAP = 0x20;
    static constexpr uint32_t LIGHT_FLAG_PERSPECTIVE_SHADOW_MAP = 0x100;

    // The four booleans become the light flags; a decayRate of 0 is stored
    // as 1. Colours, range, cone angle and drop-off that are not finite (a
    // negative range too) are refused with a line naming the light: (1, 1,
    // 1), 1, 60 and 4 are used. Ends with updateDerivedValues.
    LightSource(const std::string& name, int type, bool emitDiffuse, bool emitSpecular,
                bool castShadowMap, float depthMapBias, float depthMapSlopeScaleBias,
                float depthMapSlopeClamp, int depthMapResolution, bool shadowPerspective,
                float range, int decayRate, float coneAngle, float dropOff,
                float shadowFarDistance, float shadowTextureOffset,
                float shadowExtrusionDistance, float shadowPerspectiveParameter,
                const Vector3& diffuseColor, const Vector3& specularColor);
    ~LightSource() override;

    const char* getClassName() const override;

    // Cone cosines from coneAngle and dropOff (clamped to 0..5), and the
    // range sphere (a spot light's sits on its -Z axis); bounds are marked
    // dirty only when the sphere's radius changes.
    void updateDerivedValues();
    // Stores the range and updates the derived values. A range that is not
    // a finite number of at least 0 is refused with a line naming the light
    // and the last good one kept; false then.
    bool setLightRange(float range);

    // Every setting and the flags word; no shadow-map state.
    TransformGroup* clone() override;

    int getType() const { return type_; }
    const Vector3& getDiffuseColor() const { return diffuseColor_; }
    // A colour with a component that is not finite is refused with a line
    // naming the light, and the last good one kept; false then.
    bool setDiffuseColor(const Vector3& color);
    const Vector3& getSpecularColor() const { return specularColor_; }
    bool setSpecularColor(const Vector3& color);
    float getRange() const { return range_; }
    float getDropOff() const { return dropOff_; }
    float getConeAngle() const { return coneAngle_; }
    float getCosOuter() const { return cosOuter_; }
    float getCosInner() const { return cosInner_; }
    float getDepthMapBias() const { return depthMapBias_; }
    float getDepthMapSlopeScaleBias() const { return depthMapSlopeScaleBias_; }
    float getDepthMapSlopeClamp() const { return depthMapSlopeClamp_; }
    int getDepthMapResolution() const { return depthMapResolution_; }
    float getShadowFarDistance() const { return shadowFarDistance_; }
    float getShadowTextureOffset() const { return shadowTextureOffset_; }
    float getShadowExtrusionDistance() const { return shadowExtrusionDistance_; }
    float getShadowPerspectiveParameter() const { return shadowPerspectiveParameter_; }
    int getDecayRate() const { return decayRate_; }
    uint32_t getLightFlags() const { return lightFlags_; }
    bool hasLightFlags(uint32_t bits) const { return (lightFlags_ & bits) != 0; }
    // The influence volume in the light's own space.
    const BoundingSphere& getRangeSphere() const { return rangeSphere_; }

    // Owned; replacing deletes the previous state.
    LightShadowState* getShadowState() const { return shadowState_; }
    void setShadowState(LightShadowState* state);

protected:
    // Channel 1 gets the range sphere through the local matrix.
    void addOwnBoundingVolume(int channel, BoundingSphere& volume) override;

private:
    static bool isFiniteColor(const Vector3& color);
    static bool isValidRange(float range);
    // Log the refused value, naming the light.
    void refuse(const char* what, const Vector3& value) const;
    void refuse(const char* what, float value) const;

    int type_;
    Vector3 diffuseColor_;
    Vector3 specularColor_;
    float range_;
    float dropOff_;
    float coneAngle_;
    float cosOuter_ = 1.0f;
    float cosInner_ = 1.0f;
    float depthMapBias_;
    float depthMapSlopeScaleBias_;
    float depthMapSlopeClamp_;
    int depthMapResolution_;
    float shadowFarDistance_;
    float shadowTextureOffset_;
    float shadowExtrusionDistance_;
    float shadowPerspectiveParameter_;
    int decayRate_;
    uint32_t lightFlags_;
    BoundingSphere rangeSphere_;
    LightShadowState* shadowState_ = nullptr;
};
