// Audio-source nodes.
#include "audio/node/AudioSource.h"

#include "audio/IAudioSource.h"
#include "audio/Sample.h"
#include "base/log/FrameClock.h"

// Ties one owned sample to a scene node. Both constructors end in init, which takes over the
// sample, stops its source and sets the ranges, so playback begins only in update. Repeated update
// calls move the source with the node, while started_ keeps them from restarting the sound until
// stopSound clears it. A node without a sample passes through the same states silently.
AudioSource::AudioSource(const std::string& name, const std::string& sampleFile, float range, float innerRange,
                         float volume, int loops)
    : TransformGroup(name)
{
    Sample* sample = new Sample("Sample_" + name);
    sample->loadSample(sampleFile, true);
    init(loops, sample, range, innerRange, volume);
}

AudioSource::AudioSource(const std::string& name, Sample* sample, float range, float innerRange, float volume,
                         int loops)
    : TransformGroup(name)
{
    init(loops, sample, range, innerRange, volume);
}

AudioSource::~AudioSource()
{
    sample_.reset();
}

void AudioSource::init(int loops, Sample* sample, float range, float innerRange, float volume)
{
    addKindBits(EntityKind::AUDIO_SOURCE);
    volume_ = volume;
    sample_.reset(sample);
    if (sample_)
        sample_->setOwnedByNode(true);
    loops_ = loops;
    innerRange_ = innerRange;
    frameTime_ = 0.0f;
    audibleWalkMark_ = false;
    started_ = false;
    hasLastPosition_ = false;
    lastPosition_ = Vector3();
    // innerRange_ has to be stored before this call, because setRange hands it to the source as
    // the reference distance.
    setRange(range);
    if (sample_ && sample_->getSource())
        sample_->getSource()->stop();
}

void AudioSource::setRange(float range)
{
    range_ = range;
    audioSphere_ = BoundingSphere(Vector3(), range);
    invalidateBoundingVolumes();
    if (sample_ && sample_->getSource()) {
        sample_->getSource()->setReferenceDistance(innerRange_);
        sample_->getSource()->setMaxDistance(range);
    }
}

void AudioSource::addOwnBoundingVolume(int channel, BoundingSphere& volume)
{
    // The sphere is centred on the node's own origin, so the local matrix places it before the
    // merge.
    if (channel == CHANNEL_AUDIO)
        volume.merge(audioSphere_, &getLocalMatrix());
}

TransformGroup* AudioSource::clone()
{
    // Each node deletes its own sample, so the copy needs a separate one; sharing the pointer
    // would delete it twice.
    Sample* sample = sample_ ? sample_->clone() : nullptr;
    AudioSource* copy = new AudioSource(getName(), sample, range_, innerRange_, volume_, loops_);
    copyTransformTo(copy);
    return copy;
}

void AudioSource::update()
{
    const Matrix4& world = getWorldMatrix();
    const Vector3 position(world[12], world[13], world[14]);
    frameTime_ = FrameClock::getInstance().getFrameTime();
    // The velocity divides by the frame time, so a call with zero leaves position and velocity
    // alone; the sound can still start below.
    if (frameTime_ > 0.0f) {
        const float p[3] = {position.x, position.y, position.z};
        if (sample_ && sample_->getSource())
            sample_->setPosition(p);
        if (hasLastPosition_) {
            const float v[3] = {(position.x - lastPosition_.x) / frameTime_,
                                (position.y - lastPosition_.y) / frameTime_,
                                (position.z - lastPosition_.z) / frameTime_};
            if (sample_ && sample_->getSource())
                sample_->setVelocity(v);
        }
        lastPosition_ = position;
        hasLastPosition_ = true;
    }
    if (!started_) {
        if (sample_)
            sample_->playSample(loops_, volume_, 0.0f);
        started_ = true;
    }
}

void AudioSource::stopSound()
{
    if (sample_ && sample_->getSource())
        sample_->getSource()->stop();
    started_ = false;
}
