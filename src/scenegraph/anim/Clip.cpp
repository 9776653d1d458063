// Clip time handling: wrap or clamp, then evaluate every track.
#include "scenegraph/anim/Clip.h"

#include "scenegraph/anim/Keyframes.h"

#include <cmath>

Clip::Clip(const std::string& name, float duration) : Entity(name, false), duration_(duration)
{
    addKindBits(EntityKind::CLIP);
}

Clip::~Clip()
{
    for (Keyframes* track : tracks_)
        delete track;
}

void Clip::setTime(float time, bool loop)
{
    if (time > duration_) {
        if (!loop)
            time = duration_;
        else if (duration_ > 0.0f)
            time = std::fmod(time, duration_);
        else
            time = 0.0f;  // fmod by a non-positive duration has no meaning
    }
    for (Keyframes* track : tracks_) {
        if (!track->getKeyframes().empty())
            track->evaluate(time);
    }
}

uint32_t Clip::getChannelMask() const
{
    uint32_t mask = 0;
    for (const Keyframes* track : tracks_)
        mask |= track->getChannelMask();
    return mask;
}
