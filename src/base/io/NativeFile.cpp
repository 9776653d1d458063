// Files on disk over the C run-time stream.
#include "base/io/NativeFile.h"

#include "base/io/FileUtil.h"

#include <sys/stat.h>

NativeFile::NativeFile(const std::string& path, int mode)
    : path_(path)
{
    mode_ = mode;
    // Only the two plain modes make a stream mode the run-time accepts. "e"
    // keeps the descriptor out of processes the engine starts.
    const char* streamMode = nullptr;
    if (mode == MODE_READ)
        streamMode = "rbe";
    else if (mode == MODE_WRITE)
        streamMode = "wbe";
    if (!streamMode)
        return;
    stream_ = fopen(path.c_str(), streamMode);
    if (!stream_)
        return;
    // A folder opens for reading here but not on the engine's other
    // platforms; refusing it lets the next loader have its turn.
    struct stat st;
    if (fstat(fileno(stream_), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(stream_);
        stream_ = nullptr;
        return;
    }
    open_ = true;
}

NativeFile::~NativeFile()
{
    if (stream_)
        fclose(stream_);
}

int NativeFile::read(void* buffer, int count)
{
    if (!open_ || count < 0 || (!buffer && count > 0))
        return -1;
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(count), stream_));
}

int NativeFile::write(const void* buffer, int count)
{
    if (!open_ || count < 0 || (!buffer && count > 0))
        return -1;
    size_t written = fwrite(buffer, 1, static_cast<size_t>(count), stream_);
    fflush(stream_);
    return static_cast<int>(written);
}

int NativeFile::seek(int position)
{
    if (!open_)
        return -1;
    return fseek(stream_, position, SEEK_SET) == 0 ? 0 : -1;
}

int NativeFile::size()
{
    if (!open_)
        return -1;
    long position = ftell(stream_);
    if (position < 0 || fseek(stream_, 0, SEEK_END) != 0)
        return -1;
    long end = ftell(stream_);
    fseek(stream_, position, SEEK_SET);
    if (end < 0 || end > 0x7fffffffL)
        return -1;
    return static_cast<int>(end);
}

bool NativeFile::eof()
{
    return open_ && feof(stream_) != 0;
}

uint64_t NativeFile::getFileTime()
{
    return FileUtil::getFileTime(path_);
}

bool NativeFile::hasError()
{
    return !open_ || ferror(stream_) != 0;
}
