// A sound scripts and audio-source nodes play: a shared decoded resource
// and a source of its own on it. Addressed by scripts as class "Sample".
#pragma once

#include "base/util/Entity.h"

#include <memory>
#include <string>

class IAudioSource;
class SampleChunk;

class Sample : public Entity {
public:
    explicit Sample(const std::string& name);
    // Deletes the source, then releases the resource.
    ~Sample() override;

    const char* getClassName() const override { return "Sample"; }

    // Loads the file as a resource (positional: decoded to mono) and makes
    // a source for it with the process-wide device. A sample loads once.
    bool loadSample(const std::string& fileName, bool positional);
    // loops 0 plays endlessly, any other value once; the volume becomes the
    // source's gain, the source keeps its pitch.
    bool playSample(int loops, float volume, float offsetSeconds);
    // A new sample of the same name loading the same file the same way,
    // with this one's gain and vectors (not its pitch).
    Sample* clone() const;

    // Gain and vectors set through these are kept here as well.
    void setVolume(float volume);
    void setVelocity(const float* velocity);
    void setPosition(const float* position);
    void setDirection(const float* direction);

    // A sample an audio-source node owns must not be deleted by scripts.
    void setOwnedByNode(bool owned) { ownedByNode_ = owned; }
    bool isOwnedByNode() const { return ownedByNode_; }

    IAudioSource* getSource() const { return source_.get(); }
    SampleChunk* getResource() const { return resource_; }
    bool isLoaded() const { return loaded_; }
    bool isPositional() const { return positional_; }
    const std::string& getFileName() const { return fileName_; }
    float getStoredGain() const { return gain_; }
    const float* getStoredPosition() const { return position_; }
    const float* getStoredDirection() const { return direction_; }
    const float* getStoredVelocity() const { return velocity_; }

private:
    SampleChunk* resource_ = nullptr;  // one reference through the resource manager
    float gain_ = 1.0f;
    bool loaded_ = false;
    std::unique_ptr<IAudioSource> source_;
    std::string fileName_;
    bool positional_ = true;
    float position_[3] = {0.0f, 0.0f, 0.0f};
    float direction_[3] = {0.0f, 0.0f, 0.0f};
    float velocity_[3] = {0.0f, 0.0f, 0.0f};
    bool ownedByNode_ = false;
};
