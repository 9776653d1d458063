// The Sample and StreamedSample script methods.
#include "script/bindings/AudioScriptFunctions.h"

#include "audio/AudioFilterDesc.h"
#include "audio/IAudioBuffer.h"
#include "audio/IAudioSource.h"
#include "audio/Sample.h"
#include "audio/StreamedSample.h"
#include "audio/node/AudioSource.h"
#include "script/EntityScriptFunctions.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// The pointer must have been an Entity* when it became void*, so it is cast back to exactly that
// before the dynamic_cast. The result is null for a null object or one of another class, which the
// callers test.
Sample* sampleOf(void* object)
{
    return dynamic_cast<Sample*>(static_cast<Entity*>(object));
}

// The sample's source, or null (no sample, or not loaded).
IAudioSource* sourceOf(void* object)
{
    Sample* sample = sampleOf(object);
    return sample ? sample->getSource() : nullptr;
}

// Same rule as sampleOf: null unless the object really is a StreamedSample.
StreamedSample* streamOf(void* object)
{
    return dynamic_cast<StreamedSample*>(static_cast<Entity*>(object));
}

// Null without a stream or while the stream has no source, so callers need a single test for both.
IAudioSource* streamSourceOf(void* object)
{
    StreamedSample* stream = streamOf(object);
    return stream ? stream->getSource() : nullptr;
}

// In each row the first type list describes the arguments a handler reads with arg(0), arg(1) and
// so on, the second the results it fills. A handler that changes its slots needs its row changed
// too.
const MethodTable SAMPLE_METHODS = {
    Method("loadSample", &AudioScriptFunctions::loadSample, {SV_STRING, SV_BOOL}),
    Method("playSample", &AudioScriptFunctions::playSample, {SV_INT, SV_FLOAT, SV_FLOAT}),
    Method("stopSample", &AudioScriptFunctions::stopSample, {}),
    Method("setSamplePitch", &AudioScriptFunctions::setSamplePitch, {SV_FLOAT}),
    Method("getSamplePitch", &AudioScriptFunctions::getSamplePitch, {}, {SV_FLOAT}),
    Method("setSampleVolume", &AudioScriptFunctions::setSampleVolume, {SV_FLOAT}),
    Method("getSampleVolume", &AudioScriptFunctions::getSampleVolume, {}, {SV_FLOAT}),
    Method("getSampleDuration", &AudioScriptFunctions::getSampleDuration, {}, {SV_FLOAT}),
    Method("setSampleVelocity", &AudioScriptFunctions::setSampleVelocity, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("getSampleVelocity", &AudioScriptFunctions::getSampleVelocity, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("enableSampleFX", &AudioScriptFunctions::enableSampleFX, {SV_INT}),
    Method("disableSampleFX", &AudioScriptFunctions::disableSampleFX, {}),
    Method("enableSampleFilter", &AudioScriptFunctions::enableSampleFilter, {SV_INT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("disableSampleFilter", &AudioScriptFunctions::disableSampleFilter, {}),
};

// The sample is handed to the script as an integer id, not as an object.
const MethodTable AUDIO_SOURCE_METHODS = {
    Method("getAudioSourceSample", &AudioScriptFunctions::getAudioSourceSample, {}, {SV_INT}),
};

// The sample of an audio-source node lives and dies with its node.
const char* refuseOwnedSample(const Entity& entity)
{
    // Null means no objection, which is also the answer for entities that are not samples; a text
    // is the reason for refusing.
    const auto* sample = dynamic_cast<const Sample*>(&entity);
    return sample && sample->isOwnedByNode() ? "the sample belongs to an AudioSource node" : nullptr;
}

// The rows follow the same layout as SAMPLE_METHODS.
const MethodTable STREAMED_SAMPLE_METHODS = {
    Method("loadStreamedSample", &AudioScriptFunctions::loadStreamedSample, {SV_STRING}),
    Method("playStreamedSample", &AudioScriptFunctions::playStreamedSample, {SV_INT}),
    Method("pauseStreamedSample", &AudioScriptFunctions::pauseStreamedSample, {}),
    Method("resumeStreamedSample", &AudioScriptFunctions::resumeStreamedSample, {}),
    Method("stopStreamedSample", &AudioScriptFunctions::stopStreamedSample, {}),
    Method("setStreamedSampleVolume", &AudioScriptFunctions::setStreamedSampleVolume, {SV_FLOAT}),
    Method("getStreamedSampleVolume", &AudioScriptFunctions::getStreamedSampleVolume, {}, {SV_FLOAT}),
};

}  // namespace

// Registers the tables by address, which works because they are namespace-scope objects that live
// as long as the program. Each class also gets its create function, and the delete guard keeps
// scripts from deleting a sample that a node owns.
void AudioScriptFunctions::extendScriptApi()
{
    ScriptApi::extendClass("Sample", &SAMPLE_METHODS, &AudioScriptFunctions::createSample);
    ScriptApi::extendClass("StreamedSample", &STREAMED_SAMPLE_METHODS, &AudioScriptFunctions::createStreamedSample);
    ScriptApi::extendClass("AudioSource", &AUDIO_SOURCE_METHODS, &AudioScriptFunctions::createAudioSource);
    EntityScriptFunctions::addDeleteGuard(&refuseOwnedSample);
}

// Makes no node unless both name and file are text. The remaining arguments are passed on in
// script order: three floats from slots 2 to 4, then an integer from slot 5.
Entity* AudioScriptFunctions::createAudioSource(ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    const char* file = frame.arg(1).getString();
    if (!name || !file)
        return nullptr;
    return new AudioSource(name, file, frame.arg(2).getFloat(), frame.arg(3).getFloat(), frame.arg(4).getFloat(),
                           frame.arg(5).getInt());
}

// Gives the id of the node's sample, or 0 when the object is no audio source, has no sample or its
// sample is not registered.
void AudioScriptFunctions::getAudioSourceSample(void* object, ScriptCallFrame& frame)
{
    Entity* entity = static_cast<Entity*>(object);
    Sample* sample = nullptr;
    // The kind bit proves the type, which makes the static_cast below valid.
    if (entity->getKindBits() & EntityKind::AUDIO_SOURCE)
        sample = static_cast<AudioSource*>(entity)->getSample();
    frame.result(0).setInt(sample && sample->isRegistered() ? sample->getId() : 0);
}

// Only makes the named object; the sound comes with loadSample, and until then the methods that go
// through sourceOf have no effect or report 0.
Entity* AudioScriptFunctions::createSample(ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    return name ? new Sample(name) : nullptr;
}

Entity* AudioScriptFunctions::createStreamedSample(ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    return name ? new StreamedSample(name) : nullptr;
}

// Without a sample or a file name nothing is loaded and the script gets no result telling it so.
void AudioScriptFunctions::loadSample(void* object, ScriptCallFrame& frame)
{
    Sample* sample = sampleOf(object);
    const char* file = frame.arg(0).getString();
    if (sample && file)
        sample->loadSample(file, frame.arg(1).getBool());
}

// The third argument is divided by 1000 on the way: 1500 from the script reaches
// Sample::playSample as 1.5.
void AudioScriptFunctions::playSample(void* object, ScriptCallFrame& frame)
{
    if (Sample* sample = sampleOf(object))
        sample->playSample(frame.arg(0).getInt(), frame.arg(1).getFloat(), frame.arg(2).getFloat() / 1000.0f);
}

// Acts on the source directly, so it does nothing for a sample that is not loaded.
void AudioScriptFunctions::stopSample(void* object, ScriptCallFrame&)
{
    if (IAudioSource* source = sourceOf(object))
        source->stop();
}

void AudioScriptFunctions::setSamplePitch(void* object, ScriptCallFrame& frame)
{
    if (IAudioSource* source = sourceOf(object))
        source->setPitch(frame.arg(0).getFloat());
}

// Reports 0 without a source, which a script cannot tell from a source whose pitch is 0.
void AudioScriptFunctions::getSamplePitch(void* object, ScriptCallFrame& frame)
{
    IAudioSource* source = sourceOf(object);
    frame.result(0).setFloat(source ? source->getPitch() : 0.0f);
}

// Goes through the Sample rather than its source, so the call is made even when there is no source
// yet.
void AudioScriptFunctions::setSampleVolume(void* object, ScriptCallFrame& frame)
{
    if (Sample* sample = sampleOf(object))
        sample->setVolume(frame.arg(0).getFloat());
}

// Reads the source's gain, not a value kept by the sample: without a source the answer is 0,
// whatever setSampleVolume was given before.
void AudioScriptFunctions::getSampleVolume(void* object, ScriptCallFrame& frame)
{
    IAudioSource* source = sourceOf(object);
    frame.result(0).setFloat(source ? source->getGain() : 0.0f);
}

// The duration belongs to the buffer, reached through the source; if either is missing the result
// is 0.
void AudioScriptFunctions::getSampleDuration(void* object, ScriptCallFrame& frame)
{
    IAudioSource* source = sourceOf(object);
    IAudioBuffer* buffer = source ? source->getBuffer() : nullptr;
    frame.result(0).setFloat(buffer ? buffer->getDuration() : 0.0f);
}

// The array is local to this call, so Sample::setVelocity must not keep the pointer.
void AudioScriptFunctions::setSampleVelocity(void* object, ScriptCallFrame& frame)
{
    const float velocity[3] = {frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat()};
    if (Sample* sample = sampleOf(object))
        sample->setVelocity(velocity);
}

// Reads the velocity stored in the sample, so no source is needed. For an object that is no sample
// the three result slots are left untouched, unlike the getters above, which write 0.
void AudioScriptFunctions::getSampleVelocity(void* object, ScriptCallFrame& frame)
{
    Sample* sample = sampleOf(object);
    if (!sample)
        return;
    const float* velocity = sample->getStoredVelocity();
    for (int i = 0; i < 3; ++i)
        frame.result(i).setFloat(velocity[i]);
}

// The preset number is handed to the source as it is; disableSampleFX is the counterpart that
// detaches the effect slot.
void AudioScriptFunctions::enableSampleFX(void* object, ScriptCallFrame& frame)
{
    if (IAudioSource* source = sourceOf(object))
        source->setReverbPreset(frame.arg(0).getInt());
}

void AudioScriptFunctions::disableSampleFX(void* object, ScriptCallFrame&)
{
    if (IAudioSource* source = sourceOf(object))
        source->detachEffectSlot();
}

// Slots 0 to 3 are type, gain, gainLF and gainHF, in that order. Without a source the settings are
// dropped, so a script has to load the sample first.
void AudioScriptFunctions::enableSampleFilter(void* object, ScriptCallFrame& frame)
{
    IAudioSource* source = sourceOf(object);
    if (!source)
        return;
    AudioFilterDesc filter;
    filter.type = frame.arg(0).getInt();
    filter.gain = frame.arg(1).getFloat();
    filter.gainLF = frame.arg(2).getFloat();
    filter.gainHF = frame.arg(3).getFloat();
    // The description lives on the stack, so the source must not hold on to its address after the
    // call.
    source->addFilter(&filter);
}

void AudioScriptFunctions::disableSampleFilter(void* object, ScriptCallFrame&)
{
    if (IAudioSource* source = sourceOf(object))
        source->removeFilter();
}

// Like loadSample, silently does nothing unless it has both a stream and a file name.
void AudioScriptFunctions::loadStreamedSample(void* object, ScriptCallFrame& frame)
{
    StreamedSample* stream = streamOf(object);
    const char* file = frame.arg(0).getString();
    if (stream && file)
        stream->loadStreamedSample(file);
}

// This and the pause, resume and stop methods below call the stream itself, not its source, and
// leave it to the stream what to do when nothing is loaded.
void AudioScriptFunctions::playStreamedSample(void* object, ScriptCallFrame& frame)
{
    if (StreamedSample* stream = streamOf(object))
        stream->playStreamedSample(frame.arg(0).getInt());
}

void AudioScriptFunctions::pauseStreamedSample(void* object, ScriptCallFrame&)
{
    if (StreamedSample* stream = streamOf(object))
        stream->pauseStreamedSample();
}

void AudioScriptFunctions::resumeStreamedSample(void* object, ScriptCallFrame&)
{
    if (StreamedSample* stream = streamOf(object))
        stream->resumeStreamedSample();
}

void AudioScriptFunctions::stopStreamedSample(void* object, ScriptCallFrame&)
{
    if (StreamedSample* stream = streamOf(object))
        stream->stopStreamedSample();
}

// Unlike setSampleVolume this sets the gain on the source itself; a volume given before the stream
// has a source is lost.
void AudioScriptFunctions::setStreamedSampleVolume(void* object, ScriptCallFrame& frame)
{
    if (IAudioSource* source = streamSourceOf(object))
        source->setGain(frame.arg(0).getFloat());
}

// The counterpart reads the same gain back, or 0 without a source.
void AudioScriptFunctions::getStreamedSampleVolume(void* object, ScriptCallFrame& frame)
{
    IAudioSource* source = streamSourceOf(object);
    frame.result(0).setFloat(source ? source->getGain() : 0.0f);
}
