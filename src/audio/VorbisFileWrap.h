// The data source vorbisfile reads an Ogg file through: an engine file and
// the byte position the callbacks keep.
#pragma once

#include <vorbis/vorbisfile.h>

#include <memory>

class File;

class VorbisFileWrap {
public:
    // Takes ownership of the file (may be null).
    explicit VorbisFileWrap(File* file);
    ~VorbisFileWrap();

    File* getFile() const { return file_.get(); }
    long getPosition() const { return position_; }

    // The callbacks handed to ov_open_callbacks, datasource a VorbisFileWrap.
    static const ov_callbacks& getCallbacks();

    static size_t read(void* out, size_t size, size_t count, void* source);
    static int seek(void* source, ogg_int64_t offset, int whence);
    static int close(void* source);
    static long tell(void* source);

private:
    long position_ = 0;
    std::unique_ptr<File> file_;
};
