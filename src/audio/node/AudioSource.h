// A scene node that plays a positional sample at its world position while
// the camera is within its range; it adds a sphere of that radius to the
// audio bounding channel. Script class "AudioSource".
#pragma once

#include "scenegraph/TransformGroup.h"

#include "base/math/Vector3.h"

#include <memory>
#include <string>

class Sample;

class AudioSource : public TransformGroup {
public:
    // Loads sampleFile positionally into a Sample named "Sample_" + name; a
    // failed load leaves the node silent. loops 0 loops, any other once.
    AudioSource(const std::string& name, const std::string& sampleFile, float range, float innerRange, float volume,
                int loops);
    // With a sample already loaded; takes ownership.
    AudioSource(const std::string& name, Sample* sample, float range, float innerRange, float volume, int loops);
    // Deletes the sample (its source and its resource reference).
    ~AudioSource() override;

    const char* getClassName() const override { return "AudioSource"; }

    // The audible range: the sphere's radius and the source's maximum
    // distance (the gain is 0.05 there); innerRange is the reference distance.
    void setRange(float range);
    // Same name, a copy of the sample, the same ranges, volume and loops.
    TransformGroup* clone() override;

    // From the audible walk: follows the node's world position (and its
    // velocity per millisecond) and starts the sound once per entry.
    void update();
    // The walk found the camera outside: stops the sound.
    void stopSound();

    bool getAudibleWalkMark() const { return audibleWalkMark_; }
    void setAudibleWalkMark(bool mark) { audibleWalkMark_ = mark; }
    bool isStarted() const { return started_; }
    Sample* getSample() const { return sample_.get(); }
    float getRange() const { return range_; }
    float getInnerRange() const { return innerRange_; }
    float getVolume() const { return volume_; }
    int getLoops() const { return loops_; }

protected:
    void addOwnBoundingVolume(int channel, BoundingSphere& volume) override;

private:
    void init(int loops, Sample* sample, float range, float innerRange, float volume);

    bool audibleWalkMark_ = false;
    float volume_ = 1.0f;
    float range_ = 0.0f;
    float innerRange_ = 0.0f;
    int loops_ = 0;
    bool started_ = false;
    bool hasLastPosition_ = false;
    std::unique_ptr<Sample> sample_;
    BoundingSphere audioSphere_;
    Vector3 lastPosition_;
    float frameTime_ = 0.0f;
};
