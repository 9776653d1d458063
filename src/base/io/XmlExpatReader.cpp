// The linear XML reader over expat.
#include "base/io/XmlExpatReader.h"

#include "base/io/XmlDocument.h"
#include "base/io/XmlEncoding.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The white space trimmed from texts: XML's.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Builder {
    XmlDocument* document;
    XML_Parser parser;
    // The text handed to expat and the width of its units: what a piece of
    // character data was written as is looked up there.
    const char* input;
    size_t inputSize;
    XmlEncoding::Kind kind;
    XmlNode* current;
    // The elements open above current.
    std::vector<XmlNode*> open;
    size_t maxDepth;
    // Values hold the private-use characters of bytes, to be read as bytes.
    bool bytes = false;
    bool rootSeen = false;
    // The text since the last tag, trimmed as it grows: white space written
    // as itself is dropped at the start and made one space inside (a space
    // still owed until something follows), while characters written as
    // references or in a CDATA section are kept as they are.
    std::string text;
    bool spaceOwed = false;
    bool textSeen = false;
    bool inCData = false;
    // The document type declaration: where the prolog's last piece ended,
    // and whether the declaration is being read.
    size_t prologEnd = 0;
    bool inDoctype = false;
    size_t doctypeFrom = 0;
    std::string doctype;
    size_t doctypeTo = 0;
    // General entities the document type declares.
    std::unordered_set<std::string> entities;
    // A document type was declared: with an external subset expat drops
    // references to entities it cannot see from attribute values without
    // a word, so every tag is checked then.
    bool doctypeSeen = false;
    bool capturingTag = false;
    std::string tag;
    bool tooDeep = false;
    std::string refused;
    unsigned long refusedLine = 0;

    bool isReference() const
    {
        const long at = static_cast<long>(XML_GetCurrentByteIndex(parser));
        if (at < 0 || static_cast<size_t>(at) >= inputSize)
            return false;
        if (kind == XmlEncoding::Kind::Utf16LE)
            return input[at] == '&' && static_cast<size_t>(at) + 1 < inputSize && input[at + 1] == 0;
        if (kind == XmlEncoding::Kind::Utf16BE)
            return input[at] == 0 && static_cast<size_t>(at) + 1 < inputSize && input[at + 1] == '&';
        return input[at] == '&';
    }

    void addCharacters(const char* data, size_t length, bool kept)
    {
        const char* p = data;
        const char* end = data + length;
        while (p < end) {
            if (!kept && isSpace(*p)) {
                spaceOwed = !text.empty();
                ++p;
                continue;
            }
            const char* run = p;
            while (p < end && (kept || !isSpace(*p)))
                ++p;
            if (spaceOwed)
                text += ' ';
            spaceOwed = false;
            text.append(run, static_cast<size_t>(p - run));
            textSeen = true;
        }
    }

    void flushText()
    {
        if (textSeen) {
            if (bytes)
                text.resize(XmlEncoding::decodeBytes(&text[0], text.data(), text.size()));
            document->append(current, XmlNode::Type::Text, text);
        }
        text.clear();
        spaceOwed = false;
        textSeen = false;
    }

    void refuse(const std::string& reason)
    {
        if (refused.empty()) {
            refused = reason;
            refusedLine = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
        }
        XML_StopParser(parser, XML_FALSE);
    }

    // The end of the current piece of the prolog.
    void noteProlog()
    {
        if (rootSeen || inDoctype)
            return;
        const long at = static_cast<long>(XML_GetCurrentByteIndex(parser));
        if (at >= 0)
            prologEnd = static_cast<size_t>(at) + static_cast<size_t>(XML_GetCurrentByteCount(parser));
    }

    char* store(const char* data, size_t length, size_t& used)
    {
        char* room = document->allocateText(length);
        used = bytes ? XmlEncoding::decodeBytes(room, data, length) : length;
        if (!bytes && length > 0)
            std::memcpy(room, data, length);
        room[used] = '\0';
        return room;
    }
};

Builder& builderOf(void* data)
{
    return *static_cast<Builder*>(data);
}

bool isPredefinedEntity(const std::string& name)
{
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// The raw text of a tag, checked for references to general entities. expat
// expands declared ones in attribute values before the start handler sees
// them, and drops the ones an external document type would declare; either
// way the value would not be what the file says, and a save would write the
// loss to disk, so the file is refused instead.
void checkTagForEntities(Builder& b)
{
    b.capturingTag = true;
    b.tag.clear();
    XML_DefaultCurrent(b.parser);
    b.capturingTag = false;
    for (size_t at = b.tag.find('&'); at != std::string::npos; at = b.tag.find('&', at + 1)) {
        const size_t end = b.tag.find(';', at);
        if (end == std::string::npos)
            break;
        const std::string name = b.tag.substr(at + 1, end - at - 1);
        if (name.empty() || name[0] == '#' || isPredefinedEntity(name))
            continue;
        if (b.entities.count(name)) {
            b.refuse("the attribute value uses the entity &" + name +
                     "; of the document type, and entities are not expanded");
        } else {
            b.refuse("the attribute value uses the entity &" + name +
                     "; which the file does not declare (an external document type is not read)");
        }
        return;
    }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Builder& b = builderOf(data);
    b.flushText();
    b.rootSeen = true;
    if (b.open.size() + 1 > b.maxDepth) {
        b.tooDeep = true;
        XML_StopParser(b.parser, XML_FALSE);
        return;
    }
    if (b.doctypeSeen || !b.entities.empty()) {
        checkTagForEntities(b);
        if (!b.refused.empty())
            return;
    }
    const size_t nameLength = std::strlen(name);
    char* storedName = b.document->allocateText(nameLength);
    std::memcpy(storedName, name, nameLength + 1);
    XmlNode* element = b.document->appendStored(b.current, XmlNode::Type::Element, storedName, nameLength, nameLength);
    size_t count = 0;
    while (attributes[count])
        count += 2;
    b.document->reserveAttributes(element, count / 2);
    for (size_t i = 0; i < count; i += 2) {
        const size_t attributeLength = std::strlen(attributes[i]);
        char* attributeName = b.document->allocateText(attributeLength);
        std::memcpy(attributeName, attributes[i], attributeLength + 1);
        size_t used = 0;
        char* value = b.store(attributes[i + 1], std::strlen(attributes[i + 1]), used);
        b.document->appendStoredAttribute(element, attributeName, attributeLength, value, used, used);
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
    b.addCharacters(text, static_cast<size_t>(length), b.inCData || b.isReference());
}

void XMLCALL onStartCData(void* data)
{
    Builder& b = builderOf(data);
    // Even an empty section is a text.
    b.textSeen = true;
    b.inCData = true;
}

void XMLCALL onEndCData(void* data)
{
    builderOf(data).inCData = false;
}

void XMLCALL onComment(void* data, const XML_Char* text)
{
    Builder& b = builderOf(data);
    if (b.inDoctype)
        return;  // part of the declaration's text
    b.noteProlog();
    b.flushText();
    b.document->append(b.current, XmlNode::Type::Comment, text);
}

void XMLCALL onProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text)
{
    Builder& b = builderOf(data);
    if (b.inDoctype)
        return;
    b.noteProlog();
    if (!b.rootSeen && std::strcmp(target, XmlEncoding::BYTES_MARK) == 0) {
        // The writer's mark: values hold bytes. Written again when needed.
        b.bytes = true;
        return;
    }
    b.flushText();
    // Kept as the tag's inside, to be written back as it was.
    std::string inside = std::string("?") + target;
    if (text && *text)
        inside += std::string(" ") + text;
    b.document->append(b.current, XmlNode::Type::Unknown, inside + "?");
}

void XMLCALL onDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int standalone)
{
    Builder& b = builderOf(data);
    b.noteProlog();
    XmlNode* declaration = b.document->append(b.current, XmlNode::Type::Declaration, "xml");
    if (version)
        b.document->appendAttribute(declaration, "version", version);
    if (encoding)
        b.document->appendAttribute(declaration, "encoding", encoding);
    if (standalone >= 0)
        b.document->appendAttribute(declaration, "standalone", standalone ? "yes" : "no");
}

void XMLCALL onDefault(void* data, const XML_Char* text, int length)
{
    Builder& b = builderOf(data);
    if (b.capturingTag) {
        b.tag.append(text, static_cast<size_t>(length));
        return;
    }
    // With this handler set, expat passes a reference to an entity here or
    // to onSkippedEntity instead of expanding it.
    if (b.rootSeen && length > 1 && text[0] == '&' && text[length - 1] == ';') {
        b.refuse("the text uses the entity " + std::string(text, static_cast<size_t>(length)) +
                 ", and entities are not expanded");
        return;
    }
    b.noteProlog();
}

void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int isParameter)
{
    Builder& b = builderOf(data);
    if (isParameter)
        return;  // only ever declares more
    const bool declared = b.entities.count(name) > 0;
    b.refuse(std::string("the text uses the entity &") + name + ";" +
             (declared ? " of the document type, and entities are not expanded"
                       : ", which the file does not declare"));
}

void XMLCALL onEntityDeclaration(void* data, const XML_Char* name, int isParameter, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    if (!isParameter)
        builderOf(data).entities.insert(name);
}

// The document type declaration's text in UTF-8, from its "<!" to its ">".
std::string rawText(const Builder& b, size_t from, size_t to)
{
    std::string out;
    if (to > b.inputSize || from >= to)
        return out;
    XmlEncoding::toXmlUtf8(b.input + from, to - from, b.kind, out);
    const size_t start = out.find('<');
    return start == std::string::npos ? std::string() : out.substr(start);
}

void XMLCALL onStartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Builder& b = builderOf(data);
    b.inDoctype = true;
    b.doctypeSeen = true;
    b.doctypeFrom = b.prologEnd;
}

void XMLCALL onEndDoctype(void* data)
{
    Builder& b = builderOf(data);
    b.inDoctype = false;
    const long at = static_cast<long>(XML_GetCurrentByteIndex(b.parser));
    if (at < 0)
        return;
    const size_t to = static_cast<size_t>(at) + static_cast<size_t>(XML_GetCurrentByteCount(b.parser));
    std::string doctype = rawText(b, b.doctypeFrom, to);
    // Written back as it is: it is markup, not a value.
    if (doctype.size() > 2 && doctype.compare(0, 9, "<!DOCTYPE") == 0 && doctype.back() == '>') {
        b.doctype = doctype.substr(1, doctype.size() - 2);
        b.doctypeTo = to;
        b.document->append(b.current, XmlNode::Type::Unknown, b.doctype);
    }
    b.prologEnd = to;
}

}  // namespace

// The encodings expat does not know itself.
struct XmlExpatEncodingHandler {
    static int XMLCALL handle(void* data, const XML_Char* name, XML_Encoding* info)
    {
        XmlExpatReader& reader = *static_cast<XmlExpatReader*>(data);
        if (!XmlEncoding::byteTable(name, info->map)) {
            reader.unknownEncoding_ = name;
            return XML_STATUS_ERROR;
        }
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }
};

XmlExpatReader::XmlExpatReader(XmlDocument& document, size_t maxDepth, bool utf8)
    : parser_(XML_ParserCreate(utf8 ? "UTF-8" : nullptr))
    , document_(document)
    , maxDepth_(maxDepth)
    , utf8_(utf8)
{
    if (parser_)
        XML_SetUnknownEncodingHandler(parser_, &XmlExpatEncodingHandler::handle, this);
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

XmlExpatReader::Result XmlExpatReader::read(size_t count)
{
    if (!buffer_)
        return Result::NotWellFormed;
    std::string declared;
    size_t markLength = 0;
    const XmlEncoding::Kind kind =
        utf8_ ? XmlEncoding::Kind::Utf8 : XmlEncoding::detect(buffer_, count, declared, markLength);
    size_t size = count;
    if (kind == XmlEncoding::Kind::Utf16LE || kind == XmlEncoding::Kind::Utf16BE) {
        for (size_t i = 0; i + 1 < size; i += 2)
            if (buffer_[i] == 0 && buffer_[i + 1] == 0)
                size = i;
    } else {
        size = strnlen(buffer_, count);
    }
    count_ = size;
    if (kind == XmlEncoding::Kind::Utf8 && markLength == 3)
        document_.setByteOrderMark(true);

    Builder builder;
    builder.document = &document_;
    builder.parser = parser_;
    builder.input = buffer_;
    builder.inputSize = size;
    builder.kind = kind;
    builder.current = document_.getNode();
    builder.maxDepth = maxDepth_;
    builder.bytes = utf8_;
    XML_SetUserData(parser_, &builder);
    XML_SetElementHandler(parser_, &onStart, &onEnd);
    XML_SetCharacterDataHandler(parser_, &onCharacters);
    XML_SetCdataSectionHandler(parser_, &onStartCData, &onEndCData);
    XML_SetCommentHandler(parser_, &onComment);
    XML_SetProcessingInstructionHandler(parser_, &onProcessingInstruction);
    XML_SetXmlDeclHandler(parser_, &onDeclaration);
    XML_SetDoctypeDeclHandler(parser_, &onStartDoctype, &onEndDoctype);
    XML_SetEntityDeclHandler(parser_, &onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser_, &onSkippedEntity);
    // A default handler keeps expat from expanding entities in texts.
    XML_SetDefaultHandler(parser_, &onDefault);
    const XML_Status status = XML_ParseBuffer(parser_, static_cast<int>(size), XML_TRUE);
    documentType_ = builder.doctype;
    documentTypeBegin_ = builder.doctypeFrom;
    documentTypeEnd_ = builder.doctypeTo;
    if (builder.tooDeep)
        return Result::TooDeep;
    if (!builder.refused.empty()) {
        error_ = builder.refused;
        errorLine_ = builder.refusedLine;
        return Result::Refused;
    }
    if (status != XML_STATUS_OK) {
        errorLine_ = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_));
        const XML_Error code = XML_GetErrorCode(parser_);
        if (code == XML_ERROR_UNKNOWN_ENCODING && !unknownEncoding_.empty()) {
            error_ = "the file's encoding \"" + unknownEncoding_ + "\" is not one the engine reads";
            return Result::Refused;
        }
        error_ = XML_ErrorString(code);
        return Result::NotWellFormed;
    }
    return Result::Read;
}
