// Sample resources.
#include "audio/SampleChunk.h"

#include "audio/AudioManager.h"
#include "audio/AudioOGGLoader.h"
#include "audio/AudioUtil.h"
#include "audio/IAudioBuffer.h"
#include "base/util/StringUtil.h"

SampleChunk::SampleChunk(const std::string& name, int type) : Resource(name, type, true)
{
    // Sources of live samples point at the buffer: reloading it under them
    // would leave them on a deleted buffer, so a reload keeps it.
    setCustomReloader(new EmptyResourceReloader());
}

SampleChunk::~SampleChunk() = default;

bool SampleChunk::load()
{
    setLoaded(true);
    return true;
}

bool SampleChunk::create()
{
    if (isCreated())
        return true;
    ISoundDevice* device = AudioManager::getDevice();
    const char* name = getName();
    IAudioBuffer* buffer = nullptr;
    if (StringUtil::findNoCase(name, ".ogg")) {
        AudioOGGLoader loader;
        buffer = loader.load(name, device, mono_);
    } else if (StringUtil::findNoCase(name, ".wav")) {
        buffer = AudioUtil::loadWav(name, device, mono_);
    }
    if (buffer) {
        buffer_.reset(buffer);
        setCreated(true);
        setLoaded(false);
    }
    return isCreated();
}

void SampleChunk::destroyCreated()
{
    if (!isCreated())
        return;
    buffer_.reset();
    setCreated(false);
}

void SampleChunk::unloadData()
{
    setLoaded(false);
}
