// Track building, the time index and evaluation with per-channel easing.
#include "scenegraph/anim/Keyframes.h"

#include "base/log/Log.h"

namespace {

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a flat slope at both ends, so an eased half curve meets
// a linear one at the middle without a jump.
float smoothstep(float x)
{
    return 3.0f * x * x - 2.0f * x * x * x;
}

}  // namespace

Keyframes::~Keyframes()
{
    deleteAll();
}

bool Keyframes::addKeyframe(Keyframe* keyframe)
{
    if (!keyframes_.empty()) {
        const Keyframe* last = keyframes_.back();
        // The negated test also refuses a time that is not a number, which would break the ordered
        // scans below.
        if (!(keyframe->time_ > last->time_)) {
            Log::getInstance() << "Error: Can't add keyframe. Time is not strictly monotonic increasing\n";
            return false;
        }
        if ((keyframe->flags_ & Keyframe::CHANNEL_BITS) != (last->flags_ & Keyframe::CHANNEL_BITS)) {
            Log::getInstance() << "Error: Can't add keyframe. Keyframe controls not the same attributes.\n";
            return false;
        }
    } else {
        channelMask_ = keyframe->flags_;
    }
    keyframes_.push_back(keyframe);
    lastTime_ = keyframe->time_;
    return true;
}

void Keyframes::buildTimeIndex()
{
    length_ = 0.0f;
    timeIndex_[0] = 0;
    if (keyframes_.empty())
        return;
    const float firstTime = keyframes_.front()->time_;
    length_ = lastTime_ - firstTime;
    if (!(length_ > 0.0f))
        return;
    uint32_t i = 0;
    const uint32_t count = static_cast<uint32_t>(keyframes_.size());
    for (int j = 0; j < TIME_INDEX_SLOTS; ++j) {
        // The factor is 1/64, so slot j holds the first key later than j/64 of the track. Keys at
        // 0, 100 and 400 give steps of 6.25: slots 0 to 15 hold 1, and from slot 16 (threshold
        // 100) they hold 2.
        const float threshold = length_ * 0.015625f * static_cast<float>(j) + firstTime;
        while (i < count && keyframes_[i]->time_ <= threshold)
            ++i;
        timeIndex_[j] = i;
    }
}

void Keyframes::evaluate(float time)
{
    if (keyframes_.empty()) {
        previous_ = next_ = nullptr;
        return;
    }
    const Keyframe* first = keyframes_.front();
    // A zero length would divide by zero below. The factors keep their old values here, as both
    // ends of the pair are the same key.
    if (time < first->time_ || keyframes_.size() < 2 || !(length_ > 0.0f)) {
        previous_ = next_ = first;
        return;
    }
    if (time >= lastTime_) {
        previous_ = next_ = keyframes_.back();
        return;
    }

    int slot = static_cast<int>((time - first->time_) * 64.0f / length_);
    if (slot < 0)
        slot = 0;
    if (slot >= TIME_INDEX_SLOTS)
        slot = TIME_INDEX_SLOTS - 1;
    // The slot's key lies after its threshold, so the scan starts at a key
    // at or before the one that ends the pair; index 0 cannot end a pair
    // for a time at or after the first key.
    size_t i = timeIndex_[slot] > 0 ? timeIndex_[slot] : 1;
    // One slot can span several keys, so the scan moves on to the first key not before the time.
    while (i < keyframes_.size() - 1 && time > keyframes_[i]->time_)
        ++i;
    // A threshold rounded up past the time can place the slot one key late.
    while (i > 1 && time <= keyframes_[i - 1]->time_)
        --i;
    next_ = keyframes_[i];
    previous_ = keyframes_[i - 1];

    float factor = 1.0f;
    if (next_->time_ > previous_->time_)
        factor = (next_->time_ - time) / (next_->time_ - previous_->time_);
    factors_[0] = factors_[1] = factors_[2] = factor;

    static const uint32_t easeOut[3] = {Keyframe::EASE_OUT_TRANSLATION, Keyframe::EASE_OUT_ROTATION,
                                        Keyframe::EASE_OUT_SCALE};
    static const uint32_t easeIn[3] = {Keyframe::EASE_IN_TRANSLATION, Keyframe::EASE_IN_ROTATION,
                                       Keyframe::EASE_IN_SCALE};
    // With keys at 100 and 400, time 175 gives factor 225/300 = 0.75. That is the half nearer the
    // previous key, so its ease-out bits decide, and an eased channel gets 0.84375.
    const bool firstHalf = factor > 0.5f;
    const uint32_t flags = firstHalf ? previous_->flags_ : next_->flags_;
    const uint32_t* bits = firstHalf ? easeOut : easeIn;
    for (int channel = 0; channel < 3; ++channel) {
        if (flags & bits[channel])
            factors_[channel] = smoothstep(factor);
    }
}

void Keyframes::deleteAll()
{
    for (Keyframe* keyframe : keyframes_)
        delete keyframe;
    keyframes_.clear();
    // The pair points into the deleted keys and must not outlive them.
    previous_ = next_ = nullptr;
}
