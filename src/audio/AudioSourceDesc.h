// What ISoundDevice::createSource needs: the buffer to play and whether the
// sound sits in the world or always at the listener.
#pragma once

class IAudioBuffer;

struct AudioSourceDesc {
    IAudioBuffer* buffer = nullptr;  // not owned; a streamed buffer gives a streamed source
    bool positional = false;
};
