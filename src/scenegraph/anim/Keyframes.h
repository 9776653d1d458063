// One animation track: the keys of one node in strictly increasing time,
// a 64-slot index that finds the pair of keys around a time, and after each
// evaluation that pair with one blend factor per transform channel.
#pragma once

#include "scenegraph/anim/Keyframe.h"

#include <cstdint>
#include <vector>

class Keyframes {
public:
    static constexpr int TIME_INDEX_SLOTS = 64;

    Keyframes() = default;
    ~Keyframes();
    Keyframes(const Keyframes&) = delete;
    Keyframes& operator=(const Keyframes&) = delete;

    // Takes ownership of the key, or refuses it with a log line (time not
    // after the last key's, or other channel bits than the last key's); a
    // refused key stays the caller's. Returns whether it was taken.
    bool addKeyframe(Keyframe* keyframe);
    // Called once after the last key was added; evaluation needs it.
    void buildTimeIndex();
    // Sets the current pair and the three factors for a time. The track
    // must hold at least one key.
    void evaluate(float time);
    void deleteAll();

    int getNodeIndex() const { return nodeIndex_; }
    void setNodeIndex(int index) { nodeIndex_ = index; }
    const std::vector<Keyframe*>& getKeyframes() const { return keyframes_; }
    uint32_t getChannelMask() const { return channelMask_; }
    float getLength() const { return length_; }
    float getLastTime() const { return lastTime_; }
    uint32_t getTimeIndexSlot(int slot) const { return timeIndex_[slot]; }

    // The weight of the previous key of the pair, per channel: 1 all
    // previous, 0 all next.
    float getTranslationFactor() const { return factors_[0]; }
    float getRotationFactor() const { return factors_[1]; }
    float getScaleFactor() const { return factors_[2]; }
    const Keyframe* getPrevious() const { return previous_; }
    const Keyframe* getNext() const { return next_; }

private:
    int nodeIndex_ = 0;
    std::vector<Keyframe*> keyframes_;
    uint32_t channelMask_ = 0;
    uint32_t timeIndex_[TIME_INDEX_SLOTS] = {};
    float length_ = 0.0f;
    float lastTime_ = 0.0f;
    float factors_[3] = {1.0f, 1.0f, 1.0f};
    const Keyframe* previous_ = nullptr;
    const Keyframe* next_ = nullptr;
};
