// One window and device on the test display for all the tests of a suite
// (a window per test would be slow); each test first checks that it opened.
// Base is the fixture it extends.
#pragma once

#include "support/RenderTestSupport.h"

#include <gtest/gtest.h>

template <int Width, int Height, class Base = ::testing::Test>
class SuiteWindowFixture : public Base {
protected:
    static void SetUpTestSuite()
    {
        Base::SetUpTestSuite();
        window_ = new rendertest::TestWindow();
        ASSERT_TRUE(window_->open(Width, Height));
    }
    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
        Base::TearDownTestSuite();
    }

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_NE(window_->window(), nullptr);
    }

    static inline rendertest::TestWindow* window_ = nullptr;
};
