// One zip entry, read whole into memory when constructed.
#pragma once

#include "base/io/MemoryBufferedFile.h"

#include <unzip.h>

class ZIPFile : public MemoryBufferedFile {
public:
    // The entry at a position the archive's index took from minizip; name
    // is the entry's own, for messages. Open only when the entry is not
    // encrypted and reads back whole with a good checksum.
    ZIPFile(unzFile archive, const unz64_file_pos& entry, const char* name);
};
