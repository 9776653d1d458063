// An open file from any loader (folder, zip entry, scrambled archive entry).
// Deleting the object closes the file.
#pragma once

#include <cstddef>
#include <cstdint>

class File {
public:
    enum Mode { MODE_READ = 2, MODE_WRITE = 4 };

    virtual ~File() = default;
    // Counts are bytes; -1 reports failure.
    virtual int read(void* buffer, int count) = 0;
    virtual int write(const void* buffer, int count) = 0;
    // Absolute position from the start; 0 on success.
    virtual int seek(int position) = 0;
    virtual int size() = 0;
    virtual bool eof() = 0;
    // Last-write time in 100 ns units (only ever compared), 0 when unknown.
    virtual uint64_t getFileTime() = 0;
    virtual bool hasError() = 0;

    int getMode() const { return mode_; }
    bool isOpen() const { return open_; }

protected:
    int mode_ = 0;
    bool open_ = false;
};
