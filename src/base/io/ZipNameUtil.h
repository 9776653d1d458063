// How zip entry names as other tools write them become the paths the engine
// looks up: the "./" that archivers run on "." put in front, and names in
// code page 437, the zip default when the UTF-8 flag is off.
#pragma once

#include <string>

class ZipNameUtil {
public:
    // General-purpose flag bit 11: the name and comment are UTF-8.
    static const unsigned long kUtf8Flag = 0x800;

    // The name without any leading "./" pieces ("././a" is "a"); a name
    // that is only such pieces stays as it is.
    static std::string withoutDotPrefix(const std::string& name);
    // Code page 437 bytes as UTF-8: ASCII stays, each byte from 0x80 is its
    // character (box drawing, accented Latin, some Greek).
    static std::string fromCp437(const std::string& bytes);
    // Whether the name holds a byte outside ASCII.
    static bool hasHighBytes(const std::string& name);
};
