// Text drawing cost: 2,000 characters a frame (40 lines of 50) in the demo's
// default font on a 640 x 480 window, with and without waiting for the
// rasteriser.
#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "BenchWindow.h"
#include "render/IRenderWindow.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"
#include "render/TextureFont.h"
#include "support/XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int LINES = 40;
const int LINE_LENGTH = 50;

struct FontBenchContext {
    XvfbDisplay display;
    std::unique_ptr<SdlGLRenderDevice> device;
    IRenderWindow* window = nullptr;
    std::unique_ptr<TextureFont> font;
    std::vector<std::string> lines;

    FontBenchContext()
    {
        window = openBenchWindow(display, device, 640, 480);
        if (!window)
            return;
        device->setViewport(0, 0, 640, 480);

        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_DEMO_DIR, 10));
        ImageInfo image;
        if (!ImageUtil::loadImage(ORV_DEMO_DIR "shared/font/defaultFont.png", image, 0) || image.channels != 4)
            return;
        const unsigned cell = 16;
        TextureFontDesc desc;
        desc.imageWidth = unsigned(image.width);
        desc.imageHeight = unsigned(image.height);
        desc.columns = desc.imageWidth / cell;
        desc.rows = desc.imageHeight / cell;
        desc.monoSpaceGlyphWidth = int(cell);
        desc.glyphWidths.assign(desc.columns * desc.rows, int(cell * 0.7f));
        desc.pixels = image.data;
        desc.charMap.assign(TextureFontDesc::CHAR_MAP_SIZE, TextureFontDesc::NO_GLYPH);
        for (unsigned code = 32; code < 128; ++code)
            desc.charMap[code] = uint16_t(code - 32);
        font.reset(new TextureFont(*device, desc));
        if (!font->isValid() || !font->getProgram())
            font.reset();

        for (int i = 0; i < LINES; ++i) {
            std::string line;
            for (int k = 0; k < LINE_LENGTH; ++k)
                line += char(33 + (i * 7 + k) % 94);
            lines.push_back(line);
        }
    }
    void batchFrame()
    {
        for (int i = 0; i < LINES; ++i)
            font->drawText(0.01f, 0.97f - 0.024f * float(i), 0.02f, false, lines[size_t(i)].c_str());
    }
};

// Never destroyed: the benchmarks of the device share this process, and
// SDL 1.2 has one video surface, which the device made first shuts down at
// exit. Tearing this one down as well frees SDL's state twice.
FontBenchContext& context()
{
    static FontBenchContext* instance = new FontBenchContext();
    return *instance;
}

// Batching, upload and the draw call, plus the rasteriser's work.
void textFrame2000Characters(benchmark::State& state)
{
    FontBenchContext& c = context();
    if (!c.font) {
        state.SkipWithError("no window or no font");
        return;
    }
    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        c.device->clear(CLEAR_COLOR, black, 1.0f, 0);
        c.batchFrame();
        c.font->flush();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * LINES * LINE_LENGTH);
}
BENCHMARK(textFrame2000Characters)->Unit(benchmark::kMicrosecond);

// What the frame costs the processor: decoding, quads, upload, submission.
void textBatchAndFlush2000Characters(benchmark::State& state)
{
    FontBenchContext& c = context();
    if (!c.font) {
        state.SkipWithError("no window or no font");
        return;
    }
    for (auto _ : state) {
        c.batchFrame();
        c.font->flush();
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * LINES * LINE_LENGTH);
}
BENCHMARK(textBatchAndFlush2000Characters)->Unit(benchmark::kMicrosecond);

// Batching alone: the quads of 2,000 characters, emptied by a flush outside
// the timing.
void textBatch2000Characters(benchmark::State& state)
{
    FontBenchContext& c = context();
    if (!c.font) {
        state.SkipWithError("no window or no font");
        return;
    }
    for (auto _ : state) {
        c.batchFrame();
        state.PauseTiming();
        c.font->flush();
        glFinish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * LINES * LINE_LENGTH);
}
BENCHMARK(textBatch2000Characters)->Unit(benchmark::kMicrosecond);

} // namespace
