// Reading Lua 5.1 compiled chunks: a compiled file carries the source name
// it was compiled from, and the engine names every chunk after the file it
// loaded (a.luc compiled from b.lua still names a.lua).
#pragma once

#include <cstddef>
#include <string>

class LuaCompiledChunkUtil {
public:
    // Copies the compiled chunk data[0, size) to out with its main
    // function's source name replaced by name and the source names of the
    // functions inside it cleared, so that they take the main function's as
    // in any chunk of one file. False (out undefined) when the bytes are no
    // whole chunk of this platform's format; the caller then loads them as
    // they are and Lua reports the fault.
    static bool renameSources(const char* data, size_t size, const std::string& name, std::string& out);
};
