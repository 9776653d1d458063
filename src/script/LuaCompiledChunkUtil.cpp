// The walk over a compiled chunk's functions that renames their sources.
#include "script/LuaCompiledChunkUtil.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

namespace {

// The header lua_dump writes on this platform: signature, version 5.1,
// format 0, byte order, then the sizes of int, size_t, Instruction and
// lua_Number, and whether lua_Number is integral.
constexpr size_t HEADER_SIZE = 12;
constexpr int SIZE_OF_INSTRUCTION = 4;

enum ConstantType { CONSTANT_NIL = 0, CONSTANT_BOOLEAN = 1, CONSTANT_NUMBER = 3, CONSTANT_STRING = 4 };

// A bounded reader over the chunk that copies what it reads to out unless
// told otherwise. Every count read from the chunk is checked against the
// bytes left before it is used, so a crafted file cannot make it read past
// the end or loop longer than the chunk is long.
class ChunkWalk {
public:
    ChunkWalk(const char* data, size_t size, std::string& out) : data_(data), size_(size), out_(out) {}

    bool function(const std::string* sourceName, int depth)
    {
        // Nesting is bounded by the bytes (every function takes some), but
        // the walk is recursive: far deeper than Lua's own limit of 200
        // nested functions is refused.
        if (depth > 250) {
            return false;
        }
        size_t sourceLength;
        if (!readSize(sourceLength, false) || !skip(sourceLength, false)) {
            return false;
        }
        writeString(sourceName);
        // linedefined, lastlinedefined, then nups, numparams, is_vararg and
        // maxstacksize.
        if (!skip(2 * sizeof(int) + 4, true)) {
            return false;
        }
        if (!array(SIZE_OF_INSTRUCTION)) {
            return false;
        }
        int constants;
        if (!readCount(constants, 1)) {
            return false;
        }
        for (int i = 0; i < constants; ++i) {
            if (at_ >= size_) {
                return false;
            }
            const unsigned char type = static_cast<unsigned char>(data_[at_]);
            if (!skip(1, true)) {
                return false;
            }
            bool ok = true;
            switch (type) {
            case CONSTANT_NIL:
                break;
            case CONSTANT_BOOLEAN:
                ok = skip(1, true);
                break;
            case CONSTANT_NUMBER:
                ok = skip(sizeof(lua_Number), true);
                break;
            case CONSTANT_STRING:
                ok = string();
                break;
            default:
                ok = false;
            }
            if (!ok) {
                return false;
            }
        }
        int functions;
        if (!readCount(functions, 1)) {
            return false;
        }
        for (int i = 0; i < functions; ++i) {
            if (!function(nullptr, depth + 1)) {
                return false;
            }
        }
        // Debug information: line numbers, locals (name, start, end),
        // upvalue names.
        if (!array(sizeof(int))) {
            return false;
        }
        int locals;
        if (!readCount(locals, 1)) {
            return false;
        }
        for (int i = 0; i < locals; ++i) {
            if (!string() || !skip(2 * sizeof(int), true)) {
                return false;
            }
        }
        int upvalues;
        if (!readCount(upvalues, 1)) {
            return false;
        }
        for (int i = 0; i < upvalues; ++i) {
            if (!string()) {
                return false;
            }
        }
        return true;
    }

    bool atEnd() const { return at_ == size_; }

    bool skip(size_t bytes, bool copy)
    {
        if (bytes > size_ - at_) {
            return false;
        }
        if (copy) {
            out_.append(data_ + at_, bytes);
        }
        at_ += bytes;
        return true;
    }

private:
    bool readSize(size_t& value, bool copy)
    {
        if (sizeof(size_t) > size_ - at_) {
            return false;
        }
        std::memcpy(&value, data_ + at_, sizeof(size_t));
        return skip(sizeof(size_t), copy);
    }

    // A count of items of at least minimumBytes each: never more than the
    // bytes left could hold.
    bool readCount(int& count, size_t minimumBytes)
    {
        if (sizeof(int) > size_ - at_) {
            return false;
        }
        std::memcpy(&count, data_ + at_, sizeof(int));
        if (!skip(sizeof(int), true)) {
            return false;
        }
        return count >= 0 && static_cast<size_t>(count) <= (size_ - at_) / minimumBytes;
    }

    bool array(size_t itemBytes)
    {
        int count;
        return readCount(count, itemBytes) && skip(static_cast<size_t>(count) * itemBytes, true);
    }

    bool string()
    {
        size_t length;
        return readSize(length, true) && skip(length, true);
    }

    // Lua's form: the length with the closing zero, 0 for none.
    void writeString(const std::string* text)
    {
        const size_t length = text != nullptr ? text->size() + 1 : 0;
        out_.append(reinterpret_cast<const char*>(&length), sizeof(size_t));
        if (text != nullptr) {
            out_.append(text->c_str(), length);
        }
    }

    const char* data_;
    size_t size_;
    size_t at_ = 0;
    std::string& out_;
};

}  // namespace

bool LuaCompiledChunkUtil::renameSources(const char* data, size_t size, const std::string& name, std::string& out)
{
    const size_t signatureLength = std::strlen(LUA_SIGNATURE);
    if (size < HEADER_SIZE || std::memcmp(data, LUA_SIGNATURE, signatureLength) != 0 ||
        static_cast<unsigned char>(data[4]) != 0x51 || data[5] != 0 || data[7] != sizeof(int) ||
        data[8] != sizeof(size_t) || data[9] != SIZE_OF_INSTRUCTION || data[10] != sizeof(lua_Number)) {
        return false;
    }
    out.clear();
    out.reserve(size + name.size());
    ChunkWalk walk(data, size, out);
    return walk.skip(HEADER_SIZE, true) && walk.function(&name, 0) && walk.atEnd();
}
