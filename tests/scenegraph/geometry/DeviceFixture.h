// One window and OpenGL device for a whole test suite, reset to a known
// state before each test: identity matrices, no culling or depth test,
// black background.
#pragma once

#include "support/RenderTestSupport.h"

#include <gtest/gtest.h>

class DeviceFixture : public ::testing::Test {
protected:
    static constexpr int WIDTH = 160;
    static constexpr int HEIGHT = 120;

    static void SetUpTestSuite()
    {
        window_ = new rendertest::TestWindow();
        ASSERT_TRUE(window_->open(WIDTH, HEIGHT));
    }
    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(window_->window(), nullptr);
        device = window_->device();
        const Matrix4 identity;
        device->setWorldMatrix(identity);
        device->setViewMatrix(identity);
        device->setProjectionMatrix(identity);
        device->setViewport(0, 0, WIDTH, HEIGHT);
        device->setCullMode(CULL_NONE);
        device->disableDepthTest();
        device->setBlendFunc(BLEND_ONE, BLEND_ZERO);
        const float black[4] = {0, 0, 0, 1};
        device->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
    }

    static rendertest::TestWindow* window_;
    SdlGLRenderDevice* device = nullptr;
};

inline rendertest::TestWindow* DeviceFixture::window_ = nullptr;
