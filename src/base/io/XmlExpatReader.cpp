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

// expat's UTF-8 back to the file's bytes, written to out (as many bytes as
// the text or fewer); answers the length written.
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

// A text of expat's decoded into the document's room, zero byte and all.
struct Stored {
    char* text;
    size_t length;
};

Stored store(XmlDocument& document, bool bytesMapped, const char* text, size_t length)
{
    char* room = document.allocateText(length);
    size_t used = length;
    if (bytesMapped)
        used = decodeBytes(room, text, length);
    else if (length > 0)
        std::memcpy(room, text, length);
    room[used] = '\0';
    return Stored{room, used};
}

std::string bytesOf(bool bytesMapped, const char* text)
{
    std::string out(text);
    if (bytesMapped)
        out.resize(decodeBytes(&out[0], text, out.size()));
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
    // Characters stand for bytes (the encoding of bytes) and are turned
    // back; UTF-8 arrives as it is.
    bool bytesMapped = false;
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
        if (bytesMapped) {
            scratch.resize(length);
            scratch.resize(decodeBytes(&scratch[0], data, length));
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

    Stored store(const char* data, size_t length) { return ::store(*document, bytesMapped, data, length); }
    Stored store(const char* data) { return store(data, std::strlen(data)); }
    std::string bytes(const char* data) { return bytesOf(bytesMapped, data); }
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
    if (parser_ && encoding == Encoding::Bytes)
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
    Builder builder;
    builder.document = &document_;
    builder.parser = parser_;
    builder.input = buffer_;
    builder.current = document_.getNode();
    builder.maxDepth = maxDepth_;
    builder.bytesMapped = encoding_ == Encoding::Bytes;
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
        return encoding_ == Encoding::Utf8 ? Result::NotUtf8 : Result::NotRead;
    return Result::Read;
}
