// A scene renderer on the map-recording device with stub shader sources,
// the material manager on the same device and a camera at the origin
// looking down minus z, for the shadow, reflection and depth-blend tests.
#pragma once

#include "MapRecordingDevice.h"
#include "RendererTestScene.h"

#include "scenegraph/Camera.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace renderertest {

class MapTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.writeStubShaders(true);
        savedTextures_ = Texture::getSettings();
        Texture::getSettings().device = &device_;
        MaterialManager::getInstance().setRenderDevice(&device_, profile_.path());
        device_.supportedFormats = {PF_DEPTH24, PF_SHORT_RGBA64};
        RenderStatePresets::reset();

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
        RenderStatePresets::reset();
        Texture::getSettings() = savedTextures_;
    }

    // A shape of the test geometry with the material (the default one when
    // null; the shape takes the reference).
    Shape* addShape(const char* name, const Vector3& position, Material* material = nullptr, float radius = 1.0f)
    {
        Shape* s = shape(root_, name, position, new TriangleGeometry(radius));
        s->addMaterial(material ? material : MaterialManager::getInstance().getDefaultMaterial());
        return s;
    }
    void frame()
    {
        device_.lines.clear();
        renderer_->render(320, 240, 320.0f / 240.0f);
    }

    TestDataFolder data_;
    TempDir profile_;
    TextureSettings savedTextures_;
    MapRecordingDevice device_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
};

} // namespace renderertest
