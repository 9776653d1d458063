// The CharacterSet script methods (the four animation tracks of a set and
// its clips) and getAnimCharacterSet of transform groups.
#pragma once

struct ScriptCallFrame;

class CharacterSetScriptFunctions {
public:
    static void extendScriptApi();

    static void enableAnimTrack(void* object, ScriptCallFrame& frame);
    static void disableAnimTrack(void* object, ScriptCallFrame& frame);
    static void isAnimTrackEnabled(void* object, ScriptCallFrame& frame);
    static void setAnimTrackSpeedScale(void* object, ScriptCallFrame& frame);
    static void setAnimTrackLoopState(void* object, ScriptCallFrame& frame);
    static void setAnimTrackTime(void* object, ScriptCallFrame& frame);
    static void getAnimTrackTime(void* object, ScriptCallFrame& frame);
    static void getAnimClipDuration(void* object, ScriptCallFrame& frame);
    static void setAnimTrackBlendWeight(void* object, ScriptCallFrame& frame);
    static void getAnimTrackBlendWeight(void* object, ScriptCallFrame& frame);
    static void getAnimClipIndex(void* object, ScriptCallFrame& frame);
    static void assignAnimTrackClip(void* object, ScriptCallFrame& frame);
    static void isAnimTrackClipAssigned(void* object, ScriptCallFrame& frame);
    static void getAnimTrackAssignedClip(void* object, ScriptCallFrame& frame);
    static void clearAnimTrackClip(void* object, ScriptCallFrame& frame);
    static void getAnimNumOfClips(void* object, ScriptCallFrame& frame);
    // A TransformGroup method: the id of the set driving the node, 0 when
    // none.
    static void getAnimCharacterSet(void* object, ScriptCallFrame& frame);
};
