// A source playing a whole static buffer. It holds an OpenAL source only
// from a play until the pool takes the name back after the sound ended.
#pragma once

#include "audio/OpenALAudioBaseSource.h"

class OpenALAudioStaticSource : public OpenALAudioBaseSource {
public:
    OpenALAudioStaticSource(OpenALSoundDevice* device, OpenALSourcePool* pool, const AudioSourceDesc& desc);
    ~OpenALAudioStaticSource() override;

    void play(float gain, float pitch, int loop, float offsetSeconds) override;
    void playAt(const float* position, const float* velocity, const float* direction, float gain, float pitch,
                int loop) override;
    // A stopped sound, looping or not, may give its OpenAL source back.
    void stop() override;

    bool acquireSource() override;
    // False while the sound plays or is paused (it would lose its place).
    bool releaseSource() override;

    bool isLooping() const { return looping_; }

private:
    bool freeSource();
    // After a play: the pool may take the source back once a one-shot ends;
    // a looping one holds on to it.
    void holdOrRelease();
    // Deletes a source whose set-up failed; always false.
    bool dropSource(unsigned name);

    unsigned alBuffer_;
    bool looping_ = false;
};
