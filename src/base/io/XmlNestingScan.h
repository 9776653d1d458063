// How deep TinyXML would recurse on a text, and how much work its parse
// would take, found without recursion: the text is read with TinyXML's own
// rules (its encodings, entities, quoting and error stops), so no construct
// can hide a level from the count.
#pragma once

#include <cstddef>
#include <cstdint>

class XmlNestingScan {
public:
    // The deepest nesting of elements TinyXML opens while parsing the text
    // (size bytes, read as the parser reads them, zero bytes included where
    // the parser steps over them), counted up to just past limit. Where the
    // encoding the parser picks cannot be told without decoding entities,
    // the deeper of both readings counts.
    static size_t measure(const char* text, size_t size, size_t limit);

    // Levels and attributes that cost the parser no more than reading
    // their bytes: a node's walk to the top through this many levels, an
    // attribute's compares with this many others on its element.
    static constexpr uint64_t FREE_DEPTH = 32;
    static constexpr uint64_t FREE_ATTRIBUTES = 32;

    struct Shape {
        size_t depth = 0;
        // The steps the parser takes that grow faster than the text: each
        // node it builds looks its document up by walking from its parent
        // to the top (its depth; the walk past FREE_DEPTH levels counts),
        // and each attribute is compared with those already on its element
        // (the compares past FREE_ATTRIBUTES count). Saturates instead of
        // wrapping.
        uint64_t work = 0;
        // The two parts of work, and the most attributes on one element.
        uint64_t depthWork = 0;
        uint64_t attributeWork = 0;
        uint64_t mostAttributes = 0;
    };
    // The depth as measure gives it, and the work of the reading that goes
    // deepest (both readings' most work where the encoding is in doubt).
    static Shape measureShape(const char* text, size_t size, size_t limit);

private:
    enum class Kind { Declaration, Comment, CData, Unknown, Element };

    XmlNestingScan(const char* text, size_t size, size_t limit, bool entityEncodingIsUtf8);

    // The byte at p; zero past the end, as the parser's padding reads.
    unsigned char at(const char* p) const;
    bool startsWith(const char* p, const char* tag, bool ignoreCase) const;
    bool isWhiteSpace(const char* p) const;
    // Null where the parser's white-space skip returns null (at a zero byte).
    const char* skipWhiteSpace(const char* p) const;
    const char* skipName(const char* p) const;
    // Past one character of text or of an attribute value (a UTF-8 sequence,
    // an entity or a byte); null where the parser stops with an error.
    const char* nextChar(const char* p) const;
    // Past the quoted text up to and including the closing quote.
    const char* quoted(const char* p, char quote) const;
    const char* attribute(const char* p, const char** value, const char** valueEnd) const;
    Kind identify(const char* p) const;
    const char* declaration(const char* p, bool topLevel);
    const char* other(const char* p, Kind kind, bool topLevel);
    const char* element(const char* p);
    size_t run();
    // One node built below depth_ open elements.
    void addNode()
    {
        if (depth_ + 1 > FREE_DEPTH)
            add(depthWork_, depth_ + 1 - FREE_DEPTH);
    }
    // The attribute-th attribute (from 0) of an element.
    void addAttribute(uint64_t attribute)
    {
        if (attribute > FREE_ATTRIBUTES)
            add(attributeWork_, attribute - FREE_ATTRIBUTES);
        if (attribute + 1 > mostAttributes_)
            mostAttributes_ = attribute + 1;
    }
    static void add(uint64_t& to, uint64_t steps) { to = steps > UINT64_MAX - to ? UINT64_MAX : to + steps; }
    Shape shape() const;

    const char* text_;
    const char* end_;
    size_t limit_;
    // How an encoding name written with entities is taken.
    bool entityEncodingIsUtf8_;
    bool utf8_ = false;
    bool encodingKnown_ = false;
    bool encodingFromEntities_ = false;
    size_t depth_ = 0;
    size_t deepest_ = 0;
    uint64_t depthWork_ = 0;
    uint64_t attributeWork_ = 0;
    uint64_t mostAttributes_ = 0;
};
