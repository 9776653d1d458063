// One named animation: a duration in milliseconds and one track per
// animated node, in the order of the character set's bound nodes. A clip
// only evaluates its tracks; the character set poses the nodes.
#pragma once

#include "base/util/Entity.h"

#include <cstdint>
#include <string>
#include <vector>

class Keyframes;

class Clip : public Entity {
public:
    Clip(const std::string& name, float duration);
    ~Clip() override;

    // Past the duration the time wraps (loop) or stops at the duration;
    // then every track is evaluated at it, in track order. A clip whose
    // duration is not positive is evaluated at 0 for any looping time.
    void setTime(float time, bool loop);
    // OR of every track's channel mask, 0 without tracks.
    uint32_t getChannelMask() const;

    float getDuration() const { return duration_; }
    // Takes ownership of the track.
    void addTrack(Keyframes* track) { tracks_.push_back(track); }
    const std::vector<Keyframes*>& getTracks() const { return tracks_; }

private:
    float duration_;
    std::vector<Keyframes*> tracks_;
};
