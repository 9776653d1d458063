// Lua source compiled to a chunk on this platform (lua_dump's bytes), named
// as the engine's writer names it; empty when the source does not compile.
#pragma once

#include <lua.hpp>

#include <string>

namespace scripttest {

inline int collectChunkBytes(lua_State*, const void* block, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(block), size);
    return 0;
}

inline std::string compileChunk(const std::string& code, const char* chunkName)
{
    lua_State* state = luaL_newstate();
    std::string bytes;
    if (luaL_loadbuffer(state, code.data(), code.size(), chunkName) == 0)
        lua_dump(state, &collectChunkBytes, &bytes);
    lua_close(state);
    return bytes;
}

}  // namespace scripttest
