// RapidCheck generators of XML documents as other tools write them: any of
// the encodings XML readers must or commonly do read (UTF-8 with or without
// a byte-order mark or declaration, UTF-16 LE and BE with a byte-order
// mark, ISO-8859-1 and windows-1252 by declaration), a document type
// declaration with or without an internal subset, comments, processing
// instructions, CDATA sections, and every character XML allows, written as
// itself where the encoding has it or as a character reference.
//
// A document is generated as a tree of code points and rendered to bytes;
// the tree is only for rendering: tests judge what a reader gives against
// what bare expat gives for the same bytes.
#pragma once

#include <rapidcheck.h>

#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XmlGen {

// The order matters: showValue uses the enumerator's value as an index into its table of names.
// Utf8 and Utf8Mark are written without an XML declaration; the other five name their encoding in
// one.
enum class Encoding { Utf8, Utf8Declared, Utf8Mark, Utf16LE, Utf16BE, Latin1, Windows1252 };

// How much renderCharacters writes between prolog and root: nothing, a bare root name, a root name
// with an external identifier, or a root name with an internal subset.
enum class DocumentType { None, Name, System, Subset };

// windows-1252's characters for bytes 0x80 to 0x9F (0 where it has none;
// readers map those bytes to the C1 character of the same value).
inline uint32_t windows1252High(int byte)
{
    // The index is byte - 0x80, so callers must keep byte within 0x80 to 0x9F; byteOf does so by
    // its loop bounds and xmlChar by testing byte < 0xA0 on values drawn from 0x80 up.
    static const uint32_t table[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    return table[byte - 0x80];
}

// The byte an 8-bit encoding writes the character as, or -1.
inline int byteOf(Encoding encoding, uint32_t code)
{
    if (code < 0x80)
        return static_cast<int>(code);
    if (encoding == Encoding::Latin1)
        return code <= 0xFF ? static_cast<int>(code) : -1;
    if (encoding == Encoding::Windows1252) {
        if (code >= 0xA0 && code <= 0xFF)
            return static_cast<int>(code);
        // Searches the table backwards: 0x20AC gives 0x80. A C1 code is accepted only where the
        // table has a hole, so 0x81 gives 0x81, but 0x80 gives -1 because that byte already stands
        // for 0x20AC.
        for (int byte = 0x80; byte < 0xA0; ++byte)
            if (windows1252High(byte) == code || (windows1252High(byte) == 0 && code == uint32_t(byte)))
                return byte;
        return -1;
    }
    // The Unicode encodings end here for everything above ASCII, so -1 does not mean they lack the
    // character; canWrite tests eightBit first for that reason.
    return -1;
}

inline bool eightBit(Encoding encoding)
{
    return encoding == Encoding::Latin1 || encoding == Encoding::Windows1252;
}

inline bool canWrite(Encoding encoding, uint32_t code)
{
    return !eightBit(encoding) || byteOf(encoding, code) >= 0;
}

// Takes code points up to 0x10FFFF and does not check for surrogates; xmlChar leaves those out.
// For example 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
inline void appendUtf8(std::string& out, uint32_t code)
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

// One character of content and whether it is written as a reference.
struct Char {
    uint32_t code;
    // False is no promise of a literal character: appendCharacters still writes a reference when
    // the character equals the quote around an attribute value.
    bool reference;
};

// Element holds Nodes and Node points back to an Element, so one of them has to be declared ahead.
// The pointer in Node is what lets the two types contain each other.
struct Node;

struct Element {
    std::u32string name;
    // Names must be unique within an element, or the document is not well-formed; element() drops
    // repeats as it draws them.
    std::vector<std::pair<std::u32string, std::vector<Char>>> attributes;
    std::vector<Node> content;
};

struct Node {
    // Decides which of the fields below are used; the others stay empty. The aggregate
    // initialisers further down rely on this field order: kind, text, raw, target, child.
    enum Kind { Text, CData, Comment, Instruction, Child } kind;
    std::vector<Char> text;       // Text
    std::u32string raw;           // CData, Comment, Instruction data
    std::u32string target;        // Instruction
    // Set for Child nodes only; renderNode dereferences it without a check.
    std::shared_ptr<Element> child;
};

// Rendered in the order declaration, prolog, document type, root, epilog, so the prolog's comments
// and instructions come before the document type, not after it.
struct Document {
    Encoding encoding = Encoding::Utf8;
    DocumentType documentType = DocumentType::None;
    std::vector<Node> prolog;  // comments and instructions before the root
    Element root;
    std::vector<Node> epilog;
};

// Characters XML allows, from the kinds a file holds: ASCII, white space,
// markup characters, and above ASCII mostly those the encoding has (the
// upper half of an 8-bit one), the rest of the basic plane and characters
// beyond it (the private-use block the engine marks bytes with included).
inline rc::Gen<uint32_t> xmlChar(Encoding encoding)
{
    // The Unicode encodings borrow Latin-1 here, which leaves the values 0x80 to 0xFF unchanged as
    // code points.
    const Encoding upper = eightBit(encoding) ? encoding : Encoding::Latin1;
    // The weights add up to 31. Upper bounds are exclusive, so the ranges step over the surrogates
    // 0xD800 to 0xDFFF and over 0xFFFE and 0xFFFF, none of which XML allows.
    return rc::gen::weightedOneOf<uint32_t>({
        {8, rc::gen::inRange<uint32_t>(0x20, 0x7F)},
        {5, rc::gen::element<uint32_t>(' ', '\t', '\n', '\r')},
        {3, rc::gen::element<uint32_t>('&', '<', '>', '"', '\'', ']')},
        {8, rc::gen::map(rc::gen::inRange(0x80, 0x100),
                         [upper](int byte) {
                             const uint32_t code = upper == Encoding::Windows1252 && byte < 0xA0
                                                       ? windows1252High(byte)
                                                       : uint32_t(byte);
                             // A hole in the windows-1252 table falls back to the byte's own
                             // value, so 0x81 stays U+0081 and the zero marker, which XML forbids
                             // as a character, never gets out.
                             return code ? code : uint32_t(byte);
                         })},
        {2, rc::gen::inRange<uint32_t>(0x100, 0x800)},
        {2, rc::gen::inRange<uint32_t>(0x800, 0xD800)},
        {1, rc::gen::inRange<uint32_t>(0xE000, 0xFFFE)},
        {1, rc::gen::inRange<uint32_t>(0x10000, 0x110000)},
        {1, rc::gen::inRange<uint32_t>(0x10FF00, 0x110000)},
    });
}

// Characters an encoding can write as themselves (names, comments, CDATA
// sections and instructions have no references).
inline rc::Gen<uint32_t> literalChar(Encoding encoding)
{
    // suchThat draws again on a refusal. For an 8-bit encoding the first four kinds, 24 of the 31
    // weights, always pass, so retries stay short; for the others nothing is refused.
    return rc::gen::suchThat(xmlChar(encoding), [encoding](uint32_t c) { return canWrite(encoding, c); });
}

inline rc::Gen<Char> character(Encoding encoding)
{
    return rc::gen::mapcat(xmlChar(encoding), [encoding](uint32_t code) {
        // Markup characters and characters the encoding lacks must be
        // references; others may be either.
        const bool must = code == '&' || code == '<' || code == '>' || !canWrite(encoding, code);
        // With '>' always a reference, the sequence ]]> cannot appear bare in text, not even where
        // two neighbouring text nodes meet.
        if (must)
            return rc::gen::just(Char{code, true});
        // Zero out of 0 to 2 makes a reference. The choice matters for a carriage return: a reader
        // turns a literal one into a line feed but keeps a referenced one.
        return rc::gen::map(rc::gen::inRange(0, 3), [code](int r) { return Char{code, r == 0}; });
    });
}

inline rc::Gen<std::vector<Char>> text(Encoding encoding, int most)
{
    // The length is drawn first and then exactly that many characters; most is inclusive, and 0
    // gives an empty run.
    return rc::gen::mapcat(rc::gen::inRange(0, most + 1), [encoding](int n) {
        return rc::gen::container<std::vector<Char>>(static_cast<size_t>(n), character(encoding));
    });
}

// A literal run without the sequence that would end its construct.
inline rc::Gen<std::u32string> literal(Encoding encoding, int most, std::u32string forbidden, bool noFinalDash)
{
    return rc::gen::map(rc::gen::mapcat(rc::gen::inRange(0, most + 1),
                                        [encoding](int n) {
                                            return rc::gen::container<std::u32string>(static_cast<size_t>(n),
                                                                                      literalChar(encoding));
                                        }),
                        [forbidden, noFinalDash](std::u32string s) {
                            // Breaks each match by overwriting its first character, then searches
                            // from the start again, so overlaps are caught: "---" without "--"
                            // becomes "x--", then "xx-". The loop ends because x occurs in none of
                            // the sequences passed in; a new one must not contain x or be empty.
                            for (size_t at = s.find(forbidden); at != std::u32string::npos; at = s.find(forbidden))
                                s[at] = U'x';
                            // A comment ending in a dash would close as "--->", which XML forbids;
                            // "xx-" becomes "xxx".
                            if (noFinalDash && !s.empty() && s.back() == U'-')
                                s.back() = U'x';
                            return s;
                        });
}

inline rc::Gen<std::u32string> name(Encoding encoding)
{
    // Letters expat takes in names, from every encoding's reach and beyond.
    std::vector<uint32_t> starts = {'a', 'b', 'k', 'Z', '_', 0xE9, 0xDF, 0xC0};
    // Names cannot use references, so letters outside the 8-bit encodings are added only for the
    // Unicode ones. The three accented letters above have the same byte in Latin-1 and
    // windows-1252.
    if (!eightBit(encoding)) {
        starts.push_back(0x3B1);
        starts.push_back(0x4E2D);
        starts.push_back(0x0416);
    }
    std::vector<uint32_t> more = starts;
    // Digits, hyphen, full stop and U+00B7 may continue a name but not begin one, so they go only
    // into the second list.
    for (uint32_t c : {uint32_t('0'), uint32_t('9'), uint32_t('-'), uint32_t('.'), uint32_t(0xB7)})
        more.push_back(c);
    return rc::gen::apply(
        [](uint32_t first, std::u32string rest) { return std::u32string(1, first) + rest; },
        rc::gen::elementOf(starts),
        rc::gen::mapcat(rc::gen::inRange(0, 6), [more](int n) {
            return rc::gen::container<std::u32string>(static_cast<size_t>(n), rc::gen::elementOf(more));
        }));
}

inline rc::Gen<Node> misc(Encoding encoding)
{
    return rc::gen::mapcat(rc::gen::inRange(0, 2), [encoding](int kind) {
        if (kind == 0)
            return rc::gen::map(literal(encoding, 12, U"--", true), [](std::u32string s) {
                Node n{Node::Comment, {}, s, {}, nullptr};
                return n;
            });
        return rc::gen::apply(
            [](std::u32string target, std::u32string data) {
                // The fixed prefix keeps the target from ever being "xml", which is reserved. The
                // rest is drawn as a Latin-1 name, which every encoding here can write.
                Node n{Node::Instruction, {}, data, U"pi" + target, nullptr};
                return n;
            },
            rc::gen::map(name(Encoding::Latin1), [](std::u32string s) { return s; }),
            literal(encoding, 12, U"?>", false));
    });
}

// Declared ahead because content() and element() call each other.
inline std::shared_ptr<Element> element(Encoding encoding, int depth, int budget);

inline rc::Gen<Node> content(Encoding encoding, int depth, int budget)
{
    // Both limits end the recursion: each nested element lowers depth by one and halves the budget
    // it is given.
    const bool children = depth > 0 && budget > 1;
    // A weight of zero switches child elements off once a limit is reached, leaving text, CDATA,
    // comments and instructions.
    return rc::gen::mapcat(rc::gen::weightedElement<int>({{4, 0}, {1, 1}, {1, 2}, {children ? 4u : 0u, 3}}),
                           [encoding, depth, budget](int kind) -> rc::Gen<Node> {
                               switch (kind) {
                               case 0:
                                   return rc::gen::map(text(encoding, 24), [](std::vector<Char> t) {
                                       return Node{Node::Text, t, {}, {}, nullptr};
                                   });
                               case 1:
                                   return rc::gen::map(literal(encoding, 10, U"]]>", false), [](std::u32string s) {
                                       return Node{Node::CData, {}, s, {}, nullptr};
                                   });
                               case 2: return misc(encoding);
                               default:
                                   // element() draws with the * operator, which works only while
                                   // RapidCheck is running a generator or property; exec provides
                                   // that setting.
                                   return rc::gen::exec([encoding, depth, budget] {
                                       return Node{Node::Child, {}, {}, {}, element(encoding, depth - 1, budget / 2)};
                                   });
                               }
                           });
}

// Call it only from inside rc::gen::exec or a property, since it draws directly. The budget is
// shared among the children: 8 over 4 children gives each 2, a nested element then gets 1, and its
// own content can nest no further.
inline std::shared_ptr<Element> element(Encoding encoding, int depth, int budget)
{
    auto e = std::make_shared<Element>();
    e->name = *name(encoding);
    const int attributes = *rc::gen::inRange(0, 5);
    for (int i = 0; i < attributes; ++i) {
        std::u32string n = *name(encoding);
        bool taken = false;
        for (const auto& a : e->attributes)
            taken = taken || a.first == n;
        // A repeated name is skipped, not redrawn, so an element may end up with fewer attributes
        // than the number drawn.
        if (!taken)
            e->attributes.emplace_back(n, *text(encoding, 12));
    }
    // At least one child stays possible even with a budget of 0, but content() then makes it
    // something other than an element. The leading text below comes on top of this count.
    const int children = *rc::gen::inRange(0, std::max(1, std::min(budget, 8)) + 1);
    // Most values a key reads are an element's first text.
    if (children > 0 && *rc::gen::inRange(0, 2) == 0)
        e->content.push_back(Node{Node::Text, *text(encoding, 16), {}, {}, nullptr});
    for (int i = 0; i < children; ++i)
        e->content.push_back(*content(encoding, depth, budget / std::max(1, children)));
    return e;
}

inline rc::Gen<Document> document()
{
    return rc::gen::exec([] {
        Document d;
        // Drawn first because every later draw depends on which characters this encoding can
        // write.
        d.encoding = *rc::gen::element(Encoding::Utf8, Encoding::Utf8Declared, Encoding::Utf8Mark, Encoding::Utf16LE,
                                       Encoding::Utf16BE, Encoding::Latin1, Encoding::Windows1252);
        d.documentType = *rc::gen::element(DocumentType::None, DocumentType::Name, DocumentType::System,
                                           DocumentType::Subset);
        const int size = *rc::gen::inRange(1, 80);
        // The count is drawn once, in the loop's initialiser, and then counted down; this gives 0
        // to 2 nodes.
        for (int i = *rc::gen::inRange(0, 3); i > 0; --i)
            d.prolog.push_back(*misc(d.encoding));
        d.root = *element(d.encoding, 4, size);
        // Lists are what configuration files are mostly made of.
        for (int i = *rc::gen::inRange(0, 24); i > 0; --i)
            d.root.content.push_back(*content(d.encoding, 2, 8));
        for (int i = *rc::gen::inRange(0, 2); i > 0; --i)
            d.epilog.push_back(*misc(d.encoding));
        return d;
    });
}

// ---- Rendering ----

inline void appendReference(std::u32string& out, uint32_t code, bool hex)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string number;
    // Digits come out lowest first and are inserted at the front: 233 gives 9, then E, so &#xE9;
    // in hex, or &#233; in decimal. The test for an empty number makes 0 come out as one digit.
    for (uint32_t v = code; v || number.empty(); v /= (hex ? 16 : 10))
        number.insert(number.begin(), digits[v % (hex ? 16 : 10)]);
    out += hex ? U"&#x" : U"&#";
    for (char c : number)
        out += static_cast<char32_t>(c);
    out += U';';
}

inline void appendCharacters(std::u32string& out, const std::vector<Char>& chars, char32_t quote)
{
    for (size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        // Text passes quote 0, which matches no generated character; in attribute values the
        // delimiter itself must not appear bare.
        if (c.reference || c.code == static_cast<uint32_t>(quote)) {
            // The form follows from position and code, not from a random draw, so the same
            // document always renders to the same bytes. '&' is &#x26; at index 0 (38 + 0 is even)
            // and &amp; at index 1.
            if (c.code == '&' && (i & 1))
                out += U"&amp;";
            else if (c.code == '<' && (i & 1))
                out += U"&lt;";
            else if (c.code == '>' && (i & 1))
                out += U"&gt;";
            else if (c.code == '"' && quote == U'"')
                out += U"&quot;";
            else
                appendReference(out, c.code, (c.code + i) % 2 == 0);
        } else {
            out += static_cast<char32_t>(c.code);
        }
    }
}

inline void renderNode(std::u32string& out, const Node& n);

inline void renderElement(std::u32string& out, const Element& e)
{
    out += U'<';
    out += e.name;
    for (size_t i = 0; i < e.attributes.size(); ++i) {
        // Alternates the two quote characters XML allows, double for even positions and single for
        // odd; the third attribute also starts on a new line.
        const char32_t quote = i % 2 ? U'\'' : U'"';
        out += i % 3 == 2 ? U"\n  " : U" ";
        out += e.attributes[i].first;
        out += U'=';
        out += quote;
        appendCharacters(out, e.attributes[i].second, quote);
        out += quote;
    }
    // Tests for nodes, not characters: an element holding just one empty text node still gets
    // separate start and end tags.
    if (e.content.empty()) {
        out += U"/>";
        return;
    }
    out += U'>';
    for (const Node& n : e.content)
        renderNode(out, n);
    out += U"</";
    out += e.name;
    out += U'>';
}

inline void renderNode(std::u32string& out, const Node& n)
{
    switch (n.kind) {
    case Node::Text: appendCharacters(out, n.text, 0); break;
    // Neither this nor the next two cases escapes raw; they rely on literal() having removed the
    // sequence that would end the construct early.
    case Node::CData: out += U"<![CDATA[" + n.raw + U"]]>"; break;
    case Node::Comment: out += U"<!--" + n.raw + U"-->"; break;
    case Node::Instruction: out += U"<?" + n.target + (n.raw.empty() ? U"" : U" " + n.raw) + U"?>"; break;
    case Node::Child: renderElement(out, *n.child); break;
    }
}

inline const char* declaredName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8Declared: return "UTF-8";
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: return "UTF-16";
    case Encoding::Latin1: return "ISO-8859-1";
    case Encoding::Windows1252: return "windows-1252";
    // Null means that no declaration is written. Both UTF-16 forms share one name because the
    // byte-order mark tells them apart.
    default: return nullptr;
    }
}

inline std::u32string ascii(const std::string& s)
{
    // Widens char by char, so it is only for 7-bit text; where char is signed, a higher byte would
    // turn into a huge code point.
    return std::u32string(s.begin(), s.end());
}

// The document as characters, before encoding.
inline std::u32string renderCharacters(const Document& d)
{
    std::u32string out;
    // XML accepts the declaration only at the very start, so nothing may be added to out before
    // it.
    if (const char* encoding = declaredName(d.encoding))
        out += ascii(std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n");
    for (const Node& n : d.prolog)
        renderNode(out, n);
    switch (d.documentType) {
    case DocumentType::None: break;
    case DocumentType::Name: out += U"<!DOCTYPE " + d.root.name + U">\n"; break;
    // The '>' inside the quoted identifier does not end the declaration, which catches a reader
    // that merely skips to the next '>'.
    case DocumentType::System: out += U"<!DOCTYPE " + d.root.name + U" SYSTEM \"rules>1.dtd\">\n"; break;
    case DocumentType::Subset:
        // The entity would expand to malformed markup, but nothing refers to it. The attribute
        // default gives elements with the root's name an extra gen attribute, "déf", in readers
        // that apply the subset; generated names contain no g, so it cannot clash with a drawn
        // one. Everything but the root name is ASCII, which every encoding can write.
        out += U"<!DOCTYPE " + d.root.name + U" [\n  <!ELEMENT " + d.root.name + U" ANY>\n  <!ENTITY unused \"<a>&#38;&#38;\">" +
               U"\n  <!ATTLIST " + d.root.name + U" gen CDATA \"de&#233;f\">\n  <!-- inside -->\n  <?inside x?>\n]>\n";
        break;
    }
    renderElement(out, d.root);
    for (const Node& n : d.epilog)
        renderNode(out, n);
    out += U'\n';
    return out;
}

// The document's bytes in its encoding.
inline std::string render(const Document& d)
{
    const std::u32string chars = renderCharacters(d);
    std::string out;
    switch (d.encoding) {
    case Encoding::Utf8Mark: out = "\xEF\xBB\xBF"; [[fallthrough]];
    case Encoding::Utf8:
    case Encoding::Utf8Declared:
        for (char32_t c : chars)
            appendUtf8(out, c);
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool little = d.encoding == Encoding::Utf16LE;
        auto unit = [&](uint32_t u) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += little ? lo : hi;
            out += little ? hi : lo;
        };
        // The mark goes through the same helper as the text, so it comes out as FF FE for
        // little-endian and FE FF for big-endian.
        unit(0xFEFF);
        for (char32_t c : chars) {
            // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose top ten bits
            // give D83D and low ten bits DE00.
            if (c >= 0x10000) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(c);
            }
        }
        break;
    }
    case Encoding::Latin1:
    case Encoding::Windows1252:
        // byteOf must not return -1 here, as the cast would write a wrong byte. This holds because
        // character() turns what the encoding lacks into references, and names and literal runs
        // are drawn only from what it has.
        for (char32_t c : chars)
            out += static_cast<char>(byteOf(d.encoding, c));
        break;
    }
    return out;
}

inline std::string utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s)
        appendUtf8(out, c);
    return out;
}

}  // namespace XmlGen

namespace XmlGen {

// A failing case is shown as the characters of its document.
inline void showValue(const Document& d, std::ostream& os)
{
    // Must keep the order of Encoding. RapidCheck finds showValue by argument-dependent lookup, so
    // it has to live in the namespace of Document.
    static const char* names[] = {"UTF-8", "UTF-8 declared", "UTF-8 with mark", "UTF-16LE", "UTF-16BE",
                                  "ISO-8859-1", "windows-1252"};
    // The text is shown as UTF-8 whatever the case's encoding, so the declaration printed may name
    // another one, and a byte-order mark shows only in the heading.
    os << names[static_cast<int>(d.encoding)] << ":\n" << utf8(renderCharacters(d));
}

}  // namespace XmlGen
