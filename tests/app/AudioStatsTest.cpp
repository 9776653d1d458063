// The audio statistics page.
#include "app/AudioStats.h"
#include "support/AudioTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The expected figures are those the recording device reports; memory is printed in megabytes with
// two decimals, padded on the left.
TEST(AudioStatsTest, ShowsTheDeviceCounters)
{
    audiotest::RecordingSoundDevice device;
    EXPECT_EQ(AudioStats::buildText(&device), "Audio Stats\n\n"
                                              "Sources 3 Max 7\n"
                                              "Buffers 2 Max 5\n"
                                              "Streamed Buffers 1 Max 4\n"
                                              "Buffer memory    1.00 MB max:    3.00 MB\n"
                                              "SFX slots 4\n\n");
    // Without a device the page still has its heading and blank line, but no counters.
    EXPECT_EQ(AudioStats::buildText(nullptr), "Audio Stats\n\n");
}

}  // namespace
