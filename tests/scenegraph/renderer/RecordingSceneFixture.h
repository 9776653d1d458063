// A scene renderer on a recording device of the test's kind, with stub
// shader sources (carrying the custom-position markers), the textures and
// the material manager on the same device, the depth and 64-bit colour
// formats for shadow maps, and a hidden camera at the origin looking down
// minus z below the root.
#pragma once

#include "scenegraph/Camera.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include "base/3d/PixelFormat.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace renderertest {

template <class Device>
class RecordingSceneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.writeStubShaders(true);
        savedTextures_ = Texture::getSettings();
        Texture::getSettings().device = &device_;
        MaterialManager::getInstance().setRenderDevice(&device_, profile_.path());
        device_.supportedFormats = {PF_DEPTH24, PF_SHORT_RGBA64};

        renderer_.reset(new SceneRenderer(&device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        Camera* camera = new Camera("camera", 55.0f, 0.25f, 1000.0f);
        camera->setVisible(false);
        root_->addChild(camera);
        renderer_->setCamera(camera);
    }
    void TearDown() override
    {
        renderer_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        MaterialPassTable::setProvider(nullptr);
        Texture::getSettings() = savedTextures_;
    }

    TestDataFolder data_;
    TempDir profile_;
    TextureSettings savedTextures_;
    Device device_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;  // owned by the renderer
};

} // namespace renderertest
