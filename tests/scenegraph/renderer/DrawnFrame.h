// A frame of the scene renderer on the test display, read back: the RGB
// bytes of size x size pixels, rows from the bottom. A frame whose drawing
// logs an error fails the test that asked for it.
#pragma once

#include "render/IRenderDevice.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/RecordingLogSink.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> drawnFrame(SceneRenderer& renderer, IRenderDevice* device, int size)
{
    RecordingLogSink log;
    renderer.render(size, size, 1.0f);
    device->flush();
    EXPECT_EQ(std::string::npos, log.text().find("Error")) << log.text();
    std::vector<uint8_t> pixels(size_t(size) * size * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
