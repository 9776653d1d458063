// The linear XML reader over expat.
#include "base/io/XmlExpatReader.h"

#include "base/io/XmlDocument.h"

#include <expat.h>

#include <cstring>
#include <string>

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

// expat's UTF-8 back to the file's bytes, appended to out.
void appendBytes(std::string& out, const char* text, size_t length)
{
    const char* end = text + length;
    const char* run = text;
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
        out.append(run, p);
        out += static_cast<char>(byte);
        p += 2;
        run = p + 1;
    }
    out.append(run, end);
}

std::string bytesOf(const char* text)
{
    std::string out;
    appendBytes(out, text, std::strlen(text));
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
    size_t depth = 0;
    size_t maxDepth;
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
        scratch.clear();
        appendBytes(scratch, data, length);
        const long at = static_cast<long>(XML_GetCurrentByteIndex(parser));
        const bool reference = at >= 0 && input[at] == '&';
        for (char c : scratch) {
            if (!reference && isSpace(c)) {
                spaceOwed = !text.empty();
                continue;
            }
            if (spaceOwed)
                text += ' ';
            spaceOwed = false;
            text += c;
        }
    }

    void flushText()
    {
        if (!text.empty())
            document->append(current, XmlNode::Type::Text, std::move(text));
        text.clear();
        spaceOwed = false;
    }

    void stop()
    {
        XML_StopParser(parser, XML_FALSE);
    }
};

Builder& builderOf(void* data)
{
    return *static_cast<Builder*>(data);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Builder& b = builderOf(data);
    b.flushText();
    if (++b.depth > b.maxDepth) {
        b.tooDeep = true;
        b.stop();
        return;
    }
    XmlNode* element = b.document->append(b.current, XmlNode::Type::Element, bytesOf(name));
    size_t count = 0;
    while (attributes[count])
        count += 2;
    element->reserveAttributes(count / 2);
    for (size_t i = 0; i < count; i += 2)
        element->appendAttribute(bytesOf(attributes[i]), bytesOf(attributes[i + 1]));
    b.current = element;
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    Builder& b = builderOf(data);
    b.flushText();
    --b.depth;
    b.current = b.current->getParent();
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
    std::string bytes;
    appendBytes(bytes, b.cdata.data(), b.cdata.size());
    b.document->append(b.current, XmlNode::Type::Text, std::move(bytes))->setCData(true);
}

void XMLCALL onComment(void* data, const XML_Char* text)
{
    Builder& b = builderOf(data);
    b.flushText();
    b.document->append(b.current, XmlNode::Type::Comment, bytesOf(text));
}

void XMLCALL onProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text)
{
    // Kept as the tag's inside, to be written back as it was.
    Builder& b = builderOf(data);
    b.flushText();
    std::string inside = "?" + bytesOf(target);
    if (text && *text)
        inside += " " + bytesOf(text);
    b.document->append(b.current, XmlNode::Type::Unknown, inside + "?");
}

void XMLCALL onDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int standalone)
{
    Builder& b = builderOf(data);
    XmlNode* declaration = b.document->append(b.current, XmlNode::Type::Declaration, "xml");
    if (version)
        declaration->appendAttribute("version", bytesOf(version));
    if (encoding)
        declaration->appendAttribute("encoding", bytesOf(encoding));
    if (standalone >= 0)
        declaration->appendAttribute("standalone", standalone ? "yes" : "no");
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // Entities declared there are not expanded in configuration files.
    Builder& b = builderOf(data);
    b.notRead = true;
    b.stop();
}

}  // namespace

XmlExpatReader::Result XmlExpatReader::read(const char* text, size_t size, size_t maxDepth, XmlDocument& document)
{
    size = strnlen(text, size);
    if (size >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0) {
        document.setByteOrderMark(true);
        text += 3;
        size -= 3;
    }
    // expat takes an int length; the files read here are far smaller.
    if (size > static_cast<size_t>(INT32_MAX))
        return Result::NotRead;

    XML_Parser parser = XML_ParserCreate(BYTE_ENCODING);
    if (!parser)
        return Result::NotRead;
    Builder builder;
    builder.document = &document;
    builder.parser = parser;
    builder.input = text;
    builder.current = document.getNode();
    builder.maxDepth = maxDepth;
    XML_SetUnknownEncodingHandler(parser, &byteEncoding, nullptr);
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &onStart, &onEnd);
    XML_SetCharacterDataHandler(parser, &onCharacters);
    XML_SetCdataSectionHandler(parser, &onStartCData, &onEndCData);
    XML_SetCommentHandler(parser, &onComment);
    XML_SetProcessingInstructionHandler(parser, &onProcessingInstruction);
    XML_SetXmlDeclHandler(parser, &onDeclaration);
    XML_SetStartDoctypeDeclHandler(parser, &onDoctype);
    const XML_Status status = XML_Parse(parser, text, static_cast<int>(size), XML_TRUE);
    XML_ParserFree(parser);
    if (builder.tooDeep)
        return Result::TooDeep;
    if (builder.notRead || status != XML_STATUS_OK)
        return Result::NotRead;
    return Result::Read;
}
