// The input device's state model: default keys, axes, buttons, remapping.
#include "app/InputState.h"

#include <gtest/gtest.h>

namespace {

const int KEY_A = 97;
const int KEY_D = 100;
const int KEY_SPACE = 32;

TEST(InputStateTest, KeysDriveAxesAndButtons)
{
    InputState state;
    state.setDefaultKeyTable();
    state.applyKey(KEY_A, true);
    EXPECT_FLOAT_EQ(-1.0f, state.getAxis(0));
    state.applyKey(KEY_A, false);
    EXPECT_FLOAT_EQ(0.0f, state.getAxis(0));

    // The negative key while the positive one is held wins, and releasing
    // the positive one afterwards leaves it.
    state.applyKey(KEY_D, true);
    state.applyKey(KEY_A, true);
    state.applyKey(KEY_D, false);
    EXPECT_FLOAT_EQ(-1.0f, state.getAxis(0));

    state.applyKey(KEY_SPACE, true);
    EXPECT_FLOAT_EQ(1.0f, state.getButton(9));
    state.applyKey(KEY_SPACE, false);
    EXPECT_FLOAT_EQ(0.0f, state.getButton(9));
}

TEST(InputStateTest, UnmappedEntriesMatchNoKey)
{
    InputState state;
    state.setDefaultKeyTable();
    // Buttons 4 and 5 and axes 4 and 5 have no key (0); an event with the
    // symbol 0 (a key SDL does not know) must not press or move them.
    state.applyKey(0, true);
    EXPECT_FLOAT_EQ(0.0f, state.getButton(4));
    EXPECT_FLOAT_EQ(0.0f, state.getButton(5));
    EXPECT_FLOAT_EQ(0.0f, state.getAxis(4));
    EXPECT_FLOAT_EQ(0.0f, state.getAxis(5));
}

TEST(InputStateTest, RemappingAndIndicesOutsideTheTables)
{
    InputState state;
    state.setDefaultKeyTable();
    state.setKeyboardButtonMapping(4, KEY_A);
    EXPECT_EQ(KEY_A, state.getKeyboardButtonMapping(4));
    state.applyKey(KEY_A, true);
    EXPECT_FLOAT_EQ(1.0f, state.getButton(4));
    EXPECT_FLOAT_EQ(-1.0f, state.getAxis(0));

    int positive = -1;
    int negative = -1;
    state.getKeyboardAxisMapping(3, positive, negative);
    EXPECT_EQ(274, positive);
    EXPECT_EQ(273, negative);

    for (int button : {-1, 16, 1000}) {
        state.setKeyboardButtonMapping(button, KEY_D);
        EXPECT_EQ(0, state.getKeyboardButtonMapping(button));
        EXPECT_FLOAT_EQ(0.0f, state.getButton(button));
    }
    for (int axis : {-1, 6, 1000}) {
        state.setKeyboardAxisMapping(axis, KEY_D, KEY_D);
        state.getKeyboardAxisMapping(axis, positive, negative);
        EXPECT_EQ(0, positive);
        EXPECT_EQ(0, negative);
        EXPECT_FLOAT_EQ(0.0f, state.getAxis(axis));
    }
    // None of those writes landed in a neighbouring entry.
    EXPECT_EQ(121, state.getKeyboardButtonMapping(0));
    EXPECT_EQ(127, state.getKeyboardButtonMapping(15));
    EXPECT_EQ(100, [&] { state.getKeyboardAxisMapping(0, positive, negative); return positive; }());
}

TEST(InputStateTest, JoystickValuesAndDeadZone)
{
    InputState state;
    state.applyJoystickAxis(0, 300);
    state.applyJoystickAxis(1, 400);
    state.applyJoystickAxis(6, 32767);  // ignored
    state.applyJoystickButton(15, true);
    state.applyJoystickButton(16, true);  // ignored
    state.applyDeadZone();
    EXPECT_FLOAT_EQ(0.0f, state.getAxis(0));
    EXPECT_NEAR(0.0122f, state.getAxis(1), 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, state.getButton(15));
    state.reset();
    EXPECT_FLOAT_EQ(0.0f, state.getAxis(1));
    EXPECT_FLOAT_EQ(0.0f, state.getButton(15));
}

} // namespace
