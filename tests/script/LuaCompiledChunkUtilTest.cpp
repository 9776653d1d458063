// Renaming the sources of compiled chunks: whole chunks load under the new
// name with their behaviour intact; cut or damaged ones are refused or
// rewritten without reading past their end.
#include "script/LuaCompiledChunkUtil.h"

#include "support/LuaChunkCompile.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using scripttest::compileChunk;

// Every kind of constant, locals, upvalues and two levels of functions.
const char* const kCode =
    "local t = {1.5, 'text', true, false, nil}\n"
    "local up = 7\n"
    "local function outer(a)\n"
    "  local function inner(b) return b + up + a end\n"
    "  return inner(2)\n"
    "end\n"
    "result = outer(1) .. t[2] .. debug.getinfo(outer, 'S').source\n";

}  // namespace

TEST(LuaCompiledChunkUtilTest, AWholeChunkRunsUnderTheNewName)
{
    const std::string bytes = compileChunk(kCode, "@elsewhere/b.lua");
    ASSERT_FALSE(bytes.empty());
    std::string renamed;
    ASSERT_TRUE(LuaCompiledChunkUtil::renameSources(bytes.data(), bytes.size(), "scripts/a.lua", renamed));
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    ASSERT_EQ(0, luaL_loadbuffer(state, renamed.data(), renamed.size(), "scripts/a.lua"));
    lua_Debug info;
    lua_pushvalue(state, -1);
    ASSERT_NE(0, lua_getinfo(state, ">S", &info));
    EXPECT_STREQ("scripts/a.lua", info.source);
    ASSERT_EQ(0, lua_pcall(state, 0, 0, 0)) << lua_tostring(state, -1);
    lua_getglobal(state, "result");
    EXPECT_STREQ("10textscripts/a.lua", lua_tostring(state, -1));
    lua_close(state);
}

TEST(LuaCompiledChunkUtilTest, CutOrDamagedChunksAreNeverReadPastTheirEnd)
{
    const std::string bytes = compileChunk(kCode, "b.lua");
    ASSERT_FALSE(bytes.empty());
    std::string out;
    // Every cut is refused: the walk needs the whole chunk.
    for (size_t size = 0; size < bytes.size(); ++size) {
        const std::string cut = bytes.substr(0, size);
        EXPECT_FALSE(LuaCompiledChunkUtil::renameSources(cut.data(), cut.size(), "a.lua", out)) << size;
    }
    // A byte changed anywhere (a count, a length, a type) is read within
    // bounds, whatever the answer; the sanitizer build checks the reads.
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (unsigned char value : {0x00, 0x7f, 0xff}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(value);
            const std::string exact = damaged;  // a heap copy of its own size
            LuaCompiledChunkUtil::renameSources(exact.data(), exact.size(), "a.lua", out);
        }
    }
    // Text and a chunk of another format are refused.
    std::string other = bytes;
    other[8] = 4;
    EXPECT_FALSE(LuaCompiledChunkUtil::renameSources(other.data(), other.size(), "a.lua", out));
    const std::string text = "x = 1";
    EXPECT_FALSE(LuaCompiledChunkUtil::renameSources(text.data(), text.size(), "a.lua", out));
}
