// One zip entry, read whole into memory when constructed.
#pragma once

#include "base/io/MemoryBufferedFile.h"

#include <unzip.h>

class ZIPFile : public MemoryBufferedFile {
public:
    // Open only when the entry exists (names compared ignoring ASCII case),
    // is not encrypted and reads back whole with a good checksum.
    ZIPFile(unzFile archive, const char* innerPath);
};
