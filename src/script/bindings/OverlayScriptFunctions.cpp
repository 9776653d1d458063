// The Overlay script class.
#include "script/bindings/OverlayScriptFunctions.h"

#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "render/TextureResource.h"
#include "scenegraph/Overlay.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/bindings/SceneScriptFunctions.h"

#include <cstring>

namespace {

// Script calls on an Overlay end here: the create function builds the entity from a name and a
// texture file, and the methods tint it, set its UVs and draw it. Each method gets an untyped
// object and passes it through the class-name check first, so a call on another kind of entity
// changes nothing. Drawing borrows the device, viewport and stereo settings of the renderer held
// by SceneScriptFunctions, so one must be set there before anything shows.
Overlay* asOverlay(void* object)
{
    // The pointer is read as an Entity before the downcast, since only an Entity can be asked for
    // its class name. The name must match exactly: an object that reports another name gives null.
    Entity* entity = static_cast<Entity*>(object);
    return std::strcmp(entity->getClassName(), "Overlay") == 0 ? static_cast<Overlay*>(entity) : nullptr;
}

}  // namespace

Entity* OverlayScriptFunctions::createOverlay(ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    const char* textureFile = frame.arg(1).getString();
    if (!name || !textureFile)
        return nullptr;
    Resource* texture = ResourceManager::getInstance().load(textureFile, Resource::TYPE_TEXTURE, nullptr, true);
    if (!texture)
        return nullptr;
    return new Overlay(name, static_cast<Texture*>(texture), 0.1f, 0.1f, 0.2f, 0.2f, 0.0f, 0.0f, 1.0f, 1.0f);
}

void OverlayScriptFunctions::setOverlayColor(void* object, ScriptCallFrame& frame)
{
    if (Overlay* overlay = asOverlay(object))
        overlay->setColor(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat(),
                          frame.arg(3).getFloat());
}

void OverlayScriptFunctions::setOverlayUVs(void* object, ScriptCallFrame& frame)
{
    Overlay* overlay = asOverlay(object);
    if (!overlay)
        return;
    float uvs[8];
    // Argument order is kept, so the script must pass the values in the order Overlay::setUVs
    // expects.
    for (int i = 0; i < 8; ++i)
        uvs[i] = frame.arg(i).getFloat();
    overlay->setUVs(uvs);
}

void OverlayScriptFunctions::renderOverlay(void* object, ScriptCallFrame& frame)
{
    Overlay* overlay = asOverlay(object);
    if (!overlay)
        return;
    // The new dimension is stored before the renderer is looked up, so it stays on the overlay
    // even when nothing is drawn.
    overlay->setDimension(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat(),
                          frame.arg(3).getFloat());
    SceneRenderer* renderer = SceneScriptFunctions::getRenderer();
    if (!renderer)
        return;
    const SceneRendererSettings& settings = renderer->getSettings();
    // Filled anew on each call, so a changed viewport size or draw buffer counts from the next
    // draw on.
    OverlayRenderContext context;
    context.device = settings.device_;
    context.width = settings.viewportWidth_;
    context.height = settings.viewportHeight_;
    context.stereo = settings.stereo_;
    context.leftDrawBuffer = settings.leftDrawBuffer_;
    context.rightDrawBuffer = settings.rightDrawBuffer_;
    overlay->render(context);
}

void OverlayScriptFunctions::extendScriptApi()
{
    // Static because its address is handed to extendClass; a plain local would be gone after the
    // return.
    static const MethodTable overlayMethods = {
        Method("setOverlayColor", &setOverlayColor, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setOverlayUVs", &setOverlayUVs,
               {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("renderOverlay", &renderOverlay, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    };
    ScriptApi::extendClass("Overlay", &overlayMethods, &createOverlay);
}
