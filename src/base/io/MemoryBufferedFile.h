// A read-only File over a byte buffer it owns: archive entries are read whole
// into one, and tests and decoders use it to read bytes held in memory.
#pragma once

#include "base/io/File.h"

#include <cstdint>
#include <vector>

class MemoryBufferedFile : public File {
public:
    // Not open: for subclasses that fill the buffer and then call setData.
    MemoryBufferedFile();
    // Open over a copy of the bytes.
    MemoryBufferedFile(const void* data, size_t size);
    explicit MemoryBufferedFile(std::vector<uint8_t> data);

    int read(void* buffer, int count) override;
    int write(const void* buffer, int count) override; // always 0
    // Clamps to the size; 0 (success) whenever the file is open, as for every
    // other File.
    int seek(int position) override;
    int size() override;
    bool eof() override;
    uint64_t getFileTime() override { return 0; }
    bool hasError() override { return !open_; }

    const uint8_t* getData() const { return data_.data(); }

protected:
    // Takes the bytes, truncated to size, and opens the file.
    void setData(std::vector<uint8_t> data, size_t size);

private:
    std::vector<uint8_t> data_;
    size_t position_ = 0;
};
