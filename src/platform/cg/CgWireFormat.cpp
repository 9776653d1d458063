// Encoding and checked decoding of the compile worker's frames.
#include "platform/cg/CgWireFormat.h"

#include <cstring>

namespace CgWireFormat {

namespace {

// Gathers a payload in out; the header is added only in frame(), because the payload length it
// carries is not known before.
class Writer {
public:
    // Lowest byte first whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
    void word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void wide(uint64_t v)
    {
        word(static_cast<uint32_t>(v));
        word(static_cast<uint32_t>(v >> 32));
    }
    // The byte length goes first, so a string may hold zero bytes and needs no end mark.
    void text(const std::string& s)
    {
        word(static_cast<uint32_t>(s.size()));
        out += s;
    }
    std::string frame() const
    {
        // Three words make the 12 bytes of HEADER_SIZE; header.out is taken directly, since its
        // frame() would add a header again.
        Writer header;
        header.word(MAGIC);
        header.word(VERSION);
        header.word(static_cast<uint32_t>(out.size()));
        return header.out + out;
    }
    std::string out;
};

// Walks bytes it does not own, with p_ and left_ moving together. A failed read may have consumed
// a length word already, so a decoder gives up at the first false.
class Reader {
public:
    Reader(const char* bytes, size_t size) : p_(bytes), left_(size) {}
    bool word(uint32_t& v)
    {
        if (left_ < 4)
            return false;
        v = 0;
        // Through unsigned char first: where char is signed, 0xff would widen to 0xffffffff and
        // set the higher bytes too.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
        p_ += 4;
        left_ -= 4;
        return true;
    }
    bool wide(uint64_t& v)
    {
        uint32_t low, high;
        if (!word(low) || !word(high))
            return false;
        // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
        v = low | (static_cast<uint64_t>(high) << 32);
        return true;
    }
    bool signedWord(int& v)
    {
        uint32_t w;
        if (!word(w))
            return false;
        v = static_cast<int>(static_cast<int32_t>(w));
        return true;
    }
    bool text(std::string& s)
    {
        uint32_t length;
        // Compared with what is left after the length word itself: a length of 10 with 6 bytes
        // left fails before s is touched.
        if (!word(length) || length > left_)
            return false;
        s.assign(p_, length);
        p_ += length;
        left_ -= length;
        return true;
    }
    // An enumeration value: a word no larger than last.
    template <typename E>
    bool choice(E& e, uint32_t last)
    {
        uint32_t w;
        // One upper bound is enough because these enumerations run from 0 without gaps. An
        // enumerator added after the last one needs the bound at the call moved.
        if (!word(w) || w > last)
            return false;
        e = static_cast<E>(w);
        return true;
    }
    bool atEnd() const { return left_ == 0; }

private:
    const char* p_;
    size_t left_;
};

} // namespace

std::string encodeRequest(uint64_t id, const CgCompileRequest& request)
{
    Writer w;
    // This order is the format: decodeRequest reads the same fields in the same order, so both
    // change together.
    w.wide(id);
    w.word(static_cast<uint32_t>(request.profile));
    w.text(request.entry);
    w.word(static_cast<uint32_t>(request.arguments.size()));
    for (const std::string& argument : request.arguments)
        w.text(argument);
    w.text(request.source);
    w.word(static_cast<uint32_t>(request.faultSearchMs));
    return w.frame();
}

std::string encodeReply(uint64_t id, const CgCompileResult& result)
{
    Writer w;
    w.wide(id);
    w.word(static_cast<uint32_t>(result.error));
    w.text(result.listing);
    w.text(result.programString);
    w.word(static_cast<uint32_t>(result.parameters.size()));
    for (const CgParameter& p : result.parameters) {
        w.text(p.name);
        w.word(static_cast<uint32_t>(p.type));
        w.word(static_cast<uint32_t>(p.variability));
        w.word(static_cast<uint32_t>(p.direction));
        w.word(p.referenced ? 1 : 0);
        w.word(static_cast<uint32_t>(p.resource));
        w.word(static_cast<uint32_t>(p.resourceIndex));
        w.word(static_cast<uint32_t>(p.registerCount));
        w.text(p.semantic);
    }
    return w.frame();
}

namespace {
const char READY_TEXT[] = "ready";
}

std::string encodeReady()
{
    Writer w;
    w.out = READY_TEXT;
    return w.frame();
}

bool decodeReady(const char* payload, size_t size)
{
    // sizeof counts the closing zero, hence 5 bytes for "ready". The size is compared first, so
    // memcmp stays within the payload.
    return size == sizeof(READY_TEXT) - 1 && std::memcmp(payload, READY_TEXT, size) == 0;
}

HeaderStatus readHeader(const char* bytes, size_t size, uint32_t& payloadLength)
{
    if (size < HEADER_SIZE)
        return HEADER_INCOMPLETE;
    Reader r(bytes, HEADER_SIZE);
    uint32_t magic = 0, version = 0;
    // The results need no test, as the size check above guarantees all three words.
    r.word(magic);
    r.word(version);
    r.word(payloadLength);
    // payloadLength is already set when the answer is HEADER_BAD, so a caller looks at the status
    // first.
    if (magic != MAGIC || version != VERSION || payloadLength > MAX_PAYLOAD)
        return HEADER_BAD;
    return HEADER_OK;
}

bool decodeRequest(const char* payload, size_t size, uint64_t& id, CgCompileRequest& request)
{
    Reader r(payload, size);
    uint32_t count = 0;
    if (!r.wide(id) || !r.choice(request.profile, CG_PROFILE_FP40) || !r.text(request.entry) || !r.word(count))
        return false;
    request.arguments.clear();
    // A huge count cannot loop for long: each argument takes at least its four length bytes, and
    // the payload runs out.
    for (uint32_t i = 0; i < count; ++i) {
        std::string argument;
        if (!r.text(argument))
            return false;
        request.arguments.push_back(argument);
    }
    return r.text(request.source) && r.signedWord(request.faultSearchMs) && request.faultSearchMs >= 0 &&
           r.atEnd();
}

bool decodeReply(const char* payload, size_t size, uint64_t& id, CgCompileResult& result)
{
    Reader r(payload, size);
    uint32_t count = 0;
    if (!r.wide(id) || !r.choice(result.error, CG_COMPILER_FAILED_ERROR) || !r.text(result.listing) ||
        !r.text(result.programString) || !r.word(count) || count > MAX_PARAMETERS)
        return false;
    result.parameters.clear();
    for (uint32_t i = 0; i < count; ++i) {
        CgParameter p;
        uint32_t referenced = 0;
        // The two signed words may hold any int here; only the enumerations and the referenced
        // flag are held to a range.
        if (!r.text(p.name) || !r.choice(p.type, CG_TYPE_SAMPLERCUBE) ||
            !r.choice(p.variability, CG_VARIABILITY_LITERAL) || !r.choice(p.direction, CG_DIRECTION_INOUT) ||
            !r.word(referenced) || referenced > 1 || !r.choice(p.resource, CG_RESOURCE_RESULT) ||
            !r.signedWord(p.resourceIndex) || !r.signedWord(p.registerCount) || !r.text(p.semantic))
            return false;
        p.referenced = referenced != 0;
        result.parameters.push_back(p);
    }
    // Bytes left over after the last parameter make the whole reply malformed.
    return r.atEnd();
}

} // namespace CgWireFormat
