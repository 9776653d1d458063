// The coder is written once over the unit width; 8- and 16-bit entry points
// pick the element accessors and the unit size.
#include "base/util/RLEUtil.h"

#include "base/log/ErrorUtil.h"
#include "base/util/BitVector.h"

namespace {

// Turns the elements of a BitVector into a run-length payload and back. The public entry points
// only pick Unit8 or Unit16, which supply the element accessors, the unit size and the largest
// count; the shared encode and decode templates do the work. Both sides follow the same rule: two
// equal literals in a row announce a count, and the literal after the last count starts a new
// pair. A change to that rule on one side must be mirrored on the other, or existing payloads
// become unreadable.
struct Unit8 {
    static const uint32_t kMax = 255;
    static const uint32_t kBytes = 1;
    static uint32_t get(const BitVector& v, uint32_t stride, uint32_t bits, uint32_t i) {
        return BitVector::getElement8(v, stride, bits, i);
    }
    // The position comes before stride and bits here, while get takes it last. All of them are
    // uint32_t, so swapped arguments would compile without complaint.
    static void put(BitVector& v, uint32_t i, uint32_t stride, uint32_t bits, uint32_t value) {
        BitVector::orElement8(v, i, stride, bits, uint8_t(value));
    }
};

struct Unit16 {
    static const uint32_t kMax = 65535;
    static const uint32_t kBytes = 2;
    static uint32_t get(const BitVector& v, uint32_t stride, uint32_t bits, uint32_t i) {
        return BitVector::getElement16(v, stride, bits, i);
    }
    static void put(BitVector& v, uint32_t i, uint32_t stride, uint32_t bits, uint32_t value) {
        BitVector::orElement16(v, i, stride, bits, uint16_t(value));
    }
};

// The low byte goes first, which is the order unitAt reassembles: 0x1234 as a 16-bit unit becomes
// 0x34, 0x12.
template <class U> void emit(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    if (U::kBytes == 2)
        out.push_back(uint8_t(value >> 8));
}

// The elements 5 5 5 5 7 become 5 5 2 7: the pair announces a run, and 2 counts the copies beyond
// that pair. A pair with no further copies still gets its count, 0.
template <class U>
void encode(const BitVector& vector, uint32_t count, uint32_t stride, uint32_t bits, std::vector<uint8_t>& out) {
    out.clear();
    if (count == 0)
        return;
    // Maps are mostly uniform: an eighth of the element count is plenty to start.
    out.reserve(count / 8 + 16);
    uint32_t prev = U::get(vector, stride, bits, 0);
    emit<U>(out, prev);
    uint32_t i = 1;
    while (i < count) {
        uint32_t v = U::get(vector, stride, bits, i);
        ++i;
        emit<U>(out, v);
        if (v != prev) {
            prev = v;
            continue;
        }
        bool stoppedAtOther = false;
        uint32_t other = 0;
        for (;;) {
            uint32_t run = 0;
            while (run < U::kMax && i < count) {
                uint32_t next = U::get(vector, stride, bits, i);
                ++i;
                if (next != prev) {
                    stoppedAtOther = true;
                    other = next;
                    break;
                }
                ++run;
            }
            emit<U>(out, run);
            // A full count must be followed by another one, even a 0, because decode keeps reading
            // counts after kMax. With 8-bit units, 300 copies beyond the pair give 255 45, and
            // exactly 255 give 255 0.
            if (run < U::kMax || stoppedAtOther)
                break;
        }
        // The scan has already consumed the differing element, so it is written here, after the
        // count. As the new prev it can form a pair with the element that follows.
        if (stoppedAtOther) {
            emit<U>(out, other);
            prev = other;
        }
    }
}

// The index counts units, not bytes.
template <class U> uint32_t unitAt(const uint8_t* payload, uint32_t index) {
    if (U::kBytes == 1)
        return payload[index];
    return uint32_t(payload[2 * index]) | (uint32_t(payload[2 * index + 1]) << 8);
}

template <class U>
void decode(const uint8_t* payload, uint32_t payloadSize, uint32_t stride, uint32_t bits, BitVector& vector) {
    if (!payload || stride == 0)
        return;
    // The division drops an incomplete trailing unit: 5 bytes hold two 16-bit units.
    const uint32_t units = payloadSize / U::kBytes;
    const uint64_t capacity = vector.getBitCount() / stride;
    // The position is 64 bits wide so that long chains of counts can be summed without wrapping
    // back into the vector.
    uint64_t j = 0;
    bool repeat = false;
    uint32_t prev = 0;
    uint32_t u = 0;
    while (u < units) {
        uint32_t c = unitAt<U>(payload, u++);
        if (j < capacity)
            U::put(vector, uint32_t(j), stride, bits, c);
        ++j;
        // Just after a run repeat is false, so an equal literal there is not taken for a pair: 5 5
        // 0 5 gives three 5s and expects no count after the last.
        if (repeat && c == prev) {
            if (u >= units)
                return;
            uint32_t last = unitAt<U>(payload, u++);
            uint64_t n = last;
            while (last == U::kMax && u < units) {
                last = unitAt<U>(payload, u++);
                n += last;
            }
            // Only the copies that land inside the vector are written.
            uint64_t end = j + n;
            for (uint64_t k = j; k < end && k < capacity; ++k)
                U::put(vector, uint32_t(k), stride, bits, c);
            // The position moves past the whole run, stored or not, so later literals keep their
            // true places.
            j = end;
            repeat = false;
        } else {
            prev = c;
            repeat = true;
        }
    }
}

} // namespace

void RLEUtil::encode8(const BitVector& vector, uint32_t count, uint32_t stride, uint32_t bits,
                      std::vector<uint8_t>& payload) {
    encode<Unit8>(vector, count, stride, bits, payload);
}

void RLEUtil::encode16(const BitVector& vector, uint32_t count, uint32_t stride, uint32_t bits,
                       std::vector<uint8_t>& payload) {
    encode<Unit16>(vector, count, stride, bits, payload);
}

void RLEUtil::decode8(const uint8_t* payload, uint32_t payloadSize, uint32_t stride, uint32_t bits,
                      BitVector& vector) {
    decode<Unit8>(payload, payloadSize, stride, bits, vector);
}

void RLEUtil::decode16(const uint8_t* payload, uint32_t payloadSize, uint32_t stride, uint32_t bits,
                       BitVector& vector) {
    decode<Unit16>(payload, payloadSize, stride, bits, vector);
}

// The result tells only whether the width is supported, not how much of the payload was stored.
bool RLEUtil::decodeToBitVector(BitVector& vector, uint32_t stride, uint32_t bits, const uint8_t* payload,
                                uint32_t payloadSize, uint32_t bytesPerElement) {
    switch (bytesPerElement) {
    case 1:
        decode8(payload, payloadSize, stride, bits, vector);
        return true;
    case 2:
        decode16(payload, payloadSize, stride, bits, vector);
        return true;
    default:
        ErrorUtil::reportError("src/base/util/RLEUtil",
                               "RLEUtil: decoding to BitVector is only supported with input char width 1 or 2", 43);
        return false;
    }
}
