// Reads and seeks are plain copies and index changes.
#include "base/io/MemoryBufferedFile.h"

#include <cstring>

// Serves reads from an owned vector: setData installs the bytes, rewinds and opens the file, and a
// default-constructed object needs that call first.
MemoryBufferedFile::MemoryBufferedFile() { mode_ = MODE_READ; }

MemoryBufferedFile::MemoryBufferedFile(const void* data, size_t size) {
    mode_ = MODE_READ;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A null pointer gives an empty file that is still open, whatever size says.
    setData(std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0)), bytes ? size : 0);
}

MemoryBufferedFile::MemoryBufferedFile(std::vector<uint8_t> data) {
    mode_ = MODE_READ;
    size_t size = data.size();
    setData(std::move(data), size);
}

void MemoryBufferedFile::setData(std::vector<uint8_t> data, size_t size) {
    // Only shortens; a larger size adds no padding.
    if (size < data.size())
        data.resize(size);
    data_ = std::move(data);
    position_ = 0;
    open_ = true;
}

int MemoryBufferedFile::read(void* buffer, int count) {
    if (!open_ || count < 0 || (count > 0 && !buffer))
        return -1;
    size_t available = position_ < data_.size() ? data_.size() - position_ : 0;
    // With 10 bytes and position 8, a read of 5 copies 2; the next returns 0, not -1.
    size_t n = size_t(count) < available ? size_t(count) : available;
    if (n > 0)
        std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return int(n);
}

int MemoryBufferedFile::write(const void*, int) { return 0; }

int MemoryBufferedFile::seek(int position) {
    if (!open_)
        return -1;
    size_t target = position < 0 ? 0 : size_t(position);
    position_ = target < data_.size() ? target : data_.size();
    return 0;
}

int MemoryBufferedFile::size() { return open_ ? int(data_.size()) : -1; }

// True once the last byte is consumed, without the extra short read that NativeFile's feof needs.
bool MemoryBufferedFile::eof() { return position_ >= data_.size(); }
