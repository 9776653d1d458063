// Typed slots and the call frame.
#include "script/ScriptCallFrame.h"
#include "script/ScriptValue.h"

#include <gtest/gtest.h>

// Checks that a ScriptValue hands out its content only to readers of a fitting kind, and that
// ScriptCallFrame::clear empties its slots. A reader of another kind returns the default it was
// given, or null for strings and pointers.
TEST(ScriptValue, ReadersNeverReadThroughAnotherKind)
{
    ScriptValue v;
    v.setFloat(2.75f);
    EXPECT_EQ(v.getString(), nullptr);
    EXPECT_EQ(v.getInt(), 2);
    EXPECT_FALSE(v.getBool(false));
    v.setString("abc");
    EXPECT_EQ(v.getInt(-1), -1);
    EXPECT_FLOAT_EQ(v.getFloat(9.0f), 9.0f);
    EXPECT_STREQ(v.getString(), "abc");
    v.setBool(true);
    EXPECT_TRUE(v.getBool());
    EXPECT_EQ(v.getPointer(), nullptr);
    v.setFloat(1e20f);
    EXPECT_EQ(v.getInt(5), 5);  // not representable
}

TEST(ScriptValue, TakingATableReferenceEmptiesTheSlot)
{
    int* box = new int(7);
    ScriptValue v;
    v.type_ = SV_TABLE_REF;
    v.value_.tableRef_ = box;
    EXPECT_EQ(v.peekTableRef(), box);
    // Taking gives up the pointer and marks the slot empty, so a second take returns null and the
    // test itself frees the box.
    EXPECT_EQ(v.takeTableRef(), box);
    EXPECT_EQ(v.type_, SV_NONE);
    EXPECT_EQ(v.takeTableRef(), nullptr);
    delete box;
}

TEST(ScriptCallFrame, ClearLeavesEverySlotWithoutValue)
{
    ScriptCallFrame frame;
    frame.arg(0).setInt(3);
    frame.result(2).setFloat(1.0f);
    frame.clear();
    for (const ScriptValue& slot : frame.slots_) {
        EXPECT_EQ(slot.type_, SV_NONE);
    }
    EXPECT_EQ(&frame.result(0), &frame.slots_[12]);
}
