// The engine manager's audio hooks: the window's activation mutes and
// restores the listener.
#include "app/EngineManager.h"
#include "support/AudioTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Deactivation sends a gain of 0 to the device but leaves masterVolume_ alone, which is why
// activation can send 0.7 again.
TEST(EngineManagerAudioTest, DeactivationMutesAndActivationRestoresTheMasterVolume)
{
    EngineManager& engine = EngineManager::getInstance();
    audiotest::RecordingSoundDevice device;
    // The engine manager is a singleton shared with other tests, and the device is local, so both
    // fields are put back before the test ends.
    ISoundDevice* previousDevice = engine.soundDevice_;
    const float previousVolume = engine.masterVolume_;
    engine.soundDevice_ = &device;
    engine.masterVolume_ = 0.7f;
    engine.onWindowEvent(0, 0, 0, 0, false);
    engine.onWindowEvent(0, 0, 0, 0, true);
    engine.soundDevice_ = previousDevice;
    engine.masterVolume_ = previousVolume;
    EXPECT_EQ(device.calls, (std::vector<std::string>{"gain", "gain"}));
    EXPECT_EQ(device.values, (std::vector<float>{0.0f, 0.7f}));
}

}  // namespace
