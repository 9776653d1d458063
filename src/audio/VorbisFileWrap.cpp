// vorbisfile's callbacks over engine files.
#include "audio/VorbisFileWrap.h"

#include "base/io/File.h"

#include <climits>
#include <cstdio>

// Lets vorbisfile read an engine file through C-style callbacks that receive the wrap as their
// source pointer. The wrap counts the position itself: read advances it, seek sets it and tell
// answers from it without asking the file. It starts at zero, so the file must be handed over at
// its beginning.
VorbisFileWrap::VorbisFileWrap(File* file) : file_(file) {}

VorbisFileWrap::~VorbisFileWrap() = default;

const ov_callbacks& VorbisFileWrap::getCallbacks()
{
    static const ov_callbacks callbacks = {&VorbisFileWrap::read, &VorbisFileWrap::seek, &VorbisFileWrap::close,
                                           &VorbisFileWrap::tell};
    return callbacks;
}

size_t VorbisFileWrap::read(void* out, size_t size, size_t count, void* source)
{
    auto* wrap = static_cast<VorbisFileWrap*>(source);
    // A zero size would divide by zero in the return below.
    if (!wrap->file_ || size == 0)
        return 0;
    const size_t wanted = size * count;
    if (wanted > static_cast<size_t>(INT_MAX))
        return 0;
    int got = wrap->file_->read(out, static_cast<int>(wanted));
    if (got <= 0)
        return 0;
    wrap->position_ += got;
    // Whole items are reported, but position_ counts bytes: 10 bytes read with size 4 return 2 and
    // advance it by 10.
    return static_cast<size_t>(got) / size;
}

int VorbisFileWrap::seek(void* source, ogg_int64_t offset, int whence)
{
    auto* wrap = static_cast<VorbisFileWrap*>(source);
    if (!wrap->file_)
        return -1;
    ogg_int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = wrap->position_ + offset;
        break;
    case SEEK_END:
        // The offset is normally negative here: -100 in a file of 1000 bytes gives 900.
        target = wrap->file_->size() + offset;
        break;
    default:
        return -1;
    }
    // The file's seek takes an int, so a larger target would be cut by the cast.
    if (target < 0 || target > INT_MAX)
        return -1;
    wrap->position_ = static_cast<long>(target);
    return wrap->file_->seek(static_cast<int>(target));
}

int VorbisFileWrap::close(void*)
{
    // The file closes with the wrap.
    return 0;
}

long VorbisFileWrap::tell(void* source)
{
    return static_cast<VorbisFileWrap*>(source)->position_;
}
