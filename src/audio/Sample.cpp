// Script sample objects.
#include "audio/Sample.h"

#include "audio/AudioManager.h"
#include "audio/AudioSourceDesc.h"
#include "audio/IAudioSource.h"
#include "audio/ISoundDevice.h"
#include "audio/SampleChunk.h"
#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/log/Log.h"

#include <cmath>

Sample::Sample(const std::string& name) : Entity(name, true) {}

Sample::~Sample()
{
    source_.reset();
    if (resource_)
        ResourceManager::getInstance().release(resource_);
    resource_ = nullptr;
}

bool Sample::loadSample(const std::string& fileName, bool positional)
{
    Log& log = Log::getInstance();
    if (loaded_) {
        log << "Error: Sample file already loaded, unload before loading another file." << "\n";
        return false;
    }
    fileName_ = fileName;
    const int type = positional ? Resource::TYPE_SPATIAL_SAMPLE : Resource::TYPE_SAMPLE;
    // A file is decoded once, in one form: positional sounds are mixed down
    // to mono, plain ones keep their channels. The resource manager's own
    // refusal ("same name but different type") does not say what to do.
    const Resource* held = ResourceManager::getInstance().find(fileName);
    if (held && held->getType() != type &&
        (held->getType() == Resource::TYPE_SAMPLE || held->getType() == Resource::TYPE_SPATIAL_SAMPLE)) {
        log << "Error: Can't load sample " << fileName << " as a " << (positional ? "positional" : "plain")
            << " sound: it was loaded first as a " << (positional ? "plain" : "positional")
            << " sound, and one sound file is decoded one way (positional sounds are mixed to mono); load it"
               " the same way, or load a copy of the file under another name for the other use\n";
        return false;
    }
    Resource* resource = ResourceManager::getInstance().load(fileName, type, nullptr, true);
    if (!resource) {
        log << "Error: Can't load sample " << fileName << ". " << "\n";
        return false;
    }
    resource_ = static_cast<SampleChunk*>(resource);
    positional_ = positional;
    if (ISoundDevice* device = AudioManager::getDevice()) {
        AudioSourceDesc desc;
        desc.buffer = resource_->getBuffer();
        desc.positional = positional;
        source_.reset(device->createSource(&desc));
    }
    loaded_ = true;
    return true;
}

bool Sample::playSample(int loops, float volume, float offsetSeconds)
{
    if (!loaded_)
        return false;
    if (!source_)
        return true;
    source_->play(volume, source_->getPitch(), loops == 0 ? 1 : 0, offsetSeconds);
    return true;
}

Sample* Sample::clone() const
{
    Sample* copy = new Sample(getName());
    if (!copy->loadSample(fileName_, positional_)) {
        Log::getInstance() << "Error: Can't clone sample " << getName() << ". " << "\n";
        return copy;
    }
    if (copy->source_) {
        copy->setVolume(gain_);
        copy->setDirection(direction_);
        copy->setPosition(position_);
        copy->setVelocity(velocity_);
    }
    return copy;
}

// The source refuses a value that is not finite (with its own line) and
// keeps the old one; so does this object, whose stored values answer the
// getters and are what a clone copies.
void Sample::setVolume(float volume)
{
    if (!source_)
        return;
    if (std::isfinite(volume))
        gain_ = volume;
    source_->setGain(volume);
}

namespace {

void store(float* target, const float* value)
{
    if (!std::isfinite(value[0]) || !std::isfinite(value[1]) || !std::isfinite(value[2]))
        return;
    target[0] = value[0];
    target[1] = value[1];
    target[2] = value[2];
}

}  // namespace

void Sample::setVelocity(const float* velocity)
{
    if (!source_ || !velocity)
        return;
    store(velocity_, velocity);
    source_->setVelocity(velocity);
}

void Sample::setPosition(const float* position)
{
    if (!source_ || !position)
        return;
    store(position_, position);
    source_->setPosition(position);
}

void Sample::setDirection(const float* direction)
{
    if (!source_ || !direction)
        return;
    store(direction_, direction);
    source_->setDirection(direction);
}
