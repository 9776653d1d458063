// The OpenGL family of render textures; the frame-buffer-object kind
// (GLFboRenderTexture) is the one the device makes.
#pragma once

#include "render/IRenderTexture.h"

class GLRenderTexture : public IRenderTexture {};
