// Box-filter mip generation on the processor.
#include "render/SoftwareMipUtil.h"

#include "base/3d/PixelFormatUtil.h"

#include <cstdint>
#include <cstring>

namespace {

// Builds the smaller levels of a texture by halving each side and averaging blocks of texels. The
// format first selects a kernel, which fixes the element type and the type the sum is kept in; one
// filter template then serves all the kernels through their load and store functions. Level 1 is
// made from the caller's pixels and each later level from the one just written, so levels must be
// produced in order. 16-bit floats are widened for the sum and rounded back afterwards.
enum Kernel { KERNEL_BYTE, KERNEL_SHORT, KERNEL_HALF, KERNEL_FLOAT, KERNEL_UINT, KERNEL_NONE };

// The element type decides the kernel: averaging the two bytes of a 16-bit
// value separately (PF_L16) or 16-bit floats as 32-bit ones would give wrong
// texels or read past the level.
Kernel kernelOf(int format)
{
    switch (format) {
    case PF_FLOAT_R16:
    case PF_FLOAT_RGB48:
    case PF_FLOAT_RGBA64: return KERNEL_HALF;
    case PF_FLOAT_R32:
    case PF_FLOAT_RGB96:
    case PF_FLOAT_RGBA128: return KERNEL_FLOAT;
    case PF_L16:
    case PF_SHORT_RGBA64:
    case PF_DEPTH16: return KERNEL_SHORT;
    case PF_DEPTH24:
    case PF_DEPTH32: return KERNEL_UINT;
    default: break;
    }
    // Formats without a case above fall to the byte kernel, so this test has to come first:
    // compressed blocks have no separate texels to average.
    if (format <= PF_UNKNOWN || format >= PF_COUNT || PixelFormatUtil::isCompressed(format))
        return KERNEL_NONE;
    return KERNEL_BYTE;
}

unsigned elementSize(Kernel kernel)
{
    switch (kernel) {
    case KERNEL_SHORT:
    case KERNEL_HALF: return 2;
    case KERNEL_FLOAT:
    case KERNEL_UINT: return 4;
    default: return 1;
    }
}

// Rounds down but stops at 1, so a side of 5 goes 5, 2, 1, 1 while longer sides keep shrinking.
int half(int side) { return side > 1 ? side / 2 : 1; }

// Filters one face from sw x sh x sd to dw x dh x dd, with rows and slices packed without padding.
// The destination sides must be the halves of the source sides, or the doubled coordinates would
// run past the source.
template <typename T, typename Sum, typename Load, typename Store>
void filterLevel(const unsigned char* src, int sw, int sh, int sd, unsigned char* dst, int dw, int dh, int dd,
                 unsigned values, Load load, Store store)
{
    const T* s = reinterpret_cast<const T*>(src);
    T* d = reinterpret_cast<T*>(dst);
    for (int z = 0; z < dd; ++z) {
        int z0 = sd > 1 ? 2 * z : 0, z1 = sd > 1 ? 2 * z + 1 : 0;
        for (int y = 0; y < dh; ++y) {
            int y0 = sh > 1 ? 2 * y : 0, y1 = sh > 1 ? 2 * y + 1 : 0;
            for (int x = 0; x < dw; ++x) {
                int x0 = sw > 1 ? 2 * x : 0, x1 = sw > 1 ? 2 * x + 1 : 0;
                // A side of 1 gives the same coordinate twice, so there are always eight terms and
                // dividing by eight stays right. For a 2x2 byte image holding 10, 20, 30 and 41,
                // each texel counts twice: the sum is 202, and 202 >> 3 gives 25.
                const size_t texels[8] = {
                    (size_t(z0) * sh + y0) * sw + x0, (size_t(z0) * sh + y0) * sw + x1,
                    (size_t(z0) * sh + y1) * sw + x0, (size_t(z0) * sh + y1) * sw + x1,
                    (size_t(z1) * sh + y0) * sw + x0, (size_t(z1) * sh + y0) * sw + x1,
                    (size_t(z1) * sh + y1) * sw + x0, (size_t(z1) * sh + y1) * sw + x1};
                size_t out = ((size_t(z) * dh + y) * dw + x) * values;
                for (unsigned c = 0; c < values; ++c) {
                    Sum sum = 0;
                    for (size_t t : texels)
                        sum += load(s[t * values + c]);
                    d[out + c] = store(sum);
                }
            }
        }
    }
}

} // namespace

// Must halve in the same way as generate, which sizes its output with this sum. Level 0 is not
// counted: for 8x2 with mipLevels 3 the levels are 4x1, 2x1 and 1x1.
size_t SoftwareMipUtil::getChainSize(int width, int height, int depth, int format, unsigned mipLevels, int faces)
{
    size_t total = 0;
    int w = width, h = height, d = depth;
    for (unsigned level = 1; level <= mipLevels; ++level) {
        w = half(w);
        h = half(h);
        d = half(d);
        total += size_t(PixelFormatUtil::getMemorySize(w, h, format, d)) * faces;
    }
    return total;
}

bool SoftwareMipUtil::generate(const void* base, int width, int height, int depth, int format, unsigned mipLevels,
                               int faces, std::vector<unsigned char>& out)
{
    out.clear();
    Kernel kernel = kernelOf(format);
    if (kernel == KERNEL_NONE || !base || mipLevels == 0)
        return false;
    // Elements per texel: an eight-byte texel of 16-bit elements has 4, each averaged on its own.
    unsigned values = PixelFormatUtil::getBytesPerPixel(format) / elementSize(kernel);
    // The whole chain is allocated before any pointer into it is taken; growing it inside the loop
    // would leave previous and next dangling.
    out.resize(getChainSize(width, height, depth, format, mipLevels, faces));

    const unsigned char* previous = static_cast<const unsigned char*>(base);
    unsigned char* next = out.data();
    int w = width, h = height, d = depth;
    for (unsigned level = 1; level <= mipLevels; ++level) {
        int nw = half(w), nh = half(h), nd = half(d);
        size_t srcFace = PixelFormatUtil::getMemorySize(w, h, format, d);
        size_t dstFace = PixelFormatUtil::getMemorySize(nw, nh, format, nd);
        for (int face = 0; face < faces; ++face) {
            const unsigned char* src = previous + srcFace * face;
            unsigned char* dst = next + dstFace * face;
            switch (kernel) {
            case KERNEL_BYTE:
                filterLevel<uint8_t, unsigned>(src, w, h, d, dst, nw, nh, nd, values,
                    [](uint8_t v) { return unsigned(v); }, [](unsigned s) { return uint8_t(s >> 3); });
                break;
            case KERNEL_SHORT:
                filterLevel<uint16_t, unsigned>(src, w, h, d, dst, nw, nh, nd, values,
                    [](uint16_t v) { return unsigned(v); }, [](unsigned s) { return uint16_t(s >> 3); });
                break;
            case KERNEL_UINT:
                // Eight 32-bit values can need 35 bits, hence the 64-bit sum.
                filterLevel<uint32_t, uint64_t>(src, w, h, d, dst, nw, nh, nd, values,
                    [](uint32_t v) { return uint64_t(v); }, [](uint64_t s) { return uint32_t(s >> 3); });
                break;
            case KERNEL_FLOAT:
                filterLevel<float, float>(src, w, h, d, dst, nw, nh, nd, values,
                    [](float v) { return v; }, [](float s) { return s * 0.125f; });
                break;
            case KERNEL_HALF:
                filterLevel<uint16_t, float>(src, w, h, d, dst, nw, nh, nd, values,
                    [](uint16_t v) { return halfToFloat(v); }, [](float s) { return floatToHalf(s * 0.125f); });
                break;
            case KERNEL_NONE: break;
            }
        }
        // The level just written becomes the source of the next one. All faces must be finished
        // before this step, since they share the two pointers.
        previous = next;
        next += dstFace * faces;
        w = nw;
        h = nh;
        d = nd;
    }
    return true;
}

// Exact, since a 32-bit float can hold every half value. Normal numbers only have their exponent
// bias moved from 15 to 127: 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float SoftwareMipUtil::halfToFloat(unsigned short h)
{
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: renormalise
            // Starts at the exponent of the smallest normal half and drops by one for each shift
            // that brings the leading bit up to 0x400. For h = 0x0200 one shift gives exponent 112
            // and mantissa 0, which is 2^-15.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Rounds to the nearest half, ties to even. Values too large become infinity, and a NaN stays a
// NaN because a mantissa bit is set for it.
unsigned short SoftwareMipUtil::floatToHalf(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    uint32_t sign = (bits >> 16) & 0x8000;
    int32_t exponent = int32_t((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF) // infinity or NaN
        return (unsigned short)(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    int32_t e = exponent - 127 + 15;
    if (e >= 31)
        return (unsigned short)(sign | 0x7C00);
    if (e <= 0) {
        // Below 2^-25, half of the smallest subnormal, everything rounds to a zero that keeps its
        // sign.
        if (e < -10)
            return (unsigned short)sign;
        mantissa |= 0x800000;
        // The shift runs from 14 at e = 0 to 24 at e = -10, once the implicit leading bit has been
        // put back. For 2^-24, e is -9 and the shift 23, leaving halfMantissa 1.
        uint32_t shift = uint32_t(14 - e);
        uint32_t halfMantissa = mantissa >> shift;
        uint32_t remainder = mantissa & ((1u << shift) - 1);
        uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (halfMantissa & 1)))
            ++halfMantissa;
        return (unsigned short)(sign | halfMantissa);
    }
    uint32_t result = sign | (uint32_t(e) << 10) | (mantissa >> 13);
    uint32_t remainder = mantissa & 0x1FFF;
    // 65520 lies halfway above the largest half, 0x7BFF; that is odd, so it rounds up to 0x7C00,
    // infinity.
    if (remainder > 0x1000 || (remainder == 0x1000 && (result & 1)))
        ++result; // a carry into the exponent is the correct rounding
    return (unsigned short)result;
}
