// A file on disk, opened through the C run-time stream.
#pragma once

#include "base/io/File.h"

#include <cstdio>
#include <string>

class NativeFile : public File {
public:
    // Mode MODE_READ opens an existing file; MODE_WRITE creates or truncates
    // it. Any other mode (both bits, neither) and a folder do not open.
    NativeFile(const std::string& path, int mode);
    ~NativeFile() override;

    int read(void* buffer, int count) override;
    // Flushed at once, so a crash loses nothing that was written.
    int write(const void* buffer, int count) override;
    int seek(int position) override;
    // Leaves the position where it was.
    int size() override;
    bool eof() override;
    // Of the path, also when the file did not open.
    uint64_t getFileTime() override;
    bool hasError() override;

    const std::string& getPath() const { return path_; }

private:
    FILE* stream_ = nullptr;
    std::string path_;
};
