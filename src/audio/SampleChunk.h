// A decoded sound file as a shared resource (type 1): one device buffer for
// every sample that loads the file the same way. Named after the file.
#pragma once

#include "base/io/Resource.h"

#include <memory>

class IAudioBuffer;

class SampleChunk : public Resource {
public:
    SampleChunk(const std::string& name, int type);
    ~SampleChunk() override;

    // Nothing is read here: the file is decoded by create.
    bool load() override;
    // Decodes the file into a buffer of the process-wide device, by the
    // name (".ogg" checked first, then ".wav", anywhere, any case).
    bool create() override;
    void destroyCreated() override;
    void unloadData() override;

    IAudioBuffer* getBuffer() const { return buffer_.get(); }
    bool isMono() const { return mono_; }

protected:
    std::unique_ptr<IAudioBuffer> buffer_;
    bool mono_ = false;
};
