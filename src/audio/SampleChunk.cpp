// Sample resources.
#include "audio/SampleChunk.h"

#include "audio/AudioManager.h"
#include "audio/AudioOGGLoader.h"
#include "audio/AudioUtil.h"
#include "audio/IAudioBuffer.h"
#include "base/log/Log.h"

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
    // The decoder is chosen by what the file holds, not by its name: Ogg
    // files also come as ".oga", and a name may say one thing and hold the
    // other.
    switch (AudioUtil::soundFileKind(name)) {
    case AudioUtil::SOUND_OGG: {
        AudioOGGLoader loader;
        buffer = loader.load(name, device, mono_);
        break;
    }
    case AudioUtil::SOUND_WAV:
        buffer = AudioUtil::loadWav(name, device, mono_);
        break;
    case AudioUtil::SOUND_UNKNOWN:
        Log::getInstance() << "Error: sound file " << name
                           << " is neither Ogg Vorbis nor RIFF WAVE (its first bytes are neither \"OggS\" nor"
                              " \"RIFF\" with \"WAVE\")\n";
        break;
    case AudioUtil::SOUND_MISSING:
        break;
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
