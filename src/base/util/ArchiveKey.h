// The one place that holds the key and initial chaining value shared by the
// scrambled archives, their packing tool and the encrypted navigation meshes.
// ORV_ARCHIVE_KEY and ORV_ARCHIVE_IV (32 hex digits each) override them;
// neither value is ever written to the log.
#pragma once

#include <cstdint>

class ArchiveKey {
public:
    static void getKey(uint8_t out[16]);
    static void getInitialChain(uint8_t out[16]);

    // 32 hex digits (either case) into 16 bytes; false leaves out unchanged.
    static bool parseHex(const char* text, uint8_t out[16]);
};
