// The lenient XML reader over TinyXML, behind its cost guard, and the
// conversion of what it builds into the strict reader's model.
#include "base/io/XmlTinyReader.h"

#include "base/io/XmlDocument.h"
#include "base/io/XmlEncoding.h"
#include "base/io/XmlNestingScan.h"

#include <expat.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char UTF8_MARK[] = "\xef\xbb\xbf";

bool isDigit(char c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The parser's reading of "&" in texts and quoted values, where it decodes
// references, made one that loses nothing: a reference to no XML character
// (none at all, zero, a control character, a surrogate, past U+10FFFF,
// past any integer) would become a raw zero byte or worse, and an "&" that
// starts no reference it knows is dropped or kept by turns. Both are
// written "&amp;" so they stay the text they are. References it cannot
// read at all are left for it to refuse.
bool keptAsText(const char* text, size_t size, size_t i)
{
    if (i + 1 < size && text[i + 1] == '#') {
        const bool hex = i + 2 < size && text[i + 2] == 'x';
        size_t j = i + (hex ? 3 : 2);
        unsigned long long code = 0;
        const size_t first = j;
        while (j < size && text[j] != ';') {
            if (!isDigit(text[j], hex))
                return false;
            const unsigned digit = text[j] <= '9' ? unsigned(text[j] - '0') : unsigned((text[j] | 0x20) - 'a' + 10);
            code = std::min<unsigned long long>(code * (hex ? 16 : 10) + digit, 0x110000);
            ++j;
        }
        if (j >= size)
            return false;
        return j == first || !XmlEncoding::isXmlChar(static_cast<unsigned long>(code));
    }
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (size - i >= std::strlen(entity) && std::memcmp(text + i, entity, std::strlen(entity)) == 0)
            return false;
    return true;
}

// Past the end of the construct at i that starts with open and ends with
// close (the text's end when it does not).
size_t skipPast(const char* text, size_t size, size_t i, const char* close)
{
    const char* end = static_cast<const char*>(memmem(text + i, size - i, close, std::strlen(close)));
    return end ? static_cast<size_t>(end - text) + std::strlen(close) : size;
}

std::string keepAmpersands(const char* text, size_t size)
{
    std::string out;
    out.reserve(size + 16);
    enum { Content, Tag, Quoted } state = Content;
    char quote = 0;
    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        if (state == Content && c == '<') {
            size_t stop = 0;
            if (size - i >= 4 && std::memcmp(text + i, "<!--", 4) == 0)
                stop = skipPast(text, size, i + 4, "-->");
            else if (size - i >= 9 && std::memcmp(text + i, "<![CDATA[", 9) == 0)
                stop = skipPast(text, size, i + 9, "]]>");
            else if (i + 1 < size && (text[i + 1] == '!' || text[i + 1] == '?' || text[i + 1] == '/'))
                stop = skipPast(text, size, i + 1, ">");
            if (stop) {
                out.append(text + i, stop - i);
                i = stop;
                continue;
            }
            state = Tag;
        } else if (state == Tag && (c == '"' || c == '\'')) {
            state = Quoted;
            quote = c;
        } else if (state == Tag && c == '>') {
            state = Content;
        } else if (state == Quoted && c == quote) {
            state = Tag;
        } else if (state != Tag && c == '&' && keptAsText(text, size, i)) {
            out += "&amp;";
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

bool isProcessingInstruction(const std::string& inside)
{
    // "?target data?"
    if (inside.size() < 3 || inside[0] != '?' || inside.back() != '?')
        return false;
    const std::string body = inside.substr(1, inside.size() - 2);
    const size_t space = body.find_first_of(" \t\r\n");
    const std::string target = body.substr(0, space);
    if (!XmlEncoding::isXmlName(target) || target.find(':') != std::string::npos)
        return false;
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return false;
    return body.find("?>") == std::string::npos;
}

// A document type declaration expat reads as one (declaring nothing that a
// text would need).
bool isDocumentType(const std::string& inside)
{
    if (inside.compare(0, 8, "!DOCTYPE") != 0)
        return false;
    const std::string probe = "<" + inside + "><r/>";
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return false;
    const bool good = XML_Parse(parser, probe.data(), static_cast<int>(probe.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return good;
}

struct Converter {
    XmlDocument& to;
    bool bytes;
    std::string documentType;
    std::string error;
    size_t dropped = 0;

    bool value(const std::string& from, std::string& out, const char* what)
    {
        if (from.find('\0') != std::string::npos) {
            error = std::string(what) + " holds a zero byte, which XML has no character for";
            return false;
        }
        out = from;
        if (bytes)
            out.resize(XmlEncoding::decodeBytes(&out[0], out.data(), out.size()));
        return true;
    }

    bool name(const std::string& name, const char* what)
    {
        if (XmlEncoding::isXmlName(name))
            return true;
        error = std::string("the ") + what + " name \"" + name + "\" is not an XML name";
        return false;
    }

    // The children of source, converted, below target.
    bool children(const TiXmlNode* source, XmlNode* target, bool top,
                  std::vector<std::pair<const TiXmlNode*, XmlNode*>>& pending)
    {
        bool rootSeen = false;
        std::string text;
        bool inText = false;
        auto flush = [&]() {
            if (inText)
                to.append(target, XmlNode::Type::Text, text);
            text.clear();
            inText = false;
        };
        bool first = true;
        for (const TiXmlNode* child = source->FirstChild(); child; child = child->NextSibling()) {
            const bool wasFirst = first;
            first = false;
            if (child->Type() == TiXmlNode::TINYXML_TEXT) {
                if (top)
                    continue;  // XML has no text outside the root
                std::string piece;
                if (!value(child->ValueStr(), piece, "a text"))
                    return false;
                text += piece;
                inText = true;
                continue;
            }
            // A node left out joins the texts beside it; one kept ends them.
            switch (child->Type()) {
            case TiXmlNode::TINYXML_ELEMENT: {
                if (top && rootSeen) {
                    ++dropped;
                    break;
                }
                flush();
                if (top && !documentType.empty())
                    to.append(target, XmlNode::Type::Unknown, documentType);
                rootSeen = true;
                if (!name(child->ValueStr(), "element"))
                    return false;
                XmlNode* copy = to.append(target, XmlNode::Type::Element, child->ValueStr());
                std::unordered_set<std::string> seen;
                for (const TiXmlAttribute* a = child->ToElement()->FirstAttribute(); a; a = a->Next()) {
                    if (!name(a->NameTStr(), "attribute"))
                        return false;
                    if (!seen.insert(a->NameTStr()).second)
                        continue;  // the first of the same name counts
                    std::string v;
                    if (!value(a->ValueStr(), v, "an attribute value"))
                        return false;
                    to.appendAttribute(copy, a->NameTStr(), v);
                }
                pending.emplace_back(child, copy);
                break;
            }
            case TiXmlNode::TINYXML_COMMENT:
                flush();
                to.append(target, XmlNode::Type::Comment, child->ValueStr());
                break;
            case TiXmlNode::TINYXML_DECLARATION: {
                // Only at the very start does XML have one.
                if (!top || !wasFirst)
                    break;
                flush();
                const TiXmlDeclaration* d = child->ToDeclaration();
                XmlNode* copy = to.append(target, XmlNode::Type::Declaration, "xml");
                to.appendAttribute(copy, "version", "1.0");
                if (*d->Encoding())
                    to.appendAttribute(copy, "encoding", "UTF-8");
                const std::string standalone = d->Standalone();
                if (standalone == "yes" || standalone == "no")
                    to.appendAttribute(copy, "standalone", standalone);
                break;
            }
            default: {
                const std::string& inside = child->ValueStr();
                if (inside == std::string("?") + XmlEncoding::BYTES_MARK + "?")
                    break;
                if (isProcessingInstruction(inside) ||
                    (top && !rootSeen && documentType.empty() && isDocumentType(inside))) {
                    flush();
                    to.append(target, XmlNode::Type::Unknown, inside);
                }
                break;
            }
            }
        }
        flush();
        if (top && !rootSeen) {
            error = "the file holds no root element";
            return false;
        }
        return true;
    }

    bool convert(const TiXmlDocument& from)
    {
        for (const TiXmlNode* child = from.FirstChild(); child && !child->ToElement(); child = child->NextSibling())
            if (child->Type() == TiXmlNode::TINYXML_UNKNOWN &&
                child->ValueStr() == std::string("?") + XmlEncoding::BYTES_MARK + "?")
                bytes = true;
        std::vector<std::pair<const TiXmlNode*, XmlNode*>> pending;
        if (!children(&from, to.getNode(), true, pending))
            return false;
        // Depth first without recursion; each element's children in order.
        while (!pending.empty()) {
            const std::pair<const TiXmlNode*, XmlNode*> next = pending.back();
            pending.pop_back();
            std::vector<std::pair<const TiXmlNode*, XmlNode*>> below;
            if (!children(next.first, next.second, false, below))
                return false;
            pending.insert(pending.end(), below.rbegin(), below.rend());
        }
        return true;
    }
};

// The attributes a kept document type gives by default: the strict reader
// has them from expat, so the lenient reading must have them too, or a
// saved file would read back with more. expat reads the declaration
// before a skeleton of the tree (each element with the names of its own
// attributes), and the ones it adds are added to the same elements.
struct DefaultAttributes {
    std::vector<XmlNode*> elements;
    size_t next = 0;
    XmlDocument* document = nullptr;
    XML_Parser parser = nullptr;

    static void XMLCALL start(void* data, const XML_Char*, const XML_Char** attributes)
    {
        DefaultAttributes& d = *static_cast<DefaultAttributes*>(data);
        if (d.next >= d.elements.size())
            return;
        XmlNode* element = d.elements[d.next++];
        const int specified = XML_GetSpecifiedAttributeCount(d.parser);
        for (int i = specified; attributes[i]; i += 2)
            d.document->appendAttribute(element, attributes[i], attributes[i + 1]);
    }
    static void XMLCALL end(void*, const XML_Char*) {}
};

void addDefaultAttributes(XmlDocument& document, const std::string& documentType)
{
    if (documentType.find("ATTLIST") == std::string::npos)
        return;
    DefaultAttributes d;
    d.document = &document;
    std::string skeleton = "<" + documentType + ">";
    // Pre-order, as expat reports the start tags.
    struct Open {
        XmlNode* element;
        XmlNode* child;
    };
    std::vector<Open> open;
    XmlNode* root = document.getRootElement();
    if (!root)
        return;
    auto startTag = [&](XmlNode* e) {
        d.elements.push_back(e);
        skeleton += "<" + std::string(e->getValue());
        for (const XmlNode::Attribute& a : e->getAttributes())
            skeleton += " " + std::string(a.name()) + "=\"\"";
        skeleton += ">";
        open.push_back(Open{e, e->firstChildElement()});
    };
    startTag(root);
    while (!open.empty()) {
        XmlNode* child = open.back().child;
        if (!child) {
            skeleton += "</" + std::string(open.back().element->getValue()) + ">";
            open.pop_back();
            continue;
        }
        open.back().child = child->nextSiblingElement();
        startTag(child);
    }
    d.parser = XML_ParserCreate("UTF-8");
    if (!d.parser)
        return;
    XML_SetUserData(d.parser, &d);
    XML_SetElementHandler(d.parser, &DefaultAttributes::start, &DefaultAttributes::end);
    XML_Parse(d.parser, skeleton.data(), static_cast<int>(skeleton.size()), XML_TRUE);
    XML_ParserFree(d.parser);
}

}  // namespace

bool XmlTinyReader::read(const char* text, size_t size, bool bytes, const std::string& documentType, size_t maxDepth,
                         const std::string& fileName, XmlDocument& document, std::string& error)
{
    // The parser reads the text as UTF-8 by the mark; a few zero bytes past
    // the end keep its entity compares inside the buffer.
    std::string prepared = UTF8_MARK + keepAmpersands(text, size);
    const size_t length = prepared.size();
    prepared.append(8, '\0');

    const XmlNestingScan::Shape shape = XmlNestingScan::measureShape(prepared.data(), length, maxDepth);
    if (shape.depth > maxDepth) {
        error = fileName + ": elements nested deeper than " + std::to_string(maxDepth) + " levels, the file is not read";
        return false;
    }
    if (shape.work > MAX_PARSE_WORK) {
        const std::string reason =
            shape.attributeWork >= shape.depthWork
                ? "an element holds " + std::to_string(shape.mostAttributes) +
                      " attributes, each compared with all before it"
                : "its nodes lie up to " + std::to_string(shape.depth) + " levels deep, and each walks to the top";
        error = fileName + ": the file is not well-formed XML, and reading it as it stands would take too long (" +
                reason + "), the file is not read";
        return false;
    }
    TiXmlDocument parsed;
    parsed.Parse(prepared.data(), nullptr, TIXML_DEFAULT_ENCODING);
    Converter converter{document, bytes, documentType, std::string()};
    const bool converted = converter.convert(parsed);
    if (parsed.Error()) {
        // What it built is kept (keys are still looked up in it), but the
        // file did not load. TinyXML already counts this row from 1.
        error = fileName + "(" + std::to_string(parsed.ErrorRow()) + "): " + parsed.ErrorDesc();
        return false;
    }
    if (!converted) {
        error = fileName + ": " + converter.error + ", the file is not read";
        return false;
    }
    if (!documentType.empty())
        addDefaultAttributes(document, documentType);
    return true;
}
