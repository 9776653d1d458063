// The render statistics page.
#include "scenegraph/renderer/RenderStats.h"

#include "scenegraph/renderer/SceneRenderer.h"

#include "render/IRenderDevice.h"
#include "render/ITextRenderer.h"

#include <cstdio>

namespace {

void line(std::string& out, const char* label, unsigned value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%u\n", label, value);
    out += text;
}

void megabytes(std::string& out, const char* label, unsigned bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%7.2f MB\n", label, static_cast<double>(bytes) / 1048576.0);
    out += text;
}

} // namespace

std::string RenderStats::buildText(const SceneRendererSettings& settings)
{
    typedef SceneRendererSettings S;
    const uint32_t* stats = settings.stats_;
    std::string out = "Render stats\n\n";
    line(out, "Objects   ", stats[S::STAT_OBJECTS]);
    line(out, "Materials ", stats[S::STAT_MATERIALS]);
    line(out, "Lights    ", stats[S::STAT_LIGHTS]);
    char text[64];
    const float perObject = stats[S::STAT_OBJECTS]
                                ? static_cast<float>(stats[S::STAT_LIGHTS]) / static_cast<float>(stats[S::STAT_OBJECTS])
                                : 0.0f;
    std::snprintf(text, sizeof text, "Lights/Object %.2f\n\n", static_cast<double>(perObject));
    out += text;
    line(out, "Rendered VBs       ", stats[S::STAT_VERTEX_BUFFERS]);
    line(out, "Rendered triangles ", stats[S::STAT_TRIANGLES]);
    line(out, "Rendered vertices  ", stats[S::STAT_VERTICES]);
    out += "\n";
    line(out, "Uploaded detail cells  ", stats[S::STAT_UPLOADED_DETAIL_CELLS]);
    line(out, "Total detail cells     ", stats[S::STAT_TOTAL_DETAIL_CELLS]);
    line(out, "Uploaded foliage cells ", stats[S::STAT_UPLOADED_FOLIAGE_CELLS]);
    line(out, "Total foliage cells    ", stats[S::STAT_TOTAL_FOLIAGE_CELLS]);
    if (IRenderDevice* device = settings.device_) {
        out += "\n";
        megabytes(out, "Texture memory       ", device->getTextureMemory());
        megabytes(out, "Vertex buffer memory ", device->getVertexBufferMemory());
        megabytes(out, "Index buffer memory  ", device->getIndexBufferMemory());
    }
    return out;
}

void RenderStats::draw(ITextRenderer& text)
{
    SceneRenderer* renderer = renderer_ ? *renderer_ : nullptr;
    if (!renderer)
        return;
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    text.drawText(LEFT_MARGIN, TOP, 0.018f, false, buildText(renderer->getSettings()).c_str());
}
