// The binding fixture with a window whose device the textures and the
// material manager use, over a data folder with stub shared shaders: what
// the terrain and foliage functions need.
#pragma once

#include "BindingTestFixture.h"

#include "support/RenderTestSupport.h"
#include "support/TestDataFolder.h"
#include "support/TextureDeviceScope.h"

class WindowBindingFixture : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        ASSERT_TRUE(window_.open(32, 32));
        data_.writeStubShaders(false);
        textures_.attach(window_.device(), data_.path());
    }
    // Whatever the test built on the device is gone before this runs.
    void TearDown() override
    {
        textures_.detach();
        window_.close();
        BindingTestFixture::TearDown();
    }

    TestDataFolder data_;
    rendertest::TestWindow window_;
    TextureDeviceScope textures_;
};
