// A source that plays a stream through OpenAL buffers queued in turn,
// refilled chunk by chunk from the stream's reader on every device update.
// Updates come once a frame, so the queue holds enough chunks to outlast
// the longest frame a game may take.
#pragma once

#include "audio/OpenALAudioBaseSource.h"

#include <cstdint>
#include <vector>

class IStreamedData;

class OpenALAudioStreamedSource : public OpenALAudioBaseSource {
public:
    // The sound that stays queued after an update, in seconds: a frame of a
    // second passes before the next one refills, with as much again to
    // spare for a frame that runs long on a busy machine.
    static constexpr double QUEUED_SECONDS = 2.0;
    // Buffers of chunkSeconds each that keep QUEUED_SECONDS queued beside
    // the one playing; never fewer than two.
    static int bufferCountFor(double chunkSeconds);

    OpenALAudioStreamedSource(OpenALSoundDevice* device, OpenALSourcePool* pool, const AudioSourceDesc& desc);
    ~OpenALAudioStreamedSource() override;

    // loop is a count: 0 plays endlessly, n plays n + 1 times. The offset
    // is ignored. A paused stream continues where it was.
    void play(float gain, float pitch, int loop, float offsetSeconds) override;
    // As play; the vectors are ignored.
    void playAt(const float* position, const float* velocity, const float* direction, float gain, float pitch,
                int loop) override;
    void pause() override;
    // Also keeps the next update from starting it again.
    void stop() override;
    void resume() override;

    bool acquireSource() override;
    // Gives the OpenAL source back once the stream is at rest (stopped, or
    // ended with nothing left to hear); a playing, paused or starved one
    // keeps it. The next play takes a source again and starts over.
    bool releaseSource() override;

    // Refills the buffers the source has played; restarts a source that ran
    // dry between two updates.
    void update();
    // True while it should play and a chunk has been heard (or all have):
    // an update would refill it.
    bool runsLow() const;

    int getChunkSize() const { return chunkSize_; }
    bool hasReader() const { return !noReader_; }
    int getDesiredState() const { return desiredState_; }
    uint32_t getLoopsRemaining() const { return loopsRemaining_; }
    const std::vector<unsigned>& getALBuffers() const { return alBuffers_; }
    int getBufferCount() const { return static_cast<int>(alBuffers_.size()); }

private:
    // Decodes one chunk into the buffer and queues it; false when the
    // stream has ended and will not start again.
    bool refill(unsigned alBuffer);
    // What the reader gives into chunkData_ from offset to its end; the
    // bytes read.
    int readChunk(int offset);
    // Fills chunkData_ from the reader, going on into the next pass while
    // the stream loops; the bytes of sound in it. Sets ended_ when nothing
    // follows this chunk.
    int fillChunk();
    bool restartsAtEnd() const;
    // Takes one pass off the count and rewinds the reader.
    void restart();
    // Takes every played buffer off the queue (a queued buffer cannot be
    // queued again).
    void unqueueProcessed();
    // Takes the first `count` buffers off the queue, played or not.
    void unqueue(int count);
    // Queues fresh chunks into the buffers that are off the queue.
    void fillFreeBuffers();
    // Fills the free buffers of a source that ran dry and plays them; with
    // nothing left to hear the stream comes to rest.
    void startAgainOrRest();
    int queuedCount() const;

    IStreamedData* stream_ = nullptr;  // the buffer's reader, not owned
    std::vector<unsigned char> chunkData_;
    std::vector<unsigned> alBuffers_;
    std::vector<bool> queued_;
    int chunkSize_ = 0;
    bool loopForever_ = false;
    bool noReader_ = false;
    // Set when the last pass has been queued in full: nothing follows.
    bool ended_ = false;
    int frequency_ = 0;
    int format_ = 0;
    int desiredState_ = 0;
    uint32_t loopsRemaining_ = 0;
};
