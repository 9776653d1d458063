// Light nodes: derived cone values, the range sphere of the light-influence
// channel, and cloning.
#include "scenegraph/LightSource.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "scenegraph/LightShadowState.h"

#include <cmath>
#include <limits>

// The members take the arguments as given, then the checks in the body overwrite the refused ones.
// This order lets refuse log the rejected value, and a bad argument still leaves a usable light.
LightSource::LightSource(const std::string& name, int type, bool emitDiffuse, bool emitSpecular,
                         bool castShadowMap, float depthMapBias, float depthMapSlopeScaleBias,
                         float depthMapSlopeClamp, int depthMapResolution,
                         bool shadowPerspective, float range, int decayRate, float coneAngle,
                         float dropOff, float shadowFarDistance, float shadowTextureOffset,
                         float shadowExtrusionDistance, float shadowPerspectiveParameter,
                         const Vector3& diffuseColor, const Vector3& specularColor)
    : TransformGroup(name),
      type_(type),
      diffuseColor_(diffuseColor),
      specularColor_(specularColor),
      range_(range),
      dropOff_(dropOff),
      coneAngle_(coneAngle),
      depthMapBias_(depthMapBias),
      depthMapSlopeScaleBias_(depthMapSlopeScaleBias),
      depthMapSlopeClamp_(depthMapSlopeClamp),
      depthMapResolution_(depthMapResolution),
      shadowFarDistance_(shadowFarDistance),
      shadowTextureOffset_(shadowTextureOffset),
      shadowExtrusionDistance_(shadowExtrusionDistance),
      shadowPerspectiveParameter_(shadowPerspectiveParameter),
      decayRate_(decayRate != 0 ? decayRate : 1),
      lightFlags_(LIGHT_FLAG_ALWAYS)
{
    addKindBits(EntityKind::LIGHT_SOURCE);
    if (emitDiffuse) {
        lightFlags_ |= LIGHT_FLAG_EMIT_DIFFUSE;
    }
    if (emitSpecular) {
        lightFlags_ |= LIGHT_FLAG_EMIT_SPECULAR;
    }
    if (castShadowMap) {
        lightFlags_ |= LIGHT_FLAG_CAST_SHADOW_MAP;
    }
    if (shadowPerspective) {
        lightFlags_ |= LIGHT_FLAG_PERSPECTIVE_SHADOW_MAP;
    }
    // One NaN channel reaches every shape the light touches: it zeroes that
    // channel of all the lights summed there.
    if (!isFiniteColor(diffuseColor)) {
        refuse("diffuseColor", diffuseColor);
        diffuseColor_ = Vector3(1.0f, 1.0f, 1.0f);
    }
    if (!isFiniteColor(specularColor)) {
        refuse("specularColor", specularColor);
        specularColor_ = Vector3(1.0f, 1.0f, 1.0f);
    }
    if (!isValidRange(range)) {
        refuse("range", range);
        range_ = 1.0f;
    }
    if (!std::isfinite(coneAngle)) {
        refuse("coneAngle", coneAngle);
        coneAngle_ = 60.0f;
    }
    if (!std::isfinite(dropOff)) {
        refuse("dropOff", dropOff);
        dropOff_ = 4.0f;
    }
    // Must come last: the cone cosines and the range sphere are computed from the members, which
    // hold usable numbers only after the checks above.
    updateDerivedValues();
}

bool LightSource::isFiniteColor(const Vector3& color)
{
    return std::isfinite(color.x) && std::isfinite(color.y) && std::isfinite(color.z);
}

// Infinity is refused as well as NaN and negatives, so an infinite sphere radius stays the mark of
// a directional light. Zero is accepted.
bool LightSource::isValidRange(float range)
{
    return std::isfinite(range) && range >= 0.0f;
}

void LightSource::refuse(const char* what, const Vector3& value) const
{
    Log::getInstance() << "Error: light '" << getName() << "': " << what << " " << value.x << " " << value.y << " "
                       << value.z << " is not three finite numbers; it is not taken\n";
}

void LightSource::refuse(const char* what, float value) const
{
    // The first letter picks the wording: of the float settings passed here only "range" starts
    // with r, and only it has a lower bound. Another setting starting with r would get that text
    // too.
    Log::getInstance() << "Error: light '" << getName() << "': " << what << " " << value
                       << " is not a finite number" << (what[0] == 'r' ? " of at least 0" : "")
                       << "; it is not taken\n";
}

// Nothing is recomputed after the store, since neither the cone cosines nor the range sphere
// depends on a colour.
bool LightSource::setDiffuseColor(const Vector3& color)
{
    if (!isFiniteColor(color)) {
        refuse("diffuseColor", color);
        return false;
    }
    diffuseColor_ = color;
    return true;
}

bool LightSource::setSpecularColor(const Vector3& color)
{
    if (!isFiniteColor(color)) {
        refuse("specularColor", color);
        return false;
    }
    specularColor_ = color;
    return true;
}

LightSource::~LightSource()
{
    // Deleting needs the complete type, which the header only forward-declares; hence the include
    // of LightShadowState.h above.
    delete shadowState_;
}

const char* LightSource::getClassName() const
{
    return "Light";
}

// Reads type, range, cone angle and drop-off, so it has to run after any of them changes. It also
// writes the clamped drop-off back, so getDropOff returns the value in use.
void LightSource::updateDerivedValues()
{
    const float half = coneAngle_ * 0.5f * MathUtil::PI / 180.0f;
    cosOuter_ = std::cos(half);
    if (dropOff_ > 5.0f) {
        dropOff_ = 5.0f;
    }
    if (dropOff_ < 0.0f) {
        dropOff_ = 0.0f;
    }
    // Drop-off is the share, in fifths, of the half angle over which the inner cone shrinks: 0
    // makes both cones equal, 5 closes the inner one to the axis. A cone angle of 60 with drop-off
    // 4 gives a half angle of 30 degrees and an inner one of 6.
    cosInner_ = std::cos(half - dropOff_ * half / 5.0f);

    if (type_ == TYPE_SPOT) {
        // The sphere passes through the light and is centred d down the axis, so a ray at the
        // inner angle leaves it after 2 × d × cosInner, which is exactly the range. Range 10 with
        // an inner angle of 6 degrees gives d of about 5.03.
        const float d = range_ * 0.5f / cosInner_;
        // The centre follows from d, so comparing the radius alone is enough to detect a change
        // and spare the bounds an update.
        if (d != rangeSphere_.getRadius()) {
            rangeSphere_.setCenter(Vector3(0.0f, 0.0f, -d));
            rangeSphere_.setRadius(d);
            invalidateBoundingVolumes();
        }
    } else if (type_ == TYPE_DIRECTIONAL) {
        // A directional light reaches everything: its range is no bound, so
        // its influence sphere is unbounded (merges, frustum and overlap
        // tests all take an infinite radius as "everywhere").
        const float everywhere = std::numeric_limits<float>::infinity();
        if (rangeSphere_.getRadius() != everywhere) {
            rangeSphere_.setCenter(Vector3());
            rangeSphere_.setRadius(everywhere);
            invalidateBoundingVolumes();
        }
    } else if (range_ != rangeSphere_.getRadius()) {
        rangeSphere_.setCenter(Vector3());
        rangeSphere_.setRadius(range_);
        invalidateBoundingVolumes();
    }
}

bool LightSource::setLightRange(float range)
{
    if (!isValidRange(range)) {
        refuse("range", range);
        return false;
    }
    range_ = range;
    updateDerivedValues();
    return true;
}

void LightSource::setShadowState(LightShadowState* state)
{
    // Without this test, setting the state already held would delete it and keep a dangling
    // pointer. Passing null just frees the current state.
    if (state == shadowState_) {
        return;
    }
    delete shadowState_;
    shadowState_ = state;
}

// The constructor derives the cosines and the range sphere again from the stored settings. The
// shadow state is left out because each light deletes its own: a shared one would be deleted
// twice.
TransformGroup* LightSource::clone()
{
    LightSource* copy = new LightSource(
        getName(), type_, hasLightFlags(LIGHT_FLAG_EMIT_DIFFUSE),
        hasLightFlags(LIGHT_FLAG_EMIT_SPECULAR), hasLightFlags(LIGHT_FLAG_CAST_SHADOW_MAP),
        depthMapBias_, depthMapSlopeScaleBias_, depthMapSlopeClamp_, depthMapResolution_,
        hasLightFlags(LIGHT_FLAG_PERSPECTIVE_SHADOW_MAP), range_, decayRate_, coneAngle_, dropOff_,
        shadowFarDistance_, shadowTextureOffset_, shadowExtrusionDistance_,
        shadowPerspectiveParameter_, diffuseColor_, specularColor_);
    // The constructor can set only the four flags it has arguments for; copying the whole word
    // keeps any other bit.
    copy->lightFlags_ = lightFlags_;
    copyTransformTo(copy);
    return copy;
}

void LightSource::addOwnBoundingVolume(int channel, BoundingSphere& volume)
{
    if (channel == CHANNEL_LIGHT) {
        // The sphere is kept in the light's own space, so moving the light needs no call to
        // updateDerivedValues: the local matrix places it at merge time.
        volume.merge(rangeSphere_, &getLocalMatrix());
    }
}
