// The render statistics page: the scene renderer's counters of the last
// frame and the device's memory use. The page list of the application
// shell shows it; it reads the settings it was made for.
#pragma once

#include "base/log/StatsOverlay.h"

#include <string>

class SceneRenderer;
class SceneRendererSettings;

class RenderStats : public StatsOverlay {
public:
    // renderer: where the engine keeps its renderer; read at every draw, so
    // the page shows nothing once the renderer is gone (the page list may
    // outlive it).
    explicit RenderStats(SceneRenderer* const* renderer) : renderer_(renderer) {}

    void draw(ITextRenderer& text) override;
    static std::string buildText(const SceneRendererSettings& settings);

private:
    SceneRenderer* const* renderer_;
};
