// The eight pass-type rows and the shadow-format probe.
#include "scenegraph/renderer/RenderStatePresets.h"

#include "base/3d/PixelFormat.h"
#include "base/3d/PixelFormatUtil.h"
#include "render/IRenderDevice.h"
#include "render/MaterialPassTable.h"

namespace {

// Holds one static table of pass rows and the shadow-map formats that go with it. init asks the
// device for the formats, builds the rows to suit the 2D one and registers provideMaterialRows,
// through which the material pass table copies the rows. get builds the rows on demand, so readers
// that come before init see rows for a depth format. The flags and formats here are shared by the
// whole process and change without a lock, so calls from several threads need outside ordering.
PassTypePreset rows[RenderStatePresets::PASS_TYPE_COUNT];
bool built = false;
bool probed = false;
bool depthShadowFormat = true;
bool depthFormatsAllowed = true;
// These defaults agree with depthShadowFormat being true: before a probe, the format getters and
// the rows that get builds both describe a depth shadow map.
int shadowFormat = PF_DEPTH24;
int cubeShadowFormat = PF_SHORT_RGBA64;

void setColorWrite(PassTypePreset& row, bool r, bool g, bool b, bool a)
{
    row.colorWrite[0] = r;
    row.colorWrite[1] = g;
    row.colorWrite[2] = b;
    row.colorWrite[3] = a;
}

void setClearColor(PassTypePreset& row, float value)
{
    for (float& c : row.clearColor)
        c = value;
}

// What a material reads of a row to build its pass keys.
void provideMaterialRows(MaterialPassType out[MaterialPassTable::PASS_TYPE_COUNT])
{
    // get rather than rows, because a reset may have come after the provider was registered; the
    // table is then rebuilt before it is copied.
    const PassTypePreset* table = RenderStatePresets::get();
    // The count comes from the material side but indexes the table here, so it must not exceed
    // RenderStatePresets::PASS_TYPE_COUNT, and both sides must number the pass types alike.
    for (int i = 0; i < MaterialPassTable::PASS_TYPE_COUNT; ++i) {
        const PassTypePreset& row = table[i];
        MaterialPassType& m = out[i];
        for (int c = 0; c < 4; ++c)
            m.colorWrite[c] = row.colorWrite[c];
        m.mode = row.passSequence;
        m.acceptsAlphaTested = row.allowAlphaTest;
        m.drawsBlended = row.blendedPass;
        m.ambient = row.ambient;
        m.diffuse = row.diffuse;
        m.specular = row.specular;
        m.normalMapping = row.normalMapping;
        m.volumeFog = row.volumeFog;
        m.fog = row.fog;
        m.depthVisualisation = row.depthOnly;
        m.projectedDepthVisualisation = row.projectiveDepth;
        m.refractionOnly = row.refractionPass;
    }
}

} // namespace

// Rewrites the table in place, so a pointer from an earlier get stays valid but sees the new
// values; changes made to a row by hand are lost.
void RenderStatePresets::build(bool depthFormat)
{
    // The sections below set just what differs from a default PassTypePreset, so the rows must
    // start from defaults or a rebuild would keep settings of the previous format.
    for (PassTypePreset& row : rows)
        row = PassTypePreset();

    PassTypePreset& depth = rows[PASS_DEPTH];
    setColorWrite(depth, false, false, false, false);
    depth.lightMode = PassTypePreset::LIGHT_NONE;
    depth.allowAlphaTest = true;
    depth.setLightingFeatures(false);

    // Apart from its kind, this row keeps the defaults.
    rows[PASS_ALL_LIGHTS].kind = PassTypePreset::KIND_MARKER;

    PassTypePreset& projective = rows[PASS_SHADOW_PROJECTIVE];
    // With a depth format the map is the depth buffer itself, so colour writes go off. With a
    // colour format the depth is written as colour, so colour writes stay as they are and the
    // clear value is 1, the farthest depth, for texels that nothing covers.
    if (depthFormat) {
        projective.clearMask = 2;
        setColorWrite(projective, false, false, false, false);
    } else {
        setClearColor(projective, 1.0f);
    }
    projective.lightMode = PassTypePreset::LIGHT_NONE;
    projective.allowAlphaTest = true;
    projective.depthOnly = true;
    projective.projectiveDepth = true;
    projective.setLightingFeatures(false);
    projective.kind = PassTypePreset::KIND_SHADOW_MAPS;

    // Has no branch on depthFormat: this row clears colour to 1 whichever format the 2D maps got,
    // and leaves projectiveDepth unset, unlike the projective row.
    PassTypePreset& linear = rows[PASS_SHADOW_LINEAR];
    setClearColor(linear, 1.0f);
    linear.lightMode = PassTypePreset::LIGHT_NONE;
    linear.allowAlphaTest = true;
    linear.depthOnly = true;
    linear.setLightingFeatures(false);
    linear.kind = PassTypePreset::KIND_SHADOW_MAPS;

    PassTypePreset& first = rows[PASS_FIRST_LIGHT];
    first.passSequence = PassTypePreset::SEQUENCE_FIRST;
    first.allowAlphaTest = true;

    // Adds further lights over what the first-light pass drew: nothing is cleared, depth is left
    // as that pass wrote it, and ambient is off because it would otherwise be added again with
    // each pass.
    PassTypePreset& further = rows[PASS_FURTHER_LIGHTS];
    further.clearMask = 0;
    further.depthWrite = false;
    further.blend = true;
    further.blendSrc = 0;
    further.blendDst = 0;
    further.lightMode = PassTypePreset::LIGHT_REQUIRED;
    further.passSequence = PassTypePreset::SEQUENCE_SUBSEQUENT;
    further.allowAlphaTest = true;
    further.ambient = false;

    PassTypePreset& refraction = rows[PASS_REFRACTION];
    refraction.clearMask = 0;
    // Alpha alone is written, so the colour already in the target survives this pass.
    setColorWrite(refraction, false, false, false, true);
    refraction.depthWrite = false;
    refraction.lightMode = PassTypePreset::LIGHT_NONE;
    refraction.allowAlphaTest = true;
    refraction.refractionPass = true;
    refraction.setLightingFeatures(false);
    refraction.kind = PassTypePreset::KIND_SCREEN_GRAB;

    PassTypePreset& transparent = rows[PASS_TRANSPARENT];
    transparent.clearMask = 0;
    transparent.depthWrite = false;
    transparent.blend = true;
    transparent.blendSrc = 7;
    transparent.blendDst = 9;
    transparent.passSequence = PassTypePreset::SEQUENCE_FIRST;
    transparent.blendedPass = true;

    depthShadowFormat = depthFormat;
    built = true;
}

void RenderStatePresets::init(IRenderDevice* device)
{
    // A null device returns before probed is set, so a later call with a real device still probes.
    if (probed || !device)
        return;
    static const int candidates[] = {PF_DEPTH32, PF_DEPTH24, PF_DEPTH16, PF_SHORT_RGBA64, PF_FLOAT_RGBA64};
    static const int cubeCandidates[] = {PF_SHORT_RGBA64, PF_FLOAT_RGBA64};
    static const int colorCandidates[] = {PF_SHORT_RGBA64, PF_FLOAT_RGBA64};
    // Colour maps need a depth buffer of their own while they are drawn.
    shadowFormat = depthFormatsAllowed ? device->chooseRenderTargetFormat(0, 0, candidates, 5)
                                       : device->chooseRenderTargetFormat(24, 0, colorCandidates, 2);
    cubeShadowFormat = device->chooseRenderTargetFormat(24, 0, cubeCandidates, 2);
    probed = true;
    // Runs even if get has already built the rows, since those assumed a depth format that the
    // probe may not have chosen.
    build(PixelFormatUtil::isDepth(shadowFormat));
    MaterialPassTable::setProvider(&provideMaterialRows);
}

PassTypePreset* RenderStatePresets::get()
{
    if (!built)
        build(true);
    return rows;
}

int RenderStatePresets::getShadowFormat()
{
    // Does not build or probe: before init this is the default format, not one the device has
    // confirmed.
    return shadowFormat;
}

int RenderStatePresets::getCubeShadowFormat()
{
    return cubeShadowFormat;
}

bool RenderStatePresets::isDepthShadowFormat()
{
    get();
    return depthShadowFormat;
}

void RenderStatePresets::setDepthShadowFormatsAllowed(bool allowed)
{
    // Takes effect at the next probe, so call it before the first init or follow it with reset.
    // reset does not restore it; a test that passes false must set it back to true itself.
    depthFormatsAllowed = allowed;
}

void RenderStatePresets::reset()
{
    // Rows are not cleared here; the next get or init rebuilds them. Until that init, the formats
    // are the defaults again.
    built = false;
    probed = false;
    depthShadowFormat = true;
    shadowFormat = PF_DEPTH24;
    cubeShadowFormat = PF_SHORT_RGBA64;
}
