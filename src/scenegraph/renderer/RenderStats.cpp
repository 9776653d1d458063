// The render statistics page.
#include "scenegraph/renderer/RenderStats.h"

#include "scenegraph/renderer/SceneRenderer.h"

#include "render/IRenderDevice.h"
#include "render/ITextRenderer.h"
#include "render/MaterialManager.h"
#include "render/ShaderBuilder.h"

#include <cstdio>
#include <sstream>

namespace {

// Writes the counters of a frame and the device's memory use as one block of text. draw finds the
// current renderer and passes its settings to buildText, which assembles the page from top to
// bottom with the line and megabytes helpers and can be called without a renderer. Nothing is kept
// between draws, so the page shows the counters as they stand at that moment.
void line(std::string& out, const char* label, unsigned value)
{
    // snprintf cuts off what does not fit in 64 bytes, and the newline at the end would go first,
    // so labels must stay short. The value takes at most 10 digits with a 32-bit unsigned.
    char text[64];
    std::snprintf(text, sizeof text, "%s%u\n", label, value);
    out += text;
}

void megabytes(std::string& out, const char* label, double bytes)
{
    char text[64];
    // The factor is 1 / 1048576, so 1572864 bytes print as 1.50 MB. The number is padded to seven
    // characters, which keeps the column aligned up to 9999.99.
    std::snprintf(text, sizeof text, "%s%7.2f MB\n", label, bytes * 9.5367431640625e-07);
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
    out += "Lights/Object ";
    // Without objects the division below would print inf or nan.
    if (stats[S::STAT_OBJECTS] == 0) {
        out += "0\n";
    } else {
        // As the log writes a float: six significant digits.
        std::ostringstream ratio;
        // Both counters are converted before dividing, as integer division would lose the
        // fraction: 10 lights over 3 objects print 3.33333, 3 over 2 print 1.5.
        ratio << static_cast<float>(stats[S::STAT_LIGHTS]) / static_cast<float>(stats[S::STAT_OBJECTS]);
        out += ratio.str();
    }
    out += "\n";
    line(out, "Rendered VBs       ", stats[S::STAT_VERTEX_BUFFERS]);
    line(out, "Rendered triangles ", stats[S::STAT_TRIANGLES]);
    line(out, "Rendered vertices  ", stats[S::STAT_VERTICES]);
    out += "\n";
    IRenderDevice* device = settings.device_;
    // Without a device the memory figures read 0 and the rest of the page is still written.
    const double textures = device ? device->getTextureMemory() : 0.0;
    const double vertexBuffers = device ? device->getVertexBufferMemory() : 0.0;
    const double indexBuffers = device ? device->getIndexBufferMemory() : 0.0;
    megabytes(out, "Textures       ", textures);
    megabytes(out, "Vertex buffers ", vertexBuffers);
    megabytes(out, "Index buffers  ", indexBuffers);
    // Summed from the unrounded byte counts, so the total can differ by 0.01 from the sum of the
    // printed figures.
    megabytes(out, "Total VRAM     ", textures + vertexBuffers + indexBuffers);
    out += "\n";
    // The builder is made on first use; a page drawn before then shows 0.
    const ShaderBuilder* builder = MaterialManager::getInstance().findShaderBuilder();
    line(out, "Shaders built: ", builder ? static_cast<unsigned>(builder->getBuildCount()) : 0u);
    out += "\n";
    char text[96];
    std::snprintf(text, sizeof text, "Uploaded detail cells  %u  Total %u\n", stats[S::STAT_UPLOADED_DETAIL_CELLS],
                  stats[S::STAT_TOTAL_DETAIL_CELLS]);
    out += text;
    std::snprintf(text, sizeof text, "Uploaded foliage cells %u  Total %u\n", stats[S::STAT_UPLOADED_FOLIAGE_CELLS],
                  stats[S::STAT_TOTAL_FOLIAGE_CELLS]);
    out += text;
    return out;
}

void RenderStats::draw(ITextRenderer& text)
{
    // Two levels can be null: the address given to the constructor and the renderer stored there.
    // Either one leaves the page blank.
    SceneRenderer* renderer = renderer_ ? *renderer_ : nullptr;
    if (!renderer)
        return;
    // Sets weight and colour itself, so the page does not depend on what was drawn before it.
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    text.drawText(LEFT_MARGIN, TOP, 0.018f, true, buildText(renderer->getSettings()).c_str());
}
