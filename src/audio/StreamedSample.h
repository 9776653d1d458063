// Music and other long sounds streamed from an Ogg Vorbis file; scripts
// address it as class "StreamedSample".
#pragma once

#include "base/util/Entity.h"

#include <memory>
#include <string>

class AudioOGGLoader;
class IAudioSource;

class StreamedSample : public Entity {
public:
    explicit StreamedSample(const std::string& name);
    // The source goes before the loader it reads from.
    ~StreamedSample() override;

    const char* getClassName() const override { return "StreamedSample"; }

    // ".ogg" files only (anywhere in the name, any case); loads once.
    bool loadStreamedSample(const std::string& fileName);
    // loop 0 repeats endlessly, n plays n + 1 times; gain and pitch stay
    // the source's.
    bool playStreamedSample(int loop);
    bool pauseStreamedSample();
    bool resumeStreamedSample();
    // False (with a log line) when nothing is loaded.
    bool stopStreamedSample();

    IAudioSource* getSource() const { return source_.get(); }
    bool isLoaded() const { return loaded_; }

private:
    bool loaded_ = false;
    std::unique_ptr<IAudioSource> source_;
    std::unique_ptr<AudioOGGLoader> loader_;
};
