// The streamed Ogg Vorbis reader.
#include "audio/StreamedOggVorbis.h"

#include "audio/AudioOGGLoader.h"

// Hands reads, chunk size and rewinds straight to the loader and returns its answers unchanged.
int StreamedOggVorbis::readChunk(int bytes, void* out)
{
    return loader_->read(bytes, out);
}

int StreamedOggVorbis::getChunkSize() const
{
    return loader_->getChunkSize();
}

int StreamedOggVorbis::rewind()
{
    return loader_->rewind();
}
