// The 128-bit feature key the shader builder makes program pairs for.
// Word 0: feature bits, custom define index (bits 21-24) and custom define
// set index (bits 25-31); word 1: identity only; words 2 and 3: the 64-bit
// light configuration, word 2 the low half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct ShaderKey {
    uint32_t words[4] = {0, 0, 0, 0};

    ShaderKey() = default;
    ShaderKey(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : words{w0, w1, w2, w3} {}

    int getDefineIndex() const { return static_cast<int>((words[0] >> 21) & 0xf); }
    int getDefineSetIndex() const { return static_cast<int>(words[0] >> 25); }
    uint64_t getLightConfiguration() const { return (static_cast<uint64_t>(words[3]) << 32) | words[2]; }

    static uint32_t packIndices(int defineSetIndex, int defineIndex)
    {
        return (static_cast<uint32_t>(defineSetIndex & 0x7f) << 25) | (static_cast<uint32_t>(defineIndex & 0xf) << 21);
    }

    bool operator==(const ShaderKey& o) const
    {
        return words[0] == o.words[0] && words[1] == o.words[1] && words[2] == o.words[2] && words[3] == o.words[3];
    }
    bool operator!=(const ShaderKey& o) const { return !(*this == o); }
};

struct ShaderKeyHash {
    size_t operator()(const ShaderKey& k) const
    {
        uint64_t a = (static_cast<uint64_t>(k.words[1]) << 32) | k.words[0];
        uint64_t b = (static_cast<uint64_t>(k.words[3]) << 32) | k.words[2];
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
