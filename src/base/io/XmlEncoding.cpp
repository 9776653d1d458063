// Encoding detection, transcoding to UTF-8 and the byte escapes of XML files.
#include "base/io/XmlEncoding.h"

#include <expat.h>

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined stay the
// C1 characters of their value, as Windows itself maps them.
const unsigned short WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80 to 0x9F the byte's value is its character, as in Latin-1: 0x80 gives 0x20AC through
// the table, 0xE9 stays 0xE9.
unsigned long windows1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? WINDOWS_1252_HIGH[byte - 0x80] : byte;
}

// ASCII letters only, so the result does not depend on the locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only a is lowered, so b must already be in lower case or it can never match.
bool equalsIgnoringCase(std::string_view a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != b[i])
            return false;
    return true;
}

// DEL and the C1 characters do not count: XML 1.0 allows them as they are.
bool isControl(unsigned long code)
{
    return code < 0x20 && code != '\t' && code != '\n' && code != '\r';
}

// Byte 0x01 becomes U+10FF01, written F4 8F BC 81; decodeBytes turns those four bytes back into
// the one.
void appendByteCharacter(std::string& out, unsigned char byte)
{
    XmlEncoding::appendUtf8(out, XmlEncoding::BYTES_BASE + byte);
}

// The declaration's encoding name, read from ASCII-compatible text.
std::string declaredName(const char* text, size_t size)
{
    // The size test keeps memcmp inside the text. An empty result here leads to UTF-8, since
    // fromName reads an empty name that way.
    if (size < 6 || std::memcmp(text, "<?xml", 5) != 0)
        return std::string();
    // The search ends at the first '>', so the word "encoding" in the document's content is not
    // taken for the declaration's.
    const char* end = static_cast<const char*>(std::memchr(text, '>', size));
    if (!end)
        return std::string();
    const std::string_view declaration(text, static_cast<size_t>(end - text));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return std::string();
    // 8 is the length of "encoding"; the loop then passes the equals sign and the white space on
    // either side of it.
    size_t i = at + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t' ||
                                      declaration[i] == '\n' || declaration[i] == '\r'))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return std::string();
    const char quote = declaration[i];
    const size_t close = declaration.find(quote, i + 1);
    if (close == std::string_view::npos)
        return std::string();
    return std::string(declaration.substr(i + 1, close - i - 1));
}

}  // namespace

XmlEncoding::Kind XmlEncoding::fromName(std::string_view name)
{
    // ASCII needs no kind of its own, as each ASCII text is the same bytes in UTF-8.
    if (name.empty() || equalsIgnoringCase(name, "utf-8") || equalsIgnoringCase(name, "utf8") ||
        equalsIgnoringCase(name, "us-ascii") || equalsIgnoringCase(name, "ascii"))
        return Kind::Utf8;
    if (equalsIgnoringCase(name, "iso-8859-1") || equalsIgnoringCase(name, "iso8859-1") ||
        equalsIgnoringCase(name, "iso_8859-1") || equalsIgnoringCase(name, "latin1") ||
        equalsIgnoringCase(name, "latin-1") || equalsIgnoringCase(name, "l1"))
        return Kind::Latin1;
    if (equalsIgnoringCase(name, "windows-1252") || equalsIgnoringCase(name, "cp1252") ||
        equalsIgnoringCase(name, "x-cp1252"))
        return Kind::Windows1252;
    if (equalsIgnoringCase(name, "utf-16le"))
        return Kind::Utf16LE;
    if (equalsIgnoringCase(name, "utf-16be") || equalsIgnoringCase(name, "utf-16"))
        return Kind::Utf16BE;
    return Kind::Unsupported;
}

// The order matters: a byte-order mark wins over the layout of the first "<", and the declared
// name is read last. name stays empty when either of the first two decides, even if the file
// declares an encoding.
XmlEncoding::Kind XmlEncoding::detect(const char* text, size_t size, std::string& name, size_t& markLength)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    name.clear();
    markLength = 0;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        markLength = 2;
        return Kind::Utf16LE;
    }
    if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        markLength = 2;
        return Kind::Utf16BE;
    }
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        markLength = 3;
        return Kind::Utf8;
    }
    // "<?" is 3C 00 3F 00 here. The third byte must not be zero, or 3C 00 00 00, a "<" in units of
    // four bytes, would pass as UTF-16.
    if (size >= 4 && b[0] == '<' && b[1] == 0 && b[2] != 0 && b[3] == 0)
        return Kind::Utf16LE;
    if (size >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] != 0)
        return Kind::Utf16BE;
    name = declaredName(text, size);
    const Kind kind = fromName(name);
    // A declaration of UTF-16 in bytes of one width has no byte-order mark
    // to say which UTF-16: XML calls that an error, and the text is read as
    // what its bytes are.
    if (kind == Kind::Utf16BE || kind == Kind::Utf16LE)
        return Kind::Unsupported;
    return kind;
}

bool XmlEncoding::isXmlChar(unsigned long code)
{
    return code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Callers must test used, not the character: a NUL byte returns 0 with used 1, while a bad
// sequence returns 0 with used 0.
unsigned long XmlEncoding::nextUtf8(const char* text, size_t length, size_t& used)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    used = 0;
    if (length == 0)
        return 0;
    const unsigned char c = b[0];
    if (c < 0x80) {
        used = 1;
        return c;
    }
    size_t n;
    unsigned long code;
    // C0 and C1 could only start overlong forms, and F5 upwards only characters beyond U+10FFFF,
    // so no branch accepts them.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (n > length)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b[k] & 0x3F);
    }
    // Indexed by the sequence's length: the smallest character that needs that many bytes. E0 80
    // 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to 0xD800, a
    // surrogate, and is refused too.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    used = n;
    return code;
}

// Does not check the code, so the caller must pass at most 0x10FFFF and no surrogate. 0x20AC takes
// the three-byte branch and gives E2 82 AC.
void XmlEncoding::appendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// out is cleared before text is read, so text must not point into out.
bool XmlEncoding::toXmlUtf8(const char* text, size_t size, Kind kind, std::string& out)
{
    out.clear();
    out.reserve(size + size / 8);
    bool changed = false;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    if (kind == Kind::Utf16LE || kind == Kind::Utf16BE) {
        changed = true;
        const bool little = kind == Kind::Utf16LE;
        size_t i = 0;
        auto unit = [&](size_t at) {
            return little ? static_cast<unsigned>(b[at] | (b[at + 1] << 8))
                          : static_cast<unsigned>((b[at] << 8) | b[at + 1]);
        };
        // An odd byte at the end makes no unit and is dropped.
        for (; i + 1 < size; i += 2) {
            unsigned long code = unit(i);
            // The low half is read only when both its bytes lie inside the text.
            if (code >= 0xD800 && code <= 0xDBFF && i + 3 < size) {
                const unsigned low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
                    // i, with the loop's own, passes all four bytes.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            // A joined pair is at least 0x10000 by now, so only unpaired halves are caught.
            if (code >= 0xD800 && code <= 0xDFFF)
                code = 0xFFFD;  // half a pair: no character to keep
            if (isControl(code))
                appendByteCharacter(out, static_cast<unsigned char>(code));
            else
                appendUtf8(out, code);
        }
        return changed;
    }
    for (size_t i = 0; i < size;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            if (isControl(c)) {
                appendByteCharacter(out, c);
                changed = true;
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // The two kinds differ only in 0x80 to 0x9F: byte 0x80 is U+0080 in Latin-1 and U+20AC in
        // windows-1252.
        if (kind == Kind::Latin1 || kind == Kind::Windows1252) {
            appendUtf8(out, kind == Kind::Latin1 ? c : windows1252(c));
            changed = true;
            ++i;
            continue;
        }
        size_t used = 0;
        // A valid sequence for a character XML refuses, such as EF BF BE for U+FFFE, also goes to
        // the fallback. That takes one byte and tries again at the next, so a stray E9 before a
        // space becomes U+00E9 and the space is kept.
        const unsigned long code = nextUtf8(text + i, size - i, used);
        if (used > 0 && isXmlChar(code)) {
            out.append(text + i, used);
            i += used;
        } else {
            appendUtf8(out, windows1252(c));
            changed = true;
            ++i;
        }
    }
    return changed;
}

// out may be text itself, as the reader's flushText passes it: the write position never gets ahead
// of the read position.
size_t XmlEncoding::decodeBytes(char* out, const char* text, size_t length)
{
    // U+10FF00 to U+10FFFF: F4 8F BC..BF 80..BF.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    size_t to = 0;
    for (size_t i = 0; i < length;) {
        if (i + 3 < length && b[i] == 0xF4 && b[i + 1] == 0x8F && b[i + 2] >= 0xBC && b[i + 2] <= 0xBF &&
            (b[i + 3] & 0xC0) == 0x80) {
            // The third byte holds the top two bits and the fourth the low six: F4 8F BE 80 gives
            // (2 << 6) | 0 = 0x80.
            out[to++] = static_cast<char>(((b[i + 2] - 0xBC) << 6) | (b[i + 3] & 0x3F));
            i += 4;
        } else {
            out[to++] = text[i++];
        }
    }
    return to;
}

// Adding 3 to i, not subtracting it from the size, keeps texts shorter than three bytes from
// wrapping round. The third byte needs no upper test in valid UTF-8, where it is at most BF.
bool XmlEncoding::hasByteCharacters(std::string_view text)
{
    for (size_t i = 0; i + 3 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xF4 && static_cast<unsigned char>(text[i + 1]) == 0x8F &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBC)
            return true;
    return false;
}

// length must be at least 1, because the first byte is read and escaped even when no sequence is
// found.
size_t XmlEncoding::appendCharacter(std::string& out, const char* text, size_t length, bool& escaped)
{
    static const char HEX[] = "0123456789ABCDEF";
    size_t used = 0;
    const unsigned long code = nextUtf8(text, length, used);
    const bool byteBlock = code >= BYTES_BASE && code <= 0x10FFFF;
    if (used > 0 && isXmlChar(code) && !byteBlock) {
        out.append(text, used);
        return used;
    }
    // Bytes XML has no character for, and the block's own characters byte
    // by byte (so they read back as themselves).
    const size_t count = byteBlock ? used : 1;
    // Byte 0x01 gives &#x10FF01; while the block's own character F4 8F BC 81 gives four
    // references, for F4, 8F, BC and 81, which decodeBytes turns back into those four bytes.
    for (size_t k = 0; k < count; ++k) {
        const unsigned char byte = static_cast<unsigned char>(text[k]);
        out += "&#x10FF";
        out += HEX[byte >> 4];
        out += HEX[byte & 15];
        out += ';';
    }
    // Set but never cleared, so one flag can gather the answer over many calls.
    escaped = true;
    return count;
}

bool XmlEncoding::isXmlName(std::string_view name)
{
    if (name.empty())
        return false;
    bool ascii = true;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            ascii = false;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // Digits, '-' and '.' may follow but not start a name. Refusing all other ASCII here also
        // keeps spaces, '/' and '>' out of the probe below, where they would be read as markup.
        if (!letter && (i == 0 || !other))
            return false;
    }
    if (ascii)
        return true;
    // Which characters beyond ASCII make names is expat's table (XML's
    // older one): expat itself is asked, once for each name.
    static std::mutex mutex;
    // Held by a pointer that is not freed, so the set is still there while static objects are
    // destroyed at exit.
    static std::unordered_set<std::string>* known = new std::unordered_set<std::string>();
    const std::string key(name);
    {
        // The lock is not held while expat parses. Two threads may therefore probe the same name
        // at once, which is harmless: the second insert changes nothing.
        std::lock_guard<std::mutex> lock(mutex);
        if (known->count(key))
            return true;
    }
    // An empty element is a whole document, so it parses only when the key is a name to expat.
    const std::string probe = "<" + key + "/>";
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return false;
    const bool good = XML_Parse(parser, probe.data(), static_cast<int>(probe.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (good) {
        std::lock_guard<std::mutex> lock(mutex);
        // The limit bounds the memory. Names past it, and names expat refused, are not kept and
        // are parsed again at each call.
        if (known->size() < 4096)
            known->insert(key);
    }
    return good;
}

// Each byte goes through toXmlUtf8 and back, so the table cannot differ from that conversion: 0x93
// in windows-1252 gives 0x201C. map is left untouched when the answer is false.
bool XmlEncoding::byteTable(std::string_view name, int map[256])
{
    const Kind kind = fromName(name);
    if (kind != Kind::Latin1 && kind != Kind::Windows1252)
        return false;
    for (int byte = 0; byte < 256; ++byte) {
        std::string one(1, static_cast<char>(byte));
        std::string utf8;
        toXmlUtf8(one.data(), 1, kind, utf8);
        size_t used = 0;
        const unsigned long code = nextUtf8(utf8.data(), utf8.size(), used);
        // A control byte comes back as its private-use character, 0x01 as 0x10FF01, and is put
        // back to its own value.
        map[byte] = code >= BYTES_BASE ? byte : static_cast<int>(code);
    }
    return true;
}
