// The main of test binaries that open windows: one private Xvfb display for
// the whole binary, started before the first test and stopped after the last.
#include "base/log/LogOsMessageSink.h"
#include "support/GeneratedTestSeed.h"
#include "support/GLDriverKeeper.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace {

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string error;
        if (!display_.start(&error))
            FAIL() << error;
    }
    void TearDown() override { display_.stop(); }

private:
    XvfbDisplay display_;
};

} // namespace

int main(int argc, char** argv)
{
    GeneratedTestSeed::applyDefault();
    LogOsMessageSink::install();
    GLDriverKeeper::keepLoaded();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
