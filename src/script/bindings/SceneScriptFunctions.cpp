// The scene renderer's script functions.
#include "script/bindings/SceneScriptFunctions.h"

#include "scenegraph/Camera.h"
#include "scenegraph/Node.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

#include "base/util/Entity.h"

#include "base/log/Log.h"
#include "script/ScriptEntityUtil.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Global script functions read and change the scene renderer through the pointers held here:
// camera, root node, projection, fog, ambient light, stereo and quality coefficients. The engine
// hands these pointers in through setRenderer and setEngineCoefficients, and until then setters
// have nothing to write to and getters answer none. Nodes and cameras cross over as integer ids,
// checked for their kind before use. Fog, ambient and stereo calls write straight into the
// renderer's own settings.
SceneRenderer* renderer = nullptr;     // not owned
// When set, this is the value getViewDistanceCoeff reports; the renderer's copy is then only kept
// in step.
float* engineViewDistance = nullptr;   // not owned
// Holds pointers to floats kept elsewhere. A null one means that coefficient is not available: its
// getter answers none.
SceneScriptFunctions::EngineCoefficients coefficients;

// A coefficient from a script: a finite number from 0 up to the limit, else
// the value stays and the refusal is logged.
void storeCoefficient(ScriptCallFrame& frame, float* target, const char* function, float limit)
{
    const ScriptValue& value = frame.arg(0);
    // The -1 for a non-number is only a filler, as the isNumber test below refuses such a value
    // anyway.
    const float coeff = value.isNumber() ? value.getFloat() : -1.0f;
    // isfinite is needed for NaN, which compares false against both bounds and would otherwise be
    // stored.
    if (!value.isNumber() || !std::isfinite(coeff) || coeff < 0.0f || coeff > limit) {
        Log& log = Log::getInstance();
        log << "Error: " << function << ": the value must be a finite number from 0";
        // FLT_MAX stands for no upper limit, so the message names a limit only for a coefficient
        // that has one.
        if (limit < FLT_MAX)
            log << " to " << limit;
        log << "\n";
        return;
    }
    // Tested last, so a bad value is logged even when there is nowhere to store a good one.
    if (target)
        *target = coeff;
}

void resultCoefficient(ScriptCallFrame& frame, const float* source)
{
    if (source)
        frame.result(0).setFloat(*source);
    else
        frame.result(0).setNone();
}

// One bit shared with kindBits is enough to pass. A value that is not a number returns before the
// lookup, and an entity of another kind is answered like an unknown id, with null.
Entity* findEntity(const ScriptValue& id, uint32_t kindBits, const char* caller)
{
    if (!id.isNumber())
        return nullptr;
    Entity* entity = ScriptEntityUtil::findEntity(id.getInt(), caller);
    return entity && (entity->getKindBits() & kindBits) ? entity : nullptr;
}

// Absence is reported as none, so a script sees nil and not an id of 0.
void resultId(ScriptCallFrame& frame, const Entity* entity)
{
    if (entity)
        frame.result(0).setInt(entity->getId());
    else
        frame.result(0).setNone();
}

// Arguments come first in a row, results second: project and unProject each take three floats and
// give three back.
const MethodTable functions = {
    Method("setCamera", &SceneScriptFunctions::setCamera, {SV_INT}),
    Method("getCamera", &SceneScriptFunctions::getCamera, {}, {SV_INT}),
    Method("setRootNode", &SceneScriptFunctions::setRootNode, {SV_INT}),
    Method("getRootNode", &SceneScriptFunctions::getRootNode, {}, {SV_INT}),
    Method("project", &SceneScriptFunctions::project, {SV_FLOAT, SV_FLOAT, SV_FLOAT}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("unProject", &SceneScriptFunctions::unProject, {SV_FLOAT, SV_FLOAT, SV_FLOAT},
           {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("setFog", &SceneScriptFunctions::setFog, {SV_STRING, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("setVolumeFog", &SceneScriptFunctions::setVolumeFog,
           {SV_STRING, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("setAmbientColor", &SceneScriptFunctions::setAmbientColor, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("setViewDistanceCoeff", &SceneScriptFunctions::setViewDistanceCoeff, {SV_FLOAT}),
    Method("getViewDistanceCoeff", &SceneScriptFunctions::getViewDistanceCoeff, {}, {SV_FLOAT}),
    Method("setTerrainLODDistanceCoeff", &SceneScriptFunctions::setTerrainLODDistanceCoeff, {SV_FLOAT}),
    Method("getTerrainLODDistanceCoeff", &SceneScriptFunctions::getTerrainLODDistanceCoeff, {}, {SV_FLOAT}),
    Method("setFoliageViewDistanceCoeff", &SceneScriptFunctions::setFoliageViewDistanceCoeff, {SV_FLOAT}),
    Method("getFoliageViewDistanceCoeff", &SceneScriptFunctions::getFoliageViewDistanceCoeff, {}, {SV_FLOAT}),
    Method("setShadowQuality", &SceneScriptFunctions::setShadowQuality, {SV_FLOAT}),
    Method("getShadowQuality", &SceneScriptFunctions::getShadowQuality, {}, {SV_FLOAT}),
    Method("setStereoRendering", &SceneScriptFunctions::setStereoRendering, {SV_BOOL}),
    Method("setInvertStereoRendering", &SceneScriptFunctions::setInvertStereoRendering, {SV_BOOL}),
};

} // namespace

void SceneScriptFunctions::extendScriptApi()
{
    ScriptApi::addGlobalFunctions(&functions);
}

// Both pointers are kept, not copied from, so what they point to must outlive its use here or be
// replaced by another call. Passing null returns the functions to their state without a renderer.
void SceneScriptFunctions::setRenderer(SceneRenderer* sceneRenderer, float* engineViewDistanceCoeff)
{
    renderer = sceneRenderer;
    engineViewDistance = engineViewDistanceCoeff;
}

void SceneScriptFunctions::setEngineCoefficients(const EngineCoefficients& engineCoefficients)
{
    // The struct is copied, but the floats its pointers name are not, so those must stay alive.
    coefficients = engineCoefficients;
}

void SceneScriptFunctions::setTerrainLODDistanceCoeff(void*, ScriptCallFrame& frame)
{
    storeCoefficient(frame, coefficients.terrainLodDistance, "setTerrainLODDistanceCoeff", FLT_MAX);
}

void SceneScriptFunctions::getTerrainLODDistanceCoeff(void*, ScriptCallFrame& frame)
{
    resultCoefficient(frame, coefficients.terrainLodDistance);
}

void SceneScriptFunctions::setFoliageViewDistanceCoeff(void*, ScriptCallFrame& frame)
{
    storeCoefficient(frame, coefficients.foliageViewDistance, "setFoliageViewDistanceCoeff", FLT_MAX);
}

void SceneScriptFunctions::getFoliageViewDistanceCoeff(void*, ScriptCallFrame& frame)
{
    resultCoefficient(frame, coefficients.foliageViewDistance);
}

void SceneScriptFunctions::setShadowQuality(void*, ScriptCallFrame& frame)
{
    // Unlike the two distance coefficients this one has an upper limit, which the refusal message
    // then names.
    storeCoefficient(frame, coefficients.shadowQuality, "setShadowQuality", MAX_SHADOW_QUALITY);
}

void SceneScriptFunctions::getShadowQuality(void*, ScriptCallFrame& frame)
{
    resultCoefficient(frame, coefficients.shadowQuality);
}

SceneRenderer* SceneScriptFunctions::getRenderer()
{
    return renderer;
}

// Shared by setFog and setVolumeFog. The comparison is exact and case-sensitive: "exp2" gives 3,
// while "Exp2", an unknown word or a missing string gives 0.
int SceneScriptFunctions::parseFogMode(const char* mode)
{
    if (!mode)
        return 0;
    if (std::strcmp(mode, "linear") == 0)
        return 1;
    if (std::strcmp(mode, "exp") == 0)
        return 2;
    if (std::strcmp(mode, "exp2") == 0)
        return 3;
    return 0;
}

void SceneScriptFunctions::setCamera(void*, ScriptCallFrame& frame)
{
    // Only a camera: any other object would be read as one.
    if (Entity* camera = findEntity(frame.arg(0), EntityKind::CAMERA, "setCamera"))
        if (renderer)
            renderer->setCamera(static_cast<Camera*>(camera));
}

void SceneScriptFunctions::getCamera(void*, ScriptCallFrame& frame)
{
    // Without a renderer and with a renderer that has no camera the answer is the same, none.
    resultId(frame, renderer ? renderer->getCamera() : nullptr);
}

void SceneScriptFunctions::setRootNode(void*, ScriptCallFrame& frame)
{
    // The kind test must come before the cast to Node, since ids also name entities that are not
    // nodes.
    if (Entity* node = findEntity(frame.arg(0), EntityKind::NODE, "setRootNode"))
        if (renderer)
            renderer->setRootNode(static_cast<Node*>(node));
}

void SceneScriptFunctions::getRootNode(void*, ScriptCallFrame& frame)
{
    resultId(frame, renderer ? renderer->getRootNode() : nullptr);
}

void SceneScriptFunctions::project(void*, ScriptCallFrame& frame)
{
    if (!renderer) {
        frame.result(0).setNone();
        return;
    }
    const SceneRendererSettings& settings = renderer->getSettings();
    float x, y, depth;
    renderer->project(Vector3(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat()), x, y,
                      depth);
    // The renderer answers in pixels, scripts work in fractions of the viewport: x = 960 at a
    // width of 1920 gives 0.5. Depth is passed on unscaled.
    frame.result(0).setFloat(x / static_cast<float>(settings.viewportWidth_));
    frame.result(1).setFloat(y / static_cast<float>(settings.viewportHeight_));
    frame.result(2).setFloat(depth);
}

void SceneScriptFunctions::unProject(void*, ScriptCallFrame& frame)
{
    if (!renderer) {
        frame.result(0).setNone();
        return;
    }
    const SceneRendererSettings& settings = renderer->getSettings();
    // The reverse of project's scaling: 0.5 at a width of 1920 becomes pixel 960. The third
    // argument is a depth as project returns it.
    const Vector3 world = renderer->unProject(frame.arg(0).getFloat() * static_cast<float>(settings.viewportWidth_),
                                              frame.arg(1).getFloat() * static_cast<float>(settings.viewportHeight_),
                                              frame.arg(2).getFloat());
    frame.result(0).setFloat(world.x);
    frame.result(1).setFloat(world.y);
    frame.result(2).setFloat(world.z);
}

void SceneScriptFunctions::setFog(void*, ScriptCallFrame& frame)
{
    if (!renderer)
        return;
    // A reference, not a copy: the assignments below change the renderer's settings directly.
    SceneRendererSettings& s = renderer->getSettings();
    s.fogMode_ = parseFogMode(frame.arg(0).getString());
    s.fogStart_ = frame.arg(1).getFloat();
    s.fogEnd_ = frame.arg(2).getFloat();
    s.fogColor_[0] = frame.arg(3).getFloat();
    s.fogColor_[1] = frame.arg(4).getFloat();
    s.fogColor_[2] = frame.arg(5).getFloat();
    // Scripts give three colour components; the fourth is fixed at 0.
    s.fogColor_[3] = 0.0f;
}

void SceneScriptFunctions::setVolumeFog(void*, ScriptCallFrame& frame)
{
    if (!renderer)
        return;
    SceneRendererSettings& s = renderer->getSettings();
    s.volumeFogMode_ = parseFogMode(frame.arg(0).getString());
    s.volumeFogStart_ = frame.arg(1).getFloat();
    s.volumeFogEnd_ = frame.arg(2).getFloat();
    // The plane takes argument 3, so the colour starts at 4 here and not at 3 as in setFog.
    s.volumeFogPlane_ = frame.arg(3).getFloat();
    s.volumeFogColor_[0] = frame.arg(4).getFloat();
    s.volumeFogColor_[1] = frame.arg(5).getFloat();
    s.volumeFogColor_[2] = frame.arg(6).getFloat();
    s.volumeFogColor_[3] = 0.0f;
}

void SceneScriptFunctions::setAmbientColor(void*, ScriptCallFrame& frame)
{
    if (!renderer)
        return;
    renderer->getSettings().ambientColor_ =
        Vector3(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat());
}

void SceneScriptFunctions::setViewDistanceCoeff(void*, ScriptCallFrame& frame)
{
    const float coeff = frame.arg(0).getFloat();
    // Both copies are written, each only if present, so the engine's value and the renderer's
    // agree after the call.
    if (engineViewDistance)
        *engineViewDistance = coeff;
    if (renderer)
        renderer->getSettings().viewDistanceCoeff_ = coeff;
}

void SceneScriptFunctions::getViewDistanceCoeff(void*, ScriptCallFrame& frame)
{
    // The engine's value comes first; the renderer's copy answers only when no engine pointer was
    // given.
    if (engineViewDistance)
        frame.result(0).setFloat(*engineViewDistance);
    else if (renderer)
        frame.result(0).setFloat(renderer->getSettings().viewDistanceCoeff_);
    else
        frame.result(0).setNone();
}

void SceneScriptFunctions::setStereoRendering(void*, ScriptCallFrame& frame)
{
    // Goes through setStereo instead of writing stereo_ directly. A call without a boolean
    // switches stereo off.
    if (renderer)
        renderer->getSettings().setStereo(frame.arg(0).getBool(false));
}

void SceneScriptFunctions::setInvertStereoRendering(void*, ScriptCallFrame& frame)
{
    // As above, a missing boolean counts as false and turns the inversion off.
    if (renderer)
        renderer->getSettings().setInvertStereo(frame.arg(0).getBool(false));
}
