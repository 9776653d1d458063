// The main of test binaries that open windows: one private Xvfb display for
// the whole binary, started before the first test and stopped after the last.
#include "base/log/LogOsMessageSink.h"
#include "support/GeneratedTestSeed.h"
#include "support/GLDriverKeeper.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
#if defined(__SANITIZE_ADDRESS__)
    // This compiler's sanitizer runtime takes none of its allocator's locks
    // around fork(): a shader compile child forked while another thread of
    // the test allocates can wait forever for a lock nobody in it holds (seen
    // once in a whole sanitizer run, as a compile "stopped after 2500 ms").
    // Mesa's shader disk cache allocates on a thread of its own right after
    // each program link, just when the next shader's child is forked.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
