// CharacterSet methods: each forwards to the set's operation of the same
// name. A track number outside 0 to 3 does nothing and gives nil.
#include "script/bindings/CharacterSetScriptFunctions.h"

#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// Exposes the animation tracks and clips of a CharacterSet to scripts. Handlers that work on a
// track pass argument 0 through trackArg before they touch the set, and write no result when it is
// refused; the clip queries go straight to the set. Object pointers are cast without a kind test,
// so each handler relies on being registered under the right class. extendScriptApi hands the two
// file-level tables to ScriptApi.
CharacterSet* setOf(void* object)
{
    return static_cast<CharacterSet*>(static_cast<Entity*>(object));
}

// The track argument when it names one of the four tracks.
bool trackArg(const ScriptCallFrame& frame, int& track)
{
    // The fallback of -1 lies below the valid range, so it is refused like any other bad number.
    // track is written even when the answer is false, so callers may use it only after true. With
    // four tracks, 3 passes and 4 does not.
    track = frame.arg(0).getInt(-1);
    return track >= 0 && track < CharacterSet::NUM_TRACKS;
}

// The third argument of setAnimTrackTime is declared SV_NONE instead of SV_BOOL, and the handler
// examines its type itself. The table is a file-level object, so extendScriptApi should not be
// called from another file's static initialisation, where the order is not fixed.
const MethodTable characterSetMethods = {
    Method("enableAnimTrack", &CharacterSetScriptFunctions::enableAnimTrack, {SV_INT}),
    Method("disableAnimTrack", &CharacterSetScriptFunctions::disableAnimTrack, {SV_INT}),
    Method("isAnimTrackEnabled", &CharacterSetScriptFunctions::isAnimTrackEnabled, {SV_INT}, {SV_BOOL}),
    Method("setAnimTrackSpeedScale", &CharacterSetScriptFunctions::setAnimTrackSpeedScale, {SV_INT, SV_FLOAT}),
    Method("setAnimTrackLoopState", &CharacterSetScriptFunctions::setAnimTrackLoopState, {SV_INT, SV_BOOL}),
    Method("setAnimTrackTime", &CharacterSetScriptFunctions::setAnimTrackTime, {SV_INT, SV_FLOAT, SV_NONE}),
    Method("getAnimTrackTime", &CharacterSetScriptFunctions::getAnimTrackTime, {SV_INT}, {SV_FLOAT}),
    Method("getAnimClipDuration", &CharacterSetScriptFunctions::getAnimClipDuration, {SV_INT}, {SV_FLOAT}),
    Method("setAnimTrackBlendWeight", &CharacterSetScriptFunctions::setAnimTrackBlendWeight, {SV_INT, SV_FLOAT}),
    Method("getAnimTrackBlendWeight", &CharacterSetScriptFunctions::getAnimTrackBlendWeight, {SV_INT}, {SV_FLOAT}),
    Method("getAnimClipIndex", &CharacterSetScriptFunctions::getAnimClipIndex, {SV_STRING}, {SV_INT}),
    Method("assignAnimTrackClip", &CharacterSetScriptFunctions::assignAnimTrackClip, {SV_INT, SV_INT}),
    Method("isAnimTrackClipAssigned", &CharacterSetScriptFunctions::isAnimTrackClipAssigned, {SV_INT}, {SV_BOOL}),
    Method("getAnimTrackAssignedClip", &CharacterSetScriptFunctions::getAnimTrackAssignedClip, {SV_INT}, {SV_INT}),
    Method("clearAnimTrackClip", &CharacterSetScriptFunctions::clearAnimTrackClip, {SV_INT}),
    Method("getAnimNumOfClips", &CharacterSetScriptFunctions::getAnimNumOfClips, {}, {SV_INT}),
};

// Kept apart from the table above because its handler expects a node and not a set; a row placed
// in the wrong table would make the unchecked cast read the wrong type.
const MethodTable transformGroupAnimationMethods = {
    Method("getAnimCharacterSet", &CharacterSetScriptFunctions::getAnimCharacterSet, {}, {SV_INT}),
};

}  // namespace

void CharacterSetScriptFunctions::extendScriptApi()
{
    ScriptApi::extendClass("CharacterSet", &characterSetMethods);
    ScriptApi::extendClass("TransformGroup", &transformGroupAnimationMethods);
}

// track starts without a value and trackArg fills it, so the set only sees a number from 0 to 3.
// The other track methods follow the same pattern.
void CharacterSetScriptFunctions::enableAnimTrack(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->enableAnimTrack(track);
}

void CharacterSetScriptFunctions::disableAnimTrack(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->disableAnimTrack(track);
}

// A refused track leaves the result unwritten instead of false, so a script can tell it from a
// track that is disabled.
void CharacterSetScriptFunctions::isAnimTrackEnabled(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        frame.result(0).setBool(setOf(object)->isAnimTrackEnabled(track));
}

void CharacterSetScriptFunctions::setAnimTrackSpeedScale(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->setAnimTrackSpeedScale(track, frame.arg(1).getFloat());
}

void CharacterSetScriptFunctions::setAnimTrackLoopState(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->setAnimTrackLoopState(track, frame.arg(1).getBool());
}

// The type is compared first, so getBool is reached only for a real boolean: with the number 1 as
// third argument, updateNow stays false.
void CharacterSetScriptFunctions::setAnimTrackTime(void* object, ScriptCallFrame& frame)
{
    int track;
    // Only the boolean true applies the pose at once.
    const bool updateNow = frame.arg(2).type_ == SV_BOOL && frame.arg(2).getBool();
    if (trackArg(frame, track))
        setOf(object)->setAnimTrackTime(track, frame.arg(1).getFloat(), updateNow);
}

void CharacterSetScriptFunctions::getAnimTrackTime(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        frame.result(0).setFloat(setOf(object)->getAnimTrackTime(track));
}

// Argument 0 does not go through trackArg, so numbers above 3 reach the set, and so does the
// fallback of -1. What such an index yields is up to CharacterSet.
void CharacterSetScriptFunctions::getAnimClipDuration(void* object, ScriptCallFrame& frame)
{
    frame.result(0).setFloat(setOf(object)->getAnimClipDuration(frame.arg(0).getInt(-1)));
}

void CharacterSetScriptFunctions::setAnimTrackBlendWeight(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->setAnimTrackBlendWeight(track, frame.arg(1).getFloat());
}

void CharacterSetScriptFunctions::getAnimTrackBlendWeight(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        frame.result(0).setFloat(setOf(object)->getAnimTrackBlendWeight(track));
}

// The set's answer is returned unchanged, including whatever it gives for a name it does not know.
void CharacterSetScriptFunctions::getAnimClipIndex(void* object, ScriptCallFrame& frame)
{
    frame.result(0).setInt(setOf(object)->getAnimClipIndex(frame.arg(0).getString("")));
}

// Only the track is checked here; the clip index goes to the set as the script gave it.
void CharacterSetScriptFunctions::assignAnimTrackClip(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->assignAnimTrackClip(track, frame.arg(1).getInt());
}

void CharacterSetScriptFunctions::isAnimTrackClipAssigned(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        frame.result(0).setBool(setOf(object)->isAnimTrackClipAssigned(track));
}

void CharacterSetScriptFunctions::getAnimTrackAssignedClip(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        frame.result(0).setInt(setOf(object)->getAnimTrackAssignedClip(track));
}

void CharacterSetScriptFunctions::clearAnimTrackClip(void* object, ScriptCallFrame& frame)
{
    int track;
    if (trackArg(frame, track))
        setOf(object)->clearAnimTrackClip(track);
}

// Takes no track, so a result is written on each call.
void CharacterSetScriptFunctions::getAnimNumOfClips(void* object, ScriptCallFrame& frame)
{
    frame.result(0).setInt(setOf(object)->getAnimNumOfClips());
}

void CharacterSetScriptFunctions::getAnimCharacterSet(void* object, ScriptCallFrame& frame)
{
    // object is a node here, so setOf must not be used on it. The cast goes through Entity before
    // going down to RawTransformGroup, as setOf does for sets.
    const CharacterSet* set = static_cast<RawTransformGroup*>(static_cast<Entity*>(object))->getCharacterSet();
    frame.result(0).setInt(set != nullptr ? set->getId() : 0);
}
