// Script streamed-sample objects.
#include "audio/StreamedSample.h"

#include "audio/AudioManager.h"
#include "audio/AudioOGGLoader.h"
#include "audio/AudioSourceDesc.h"
#include "audio/AudioUtil.h"
#include "audio/IAudioSource.h"
#include "audio/ISoundDevice.h"
#include "base/log/Log.h"

// Plays one Ogg Vorbis file through a device source that draws on a loader's buffer. Loading has
// to succeed first: it builds the loader, then the source on the loader's buffer, and sets loaded_
// only when the source exists. The playback calls check that state, and without it they log a line
// and return false. Their true says only that the call was handed to the source.
StreamedSample::StreamedSample(const std::string& name) : Entity(name, true) {}

StreamedSample::~StreamedSample()
{
    // Left to themselves, members are destroyed in reverse order of declaration, loader_ first;
    // the explicit resets turn that round.
    source_.reset();
    loader_.reset();
    loaded_ = false;
}

bool StreamedSample::loadStreamedSample(const std::string& fileName)
{
    if (loaded_) {
        Log::getInstance() << "Error: Stream sample already loaded, please unload before loading another file.\n";
        return false;
    }
    // Streams are Ogg Vorbis, known by content (".oga" is Ogg too).
    const AudioUtil::SoundFileKind kind = AudioUtil::soundFileKind(fileName);
    if (kind != AudioUtil::SOUND_OGG) {
        // A missing file fails too, but without a line from here.
        if (kind != AudioUtil::SOUND_MISSING)
            Log::getInstance() << "Error: Can't stream " << fileName << ": only Ogg Vorbis files are streamed\n";
        return false;
    }
    loader_ = std::make_unique<AudioOGGLoader>(fileName);
    IAudioBuffer* buffer = loader_->getBuffer();
    // From here on a failure leaves loaded_ false, so a later call may try again and replaces this
    // loader.
    if (!buffer)
        return false;
    ISoundDevice* device = AudioManager::getDevice();
    if (!device)
        return false;
    AudioSourceDesc desc;
    desc.buffer = buffer;
    desc.positional = false;
    source_.reset(device->createSource(&desc));
    loaded_ = source_ != nullptr;
    return loaded_;
}

bool StreamedSample::playStreamedSample(int loop)
{
    if (!loaded_) {
        Log::getInstance() << "Error: Can't play stream sample, no file loaded.\n";
        return false;
    }
    if (!source_) {
        Log::getInstance() << "Error: streamed sampled play\n";
        return false;
    }
    // Handing the source its own gain and pitch keeps whatever was set on it before.
    source_->play(source_->getGain(), source_->getPitch(), loop, 0.0f);
    return true;
}

bool StreamedSample::pauseStreamedSample()
{
    if (!loaded_) {
        Log::getInstance() << "Error: Can't pause, no background music file loaded.\n";
        return false;
    }
    if (!source_) {
        Log::getInstance() << "Error: streamed sampled pause\n";
        return false;
    }
    source_->pause();
    return true;
}

bool StreamedSample::resumeStreamedSample()
{
    if (!loaded_) {
        Log::getInstance() << "Error: Can't play, no background music file loaded.\n";
        return false;
    }
    if (!source_) {
        Log::getInstance() << "Error: streamed sampled resume\n";
        return false;
    }
    source_->resume();
    return true;
}

bool StreamedSample::stopStreamedSample()
{
    if (!loaded_ || !source_) {
        Log::getInstance() << "Error: Can't stop streamed sample, no file loaded.\n";
        return false;
    }
    source_->stop();
    return true;
}
