// The set-up of a pixel test that draws a scene: a window on the test
// display with the real device, a file system that reads the shipped demo
// data (shaders, materials) and the test's own folder, the textures and the
// material manager on that device from default texture settings, and a scene
// renderer over a root with one camera.
#pragma once

#include "support/RenderTestSupport.h"
#include "support/TempDir.h"
#include "support/TextureDeviceScope.h"

#include "base/math/Vector3.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/MaterialPassTable.h"
#include "scenegraph/Camera.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PixelSceneFixture : public ::testing::Test {
protected:
    // The test's folder is looked in with that priority next to the demo
    // data's 10.
    explicit PixelSceneFixture(int size, int dataPriority = 20) : size_(size), dataPriority_(dataPriority) {}

    void SetUp() override
    {
        ASSERT_TRUE(window_.open(size_, size_));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_TEST_DATA_DIR "/../../demo/", 10));
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), dataPriority_));
        textures_.attach(device_, profile_.path(), TextureDeviceScope::DEFAULT_SETTINGS);
    }
    // A fixture that holds device objects of its own lets them go first.
    void TearDown() override
    {
        renderer_.reset();
        textures_.detach();
        MaterialPassTable::setProvider(nullptr);
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    // The renderer and its scene: a root node holding a camera with a field
    // of view of 55 degrees (near 0.25, far 1000) at eye, turned by rotation.
    void makeScene(const char* cameraName, const Vector3& eye, const Vector3& rotation)
    {
        renderer_.reset(new SceneRenderer(device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        camera_ = new Camera(cameraName, 55.0f, 0.25f, 1000.0f);
        camera_->setTranslation(eye);
        camera_->setRotation(rotation);
        root_->addChild(camera_);
        renderer_->setCamera(camera_);
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir data_;
    TempDir profile_;
    TextureDeviceScope textures_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;  // owned by the renderer
    Camera* camera_ = nullptr;        // owned by root_

private:
    int size_;
    int dataPriority_;
};
