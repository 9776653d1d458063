// The binding fixture with a scene renderer on a recording device for the
// scene functions: a root node holding the default camera, both current,
// and the view-distance coefficient the functions set, at engineCoeff.
#pragma once

#include "BindingTestFixture.h"

#include "support/RecordingRenderDevice.h"

#include "scenegraph/Camera.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/bindings/SceneScriptFunctions.h"

#include <memory>

class SceneBindingFixture : public BindingTestFixture {
protected:
    explicit SceneBindingFixture(float engineCoeff = 1.0f) : engineCoeff_(engineCoeff) {}

    void SetUp() override
    {
        BindingTestFixture::SetUp();
        renderer_.reset(new SceneRenderer(&device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        camera_ = new Camera("default camera", 55.0f, 0.25f, 10000.0f);
        root_->addChild(camera_);
        renderer_->setCamera(camera_);
        SceneScriptFunctions::setRenderer(renderer_.get(), &engineCoeff_);
    }
    void TearDown() override
    {
        SceneScriptFunctions::setRenderer(nullptr, nullptr);
        renderer_.reset();  // deletes its root
        BindingTestFixture::TearDown();
    }

    renderertest::RecordingRenderDevice device_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;  // owned by the renderer
    Camera* camera_ = nullptr;        // owned by root_
    float engineCoeff_;
};
