// The linear XML reader over expat.
#include "base/io/XmlExpatReader.h"

#include "base/io/XmlDocument.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// expat decodes the text in an encoding of our own that keeps every byte:
// ASCII stays itself; bytes 0x80 to 0xFF become the ideographs U+9F00 to
// U+9F7F (name characters, so names in any 8-bit encoding stay names), and
// the control bytes XML has no place for become the private-use characters
// U+E001 to U+E01F. What expat hands over is turned back into the bytes.
// Only a character reference to one of those characters (&#x9F00;) comes
// back as the byte instead.
const char* const BYTE_ENCODING = "x-orvane-bytes";
const int HIGH_BYTES_BASE = 0x9F00 - 0x80;
const int CONTROL_BYTES_BASE = 0xE000;

bool isXmlControl(int byte)
{
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

int XMLCALL byteEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    if (std::strcmp(name, BYTE_ENCODING) != 0)
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte >= 0x80)
            info->map[byte] = HIGH_BYTES_BASE + byte;
        else if (byte > 0 && isXmlControl(byte))
            info->map[byte] = CONTROL_BYTES_BASE + byte;
        else
            info->map[byte] = byte;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// How the characters expat hands over stand for the file's bytes.
enum class Mapping {
    None,    // UTF-8 read as UTF-8: as they are
    Latin1,  // the file read as ISO-8859-1: U+0080 to U+00FF are its bytes
    Bytes,   // the encoding of bytes above
};

// expat's UTF-8 back to the file's bytes, written to out (as many bytes as
// the text or fewer); answers the length written.
size_t decodeLatin1(char* out, const char* text, size_t length)
{
    const char* end = text + length;
    const char* run = text;
    char* to = out;
    for (const char* p = text; p + 1 < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const unsigned char c1 = static_cast<unsigned char>(p[1]);
        if ((c != 0xc2 && c != 0xc3) || (c1 & 0xc0) != 0x80)
            continue;
        std::memmove(to, run, static_cast<size_t>(p - run));
        to += p - run;
        *to++ = static_cast<char>(((c & 0x03) << 6) | (c1 & 0x3f));
        ++p;
        run = p + 1;
    }
    std::memmove(to, run, static_cast<size_t>(end - run));
    to += end - run;
    return static_cast<size_t>(to - out);
}

size_t decodeBytes(char* out, const char* text, size_t length)
{
    const char* end = text + length;
    const char* run = text;
    char* to = out;
    for (const char* p = text; p + 2 < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != 0xe9 && c != 0xee)
            continue;
        const unsigned char c1 = static_cast<unsigned char>(p[1]);
        const unsigned char c2 = static_cast<unsigned char>(p[2]);
        int byte = -1;
        if (c == 0xe9 && (c1 == 0xbc || c1 == 0xbd) && (c2 & 0xc0) == 0x80)
            byte = 0x80 + ((c1 - 0xbc) << 6) + (c2 & 0x3f);
        else if (c == 0xee && c1 == 0x80 && c2 >= 0x81 && c2 <= 0x9f)
            byte = c2 & 0x3f;
        if (byte < 0)
            continue;
        std::memmove(to, run, static_cast<size_t>(p - run));
        to += p - run;
        *to++ = static_cast<char>(byte);
        p += 2;
        run = p + 1;
    }
    std::memmove(to, run, static_cast<size_t>(end - run));
    to += end - run;
    return static_cast<size_t>(to - out);
}

// True when the text is UTF-8 that XML can hold as it is: no control bytes
// but tab and line ends, every sequence complete, shortest and a character.
bool isXmlUtf8(const unsigned char* text, size_t size)
{
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t highs = 0x8080808080808080ull;
    size_t i = 0;
    while (i < size) {
        // Eight plain bytes at a time: none from 0x80 up, none below 0x20.
        if (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, text + i, 8);
            if (((word | ((word - ones * 0x20) & ~word)) & highs) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = text[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        int length = 0;
        uint32_t code = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(length) > size)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (text[i + k] & 0x3f);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe ||
            code == 0xffff)
            return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

bool hasControlBytes(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (isXmlControl(static_cast<unsigned char>(text[i])))
            return true;
    return false;
}

// A text of expat's decoded into the document's room, zero byte and all.
struct Stored {
    char* text;
    size_t length;
};

size_t decode(Mapping mapping, char* out, const char* text, size_t length)
{
    if (mapping == Mapping::Bytes)
        return decodeBytes(out, text, length);
    if (mapping == Mapping::Latin1)
        return decodeLatin1(out, text, length);
    if (length > 0 && out != text)
        std::memmove(out, text, length);
    return length;
}

Stored store(XmlDocument& document, Mapping mapping, const char* text, size_t length)
{
    char* room = document.allocateText(length);
    const size_t used = decode(mapping, room, text, length);
    room[used] = '\0';
    return Stored{room, used};
}

std::string bytesOf(Mapping mapping, const char* text)
{
    std::string out(text);
    out.resize(decode(mapping, &out[0], text, out.size()));
    return out;
}

// The white space trimmed from texts: XML's (the control bytes beside it
// are kept as they are).
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Builder {
    XmlDocument* document;
    XML_Parser parser;
    // The text handed to expat: what a piece of character data was written
    // as is looked up there.
    const char* input;
    XmlNode* current;
    // The elements open above current.
    std::vector<XmlNode*> open;
    size_t maxDepth;
    Mapping mapping = Mapping::None;
    // The text since the last tag, trimmed as it grows: white space written
    // as itself is dropped at the start and made one space inside (a space
    // still owed until something follows), while characters written as
    // references are kept as they are, as the configuration files have
    // always been read.
    std::string text;
    bool spaceOwed = false;
    std::string scratch;
    bool inCData = false;
    std::string cdata;
    bool tooDeep = false;
    bool notRead = false;

    void addCharacters(const char* data, size_t length)
    {
        const char* p = data;
        const char* end = data + length;
        if (mapping != Mapping::None) {
            scratch.resize(length);
            scratch.resize(decode(mapping, &scratch[0], data, length));
            p = scratch.data();
            end = p + scratch.size();
        }
        const long at = static_cast<long>(XML_GetCurrentByteIndex(parser));
        const bool reference = at >= 0 && input[at] == '&';
        while (p < end) {
            if (!reference && isSpace(*p)) {
                spaceOwed = !text.empty();
                ++p;
                continue;
            }
            const char* run = p;
            while (p < end && (reference || !isSpace(*p)))
                ++p;
            if (spaceOwed)
                text += ' ';
            spaceOwed = false;
            text.append(run, static_cast<size_t>(p - run));
        }
    }

    void flushText()
    {
        if (!text.empty())
            document->append(current, XmlNode::Type::Text, text);
        text.clear();
        spaceOwed = false;
    }

    void stop()
    {
        XML_StopParser(parser, XML_FALSE);
    }

    Stored store(const char* data, size_t length) { return ::store(*document, mapping, data, length); }
    Stored store(const char* data) { return store(data, std::strlen(data)); }
    std::string bytes(const char* data) { return bytesOf(mapping, data); }
};

Builder& builderOf(void* data)
{
    return *static_cast<Builder*>(data);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Builder& b = builderOf(data);
    b.flushText();
    if (b.open.size() + 1 > b.maxDepth) {
        b.tooDeep = true;
        b.stop();
        return;
    }
    const Stored stored = b.store(name);
    XmlNode* element =
        b.document->appendStored(b.current, XmlNode::Type::Element, stored.text, stored.length, stored.length);
    size_t count = 0;
    while (attributes[count])
        count += 2;
    b.document->reserveAttributes(element, count / 2);
    for (size_t i = 0; i < count; i += 2) {
        const Stored attributeName = b.store(attributes[i]);
        const Stored value = b.store(attributes[i + 1]);
        b.document->appendStoredAttribute(element, attributeName.text, attributeName.length, value.text, value.length,
                                          value.length);
    }
    b.open.push_back(b.current);
    b.current = element;
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    Builder& b = builderOf(data);
    b.flushText();
    b.current = b.open.back();
    b.open.pop_back();
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length)
{
    Builder& b = builderOf(data);
    if (b.inCData)
        b.cdata.append(text, static_cast<size_t>(length));
    else
        b.addCharacters(text, static_cast<size_t>(length));
}

void XMLCALL onStartCData(void* data)
{
    Builder& b = builderOf(data);
    b.flushText();
    b.inCData = true;
    b.cdata.clear();
}

void XMLCALL onEndCData(void* data)
{
    Builder& b = builderOf(data);
    b.inCData = false;
    // Kept whole, white space and all.
    const Stored stored = b.store(b.cdata.data(), b.cdata.size());
    XmlNode* text = b.document->appendStored(b.current, XmlNode::Type::Text, stored.text, stored.length, stored.length);
    b.document->setCData(text, true);
}

void XMLCALL onComment(void* data, const XML_Char* text)
{
    Builder& b = builderOf(data);
    b.flushText();
    const Stored stored = b.store(text);
    b.document->appendStored(b.current, XmlNode::Type::Comment, stored.text, stored.length, stored.length);
}

void XMLCALL onProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text)
{
    // Kept as the tag's inside, to be written back as it was.
    Builder& b = builderOf(data);
    b.flushText();
    std::string inside = "?" + b.bytes(target);
    if (text && *text)
        inside += " " + b.bytes(text);
    b.document->append(b.current, XmlNode::Type::Unknown, inside + "?");
}

void XMLCALL onDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int standalone)
{
    Builder& b = builderOf(data);
    XmlNode* declaration = b.document->append(b.current, XmlNode::Type::Declaration, "xml");
    if (version)
        b.document->appendAttribute(declaration, "version", b.bytes(version));
    if (encoding)
        b.document->appendAttribute(declaration, "encoding", b.bytes(encoding));
    if (standalone >= 0)
        b.document->appendAttribute(declaration, "standalone", standalone ? "yes" : "no");
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // Entities declared there are not expanded in configuration files.
    Builder& b = builderOf(data);
    b.notRead = true;
    b.stop();
}

}  // namespace

XmlExpatReader::XmlExpatReader(XmlDocument& document, size_t maxDepth, Encoding encoding)
    : parser_(XML_ParserCreate(encoding == Encoding::Utf8 ? "UTF-8" : BYTE_ENCODING))
    , document_(document)
    , maxDepth_(maxDepth)
    , encoding_(encoding)
{
    if (parser_)
        XML_SetUnknownEncodingHandler(parser_, &byteEncoding, nullptr);
}

XmlExpatReader::~XmlExpatReader()
{
    if (parser_)
        XML_ParserFree(parser_);
}

char* XmlExpatReader::getBuffer(size_t size)
{
    // expat takes an int length; the files read here are far smaller.
    if (!parser_ || size >= static_cast<size_t>(INT32_MAX))
        return nullptr;
    buffer_ = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(size > 0 ? size : 1)));
    return buffer_;
}

std::string XmlExpatReader::getText() const
{
    std::string text = byteOrderMark_ ? "\xef\xbb\xbf" : "";
    if (buffer_)
        text.append(buffer_, count_);
    return text;
}

long XmlExpatReader::copyTextTo(XmlExpatReader& other) const
{
    const size_t mark = byteOrderMark_ ? 3 : 0;
    char* room = other.getBuffer(mark + count_);
    if (!room)
        return -1;
    std::memcpy(room, "\xef\xbb\xbf", mark);
    if (count_ > 0)
        std::memcpy(room + mark, buffer_, count_);
    return static_cast<long>(mark + count_);
}

XmlExpatReader::Result XmlExpatReader::read(size_t count)
{
    if (!buffer_)
        return Result::NotRead;
    count_ = count;
    size_t size = strnlen(buffer_, count);
    if (size >= 3 && std::memcmp(buffer_, "\xef\xbb\xbf", 3) == 0) {
        // Our encoding has no mark: the text after it is parsed.
        byteOrderMark_ = true;
        document_.setByteOrderMark(true);
        count_ -= 3;
        size -= 3;
        std::memmove(buffer_, buffer_ + 3, count_);
    }
    // Text that is not UTF-8 is read byte for byte at once rather than
    // parsed twice: as Latin-1 (which expat reads as fast as UTF-8) when it
    // holds no control bytes, else in the encoding of bytes.
    Mapping mapping = encoding_ == Encoding::Bytes ? Mapping::Bytes : Mapping::None;
    if (encoding_ == Encoding::Utf8 && !isXmlUtf8(reinterpret_cast<const unsigned char*>(buffer_), size)) {
        const bool controls = hasControlBytes(buffer_, size);
        if (XML_SetEncoding(parser_, controls ? BYTE_ENCODING : "ISO-8859-1") == XML_STATUS_OK) {
            encoding_ = Encoding::Bytes;
            mapping = controls ? Mapping::Bytes : Mapping::Latin1;
        }
    }
    Builder builder;
    builder.document = &document_;
    builder.parser = parser_;
    builder.input = buffer_;
    builder.current = document_.getNode();
    builder.maxDepth = maxDepth_;
    builder.mapping = mapping;
    XML_SetUserData(parser_, &builder);
    XML_SetElementHandler(parser_, &onStart, &onEnd);
    XML_SetCharacterDataHandler(parser_, &onCharacters);
    XML_SetCdataSectionHandler(parser_, &onStartCData, &onEndCData);
    XML_SetCommentHandler(parser_, &onComment);
    XML_SetProcessingInstructionHandler(parser_, &onProcessingInstruction);
    XML_SetXmlDeclHandler(parser_, &onDeclaration);
    XML_SetStartDoctypeDeclHandler(parser_, &onDoctype);
    const XML_Status status = XML_ParseBuffer(parser_, static_cast<int>(size), XML_TRUE);
    if (builder.tooDeep)
        return Result::TooDeep;
    if (builder.notRead)
        return Result::NotRead;
    if (status != XML_STATUS_OK)
        return mapping == Mapping::Bytes ? Result::NotRead : Result::NotUtf8;
    return Result::Read;
}
