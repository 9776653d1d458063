// The main of test binaries that need no display. Audio always uses OpenAL
// Soft's null back end in tests, whatever the machine has.
// The platform layer reports into the log, where tests look for its lines.
#include "base/log/LogOsMessageSink.h"
#include "support/GeneratedTestSeed.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    GeneratedTestSeed::applyDefault();
    LogOsMessageSink::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
