// A non-recursive reading of XML text the way TinyXML parses it, counting
// only how deep its elements nest.
#include "base/io/XmlNestingScan.h"

#include <algorithm>
#include <cstring>

namespace {

// The length TinyXML gives a UTF-8 sequence by its first byte: it steps over
// that many bytes whatever they are, "<", quotes and zero bytes included.
int utf8Length(unsigned char c)
{
    if (c >= 0xc2 && c <= 0xdf)
        return 2;
    if (c >= 0xe0 && c <= 0xef)
        return 3;
    if (c >= 0xf0 && c <= 0xf4)
        return 4;
    return 1;
}

// TinyXML's letters: ASCII letters and every byte from 127 up.
bool isAlpha(unsigned char c)
{
    return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameChar(unsigned char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}

unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

size_t XmlNestingScan::measure(const char* text, size_t size, size_t limit)
{
    return measureShape(text, size, limit).depth;
}

XmlNestingScan::Shape XmlNestingScan::shape() const
{
    Shape shape;
    shape.depth = deepest_;
    shape.depthWork = depthWork_;
    shape.attributeWork = attributeWork_;
    shape.mostAttributes = mostAttributes_;
    shape.work = depthWork_;
    add(shape.work, attributeWork_);
    return shape;
}

XmlNestingScan::Shape XmlNestingScan::measureShape(const char* text, size_t size, size_t limit)
{
    XmlNestingScan first(text, size, limit, false);
    first.run();
    Shape shape = first.shape();
    if (first.encodingFromEntities_ && shape.depth <= limit) {
        XmlNestingScan second(text, size, limit, true);
        second.run();
        const Shape other = second.shape();
        shape.depth = std::max(shape.depth, other.depth);
        shape.work = std::max(shape.work, other.work);
        shape.depthWork = std::max(shape.depthWork, other.depthWork);
        shape.attributeWork = std::max(shape.attributeWork, other.attributeWork);
        shape.mostAttributes = std::max(shape.mostAttributes, other.mostAttributes);
    }
    return shape;
}

XmlNestingScan::XmlNestingScan(const char* text, size_t size, size_t limit, bool entityEncodingIsUtf8)
    : text_(text)
    , end_(text + size)
    , limit_(limit)
    , entityEncodingIsUtf8_(entityEncodingIsUtf8)
{
}

unsigned char XmlNestingScan::at(const char* p) const
{
    return p < end_ ? static_cast<unsigned char>(*p) : 0;
}

bool XmlNestingScan::startsWith(const char* p, const char* tag, bool ignoreCase) const
{
    for (; *tag; ++p, ++tag) {
        unsigned char c = at(p);
        unsigned char t = static_cast<unsigned char>(*tag);
        if (c == 0 || (ignoreCase ? lower(c) != lower(t) : c != t))
            return false;
    }
    return true;
}

bool XmlNestingScan::isWhiteSpace(const char* p) const
{
    unsigned char c = at(p);
    return c == ' ' || (c >= '\t' && c <= '\r');
}

const char* XmlNestingScan::skipWhiteSpace(const char* p) const
{
    if (!at(p))
        return nullptr;
    for (;;) {
        // In UTF-8 the parser also skips byte-order marks and the two
        // non-characters beside them.
        if (utf8_ && at(p) == 0xef &&
            ((at(p + 1) == 0xbb && at(p + 2) == 0xbf) || (at(p + 1) == 0xbf && (at(p + 2) == 0xbe || at(p + 2) == 0xbf)))) {
            p += 3;
        } else if (isWhiteSpace(p)) {
            ++p;
        } else {
            return p;
        }
    }
}

const char* XmlNestingScan::skipName(const char* p) const
{
    while (isNameChar(at(p)))
        ++p;
    return p;
}

const char* XmlNestingScan::nextChar(const char* p) const
{
    int length = utf8_ ? utf8Length(at(p)) : 1;
    if (length > 1)
        return p + length;
    if (at(p) != '&')
        return p + 1;
    if (at(p + 1) == '#' && at(p + 2)) {
        // A character reference runs to the next ";" however far, and is
        // good when the digits before it reach back to an "x" (hexadecimal)
        // or a "#" (decimal).
        const bool hex = at(p + 2) == 'x';
        if (hex && !at(p + 3))
            return nullptr;
        const char* semicolon = p + (hex ? 3 : 2);
        while (at(semicolon) && at(semicolon) != ';')
            ++semicolon;
        if (!at(semicolon))
            return nullptr;
        for (const char* q = semicolon - 1; at(q) != (hex ? 'x' : '#'); --q) {
            unsigned char c = at(q);
            bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!digit)
                return nullptr;
        }
        return semicolon + 1;
    }
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (startsWith(p, entity, false))
            return p + strlen(entity);
    return p + 1;
}

const char* XmlNestingScan::quoted(const char* p, char quote) const
{
    while (at(p) && at(p) != static_cast<unsigned char>(quote)) {
        p = nextChar(p);
        if (!p)
            return nullptr;
    }
    if (at(p))
        ++p;
    return at(p) ? p : nullptr;
}

const char* XmlNestingScan::attribute(const char* p, const char** value, const char** valueEnd) const
{
    p = skipWhiteSpace(p);
    if (!p || !at(p))
        return nullptr;
    if (!isAlpha(at(p)) && at(p) != '_')
        return nullptr;
    p = skipName(p);
    if (!at(p))
        return nullptr;
    p = skipWhiteSpace(p);
    if (!p || at(p) != '=')
        return nullptr;
    p = skipWhiteSpace(p + 1);
    if (!p || !at(p))
        return nullptr;
    const unsigned char quote = at(p);
    if (quote == '\'' || quote == '"') {
        *value = p + 1;
        p = quoted(p + 1, static_cast<char>(quote));
        *valueEnd = p ? p - 1 : nullptr;
        return p;
    }
    // Unquoted values run to white space, "/" or ">"; a quote in one stops
    // the parser.
    *value = p;
    while (at(p) && !isWhiteSpace(p) && at(p) != '/' && at(p) != '>') {
        if (at(p) == '\'' || at(p) == '"')
            return nullptr;
        ++p;
    }
    *valueEnd = p;
    return p;
}

XmlNestingScan::Kind XmlNestingScan::identify(const char* p) const
{
    if (startsWith(p, "<?xml", true))
        return Kind::Declaration;
    if (startsWith(p, "<!--", false))
        return Kind::Comment;
    if (startsWith(p, "<![CDATA[", false))
        return Kind::CData;
    if (startsWith(p, "<!", false))
        return Kind::Unknown;
    if (isAlpha(at(p + 1)) || at(p + 1) == '_')
        return Kind::Element;
    return Kind::Unknown;
}

const char* XmlNestingScan::declaration(const char* p, bool topLevel)
{
    // Only version, encoding and standalone are read as attributes (their
    // quoted values may hold ">"); anything else is stepped over to white
    // space or ">".
    p += 5;
    const char* encoding = nullptr;
    const char* encodingEnd = nullptr;
    bool closed = false;
    while (!closed && at(p)) {
        if (at(p) == '>') {
            ++p;
            closed = true;
            continue;
        }
        p = skipWhiteSpace(p);
        const char* value = nullptr;
        const char* valueEnd = nullptr;
        if (startsWith(p, "version", true) || startsWith(p, "standalone", true)) {
            p = attribute(p, &value, &valueEnd);
        } else if (startsWith(p, "encoding", true)) {
            p = attribute(p, &value, &valueEnd);
            encoding = value;
            encodingEnd = valueEnd;
        } else {
            while (at(p) && at(p) != '>' && !isWhiteSpace(p))
                ++p;
        }
        if (!p)
            return nullptr;
    }
    if (!closed)
        return nullptr;  // the parser stops at a declaration that does not end
    if (topLevel && !encodingKnown_) {
        // The first declaration picks the encoding: UTF-8 when it names none
        // or names UTF-8 (by prefix, as the parser compares), else legacy.
        encodingKnown_ = true;
        if (!encoding || encoding == encodingEnd) {
            utf8_ = true;
        } else if (std::find(encoding, encodingEnd, '&') != encodingEnd) {
            encodingFromEntities_ = true;
            utf8_ = entityEncodingIsUtf8_;
        } else {
            utf8_ = startsWith(encoding, "utf-8", true) || startsWith(encoding, "utf8", true);
        }
    }
    return p;
}

const char* XmlNestingScan::other(const char* p, Kind kind, bool topLevel)
{
    switch (kind) {
    case Kind::Declaration:
        return declaration(p, topLevel);
    case Kind::Comment:
        p += 4;
        while (at(p) && !startsWith(p, "-->", false))
            ++p;
        return at(p) ? p + 3 : p;
    case Kind::CData:
        p += 9;
        while (at(p) && !startsWith(p, "]]>", false))
            ++p;
        if (!at(p))
            return nullptr;
        p += 3;
        return at(p) ? p : nullptr;
    case Kind::Unknown:
    default:
        ++p;
        while (at(p) && at(p) != '>')
            ++p;
        return at(p) ? p + 1 : p;
    }
}

const char* XmlNestingScan::element(const char* p)
{
    // p is at the "<" of a start tag. Levels are counted instead of
    // recursed: each start tag read to its ">" opens one, each end tag
    // closes one, and the element is done when its own level closes.
    const size_t base = depth_;
    for (;;) {
        // A start tag: its name, then attributes up to "/>" or ">". Its
        // element lies a level below the open ones whether or not it holds
        // anything, as the strict reader counts it.
        addNode();
        deepest_ = std::max(deepest_, depth_ + 1);
        if (deepest_ > limit_)
            return nullptr;
        p = skipName(p + 1);
        bool opened = false;
        uint64_t attributes = 0;
        for (;;) {
            p = skipWhiteSpace(p);
            if (!p || !at(p))
                return nullptr;
            if (at(p) == '/') {
                if (at(p + 1) != '>')
                    return nullptr;
                p += 2;
                break;
            }
            if (at(p) == '>') {
                ++p;
                opened = true;
                break;
            }
            const char* value = nullptr;
            const char* valueEnd = nullptr;
            addAttribute(attributes++);
            p = attribute(p, &value, &valueEnd);
            if (!p || !at(p))
                return nullptr;
        }
        if (opened)
            ++depth_;
        // The content of the innermost open element, up to its next child
        // start tag or up to the end tag that closes the element started
        // at base.
        for (;;) {
            if (depth_ == base)
                return p;
            p = skipWhiteSpace(p);
            if (!p || !at(p))
                return nullptr;
            if (at(p) != '<') {
                // Text runs to the next "<", which must not end the file.
                addNode();
                while (at(p) && at(p) != '<') {
                    p = isWhiteSpace(p) ? p + 1 : nextChar(p);
                    if (!p)
                        return nullptr;
                }
                if (!at(p) || !at(p + 1))
                    return nullptr;
                continue;
            }
            if (at(p + 1) == '/') {
                // A name other than the open element's stops the parser, so
                // whatever follows one is never read.
                p = skipWhiteSpace(skipName(p + 2));
                if (!p || at(p) != '>')
                    return nullptr;
                ++p;
                --depth_;
                continue;
            }
            Kind kind = identify(p);
            if (kind == Kind::Element)
                break;
            addNode();
            p = other(p, kind, false);
            if (!p)
                return nullptr;
        }
    }
}

size_t XmlNestingScan::run()
{
    const char* p = text_;
    if (at(p) == 0xef && at(p + 1) == 0xbb && at(p + 2) == 0xbf) {
        utf8_ = true;
        encodingKnown_ = true;
    }
    p = skipWhiteSpace(p);
    while (p && at(p) == '<' && deepest_ <= limit_) {
        Kind kind = identify(p);
        p = kind == Kind::Element ? element(p) : other(p, kind, true);
        if (p)
            p = skipWhiteSpace(p);
    }
    return deepest_;
}
