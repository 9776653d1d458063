// Generated documents as other tools write them, read by the engine and by
// bare expat (the oracle, called directly here), and saved and loaded again.
// A long run: RC_PARAMS="max_success=2000 max_size=10000" also reaches
// documents of 50 MB in the large-document property.
#include "base/io/XMLConfigFile.h"

#include "base/io/NativeFile.h"
#include "base/io/XmlDocument.h"
#include "base/io/XmlNode.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"
#include "support/gen/XmlGen.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An element as a reader gives it: attributes in order, the text a key
// reads (of its first child, when that is a text), its child elements.
struct Tree {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool hasText = false;
    std::string text;
    std::vector<Tree> children;

    bool operator==(const Tree& o) const
    {
        return name == o.name && attributes == o.attributes && hasText == o.hasText && text == o.text &&
               children == o.children;
    }
};

void describe(std::ostream& out, const Tree& t, int depth)
{
    out << std::string(size_t(depth) * 2, ' ') << "<" << t.name;
    for (const auto& a : t.attributes)
        out << " " << a.first << "=[" << a.second << "]";
    out << ">";
    if (t.hasText)
        out << " text [" << t.text << "]";
    out << "\n";
    for (const Tree& c : t.children)
        describe(out, c, depth + 1);
}

std::string describe(const Tree& t)
{
    std::ostringstream out;
    describe(out, t, 0);
    return out.str();
}

// ---- The oracle: bare expat ----

struct Piece {
    std::string text;
    bool literal;  // written as itself (not a reference, not in a section)
};

// One child of an element in document order: a run of character data and
// sections, or another node.
struct Item {
    bool isText;
    bool hasSection = false;
    std::vector<Piece> pieces;
    bool isElement = false;
    size_t element = 0;
};

struct OracleElement {
    Tree tree;
    std::vector<Item> items;
};

struct Oracle {
    XML_Parser parser;
    const std::string* input;
    int unit;       // 1, or 2 for UTF-16
    bool bigEndian;
    std::vector<OracleElement> open;
    Tree root;
    bool done = false;
    bool inSection = false;

    Item& textItem()
    {
        std::vector<Item>& items = open.back().items;
        if (items.empty() || !items.back().isText)
            items.push_back(Item{true});
        return items.back();
    }
};

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What a configuration key reads from a run of character data: literal
// white space at its ends dropped and each literal run of it inside made
// one space; references and sections as they are. A run makes a text when
// anything is left or it holds a section.
bool textOf(const Item& item, std::string& text)
{
    std::vector<std::pair<char, bool>> chars;
    for (const Piece& p : item.pieces)
        for (char c : p.text)
            chars.emplace_back(c, p.literal && isXmlSpace(c));
    size_t first = 0, last = chars.size();
    while (first < last && chars[first].second)
        ++first;
    while (last > first && chars[last - 1].second)
        --last;
    text.clear();
    for (size_t i = first; i < last; ++i) {
        if (chars[i].second) {
            text += ' ';
            while (i + 1 < last && chars[i + 1].second)
                ++i;
        } else {
            text += chars[i].first;
        }
    }
    return !text.empty() || item.hasSection;
}

void finish(OracleElement& e)
{
    for (const Item& item : e.items) {
        if (!item.isText)
            break;  // the first child is a node that is not a text
        std::string text;
        if (textOf(item, text)) {
            e.tree.hasText = true;
            e.tree.text = text;
            break;
        }
        // Nothing left of this run: the next item is the first child.
    }
}

void XMLCALL oracleStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Oracle& o = *static_cast<Oracle*>(data);
    if (!o.open.empty())
        o.open.back().items.push_back(Item{false, false, {}, true, o.open.back().tree.children.size()});
    OracleElement e;
    e.tree.name = name;
    for (const XML_Char** a = attributes; *a; a += 2)
        e.tree.attributes.emplace_back(a[0], a[1]);
    o.open.push_back(std::move(e));
}

void XMLCALL oracleEnd(void* data, const XML_Char*)
{
    Oracle& o = *static_cast<Oracle*>(data);
    OracleElement e = std::move(o.open.back());
    o.open.pop_back();
    finish(e);
    if (o.open.empty()) {
        o.root = std::move(e.tree);
        o.done = true;
    } else {
        o.open.back().tree.children.push_back(std::move(e.tree));
    }
}

void XMLCALL oracleText(void* data, const XML_Char* text, int length)
{
    Oracle& o = *static_cast<Oracle*>(data);
    const long at = static_cast<long>(XML_GetCurrentByteIndex(o.parser));
    const std::string& in = *o.input;
    // The character at the piece's start, in the file's own units.
    bool reference = false;
    if (at >= 0 && size_t(at) + size_t(o.unit) <= in.size()) {
        if (o.unit == 1)
            reference = in[size_t(at)] == '&';
        else if (o.bigEndian)
            reference = in[size_t(at)] == 0 && in[size_t(at) + 1] == '&';
        else
            reference = in[size_t(at)] == '&' && in[size_t(at) + 1] == 0;
    }
    o.textItem().pieces.push_back(Piece{std::string(text, size_t(length)), !o.inSection && !reference});
}

void XMLCALL oracleSectionStart(void* data)
{
    Oracle& o = *static_cast<Oracle*>(data);
    o.textItem().hasSection = true;
    o.inSection = true;
}

void XMLCALL oracleSectionEnd(void* data)
{
    static_cast<Oracle*>(data)->inSection = false;
}

void XMLCALL oracleOther(void* data, const XML_Char*)
{
    Oracle& o = *static_cast<Oracle*>(data);
    if (!o.open.empty())
        o.open.back().items.push_back(Item{false});
}

void XMLCALL oracleInstruction(void* data, const XML_Char* target, const XML_Char*)
{
    oracleOther(data, target);
}

int XMLCALL oracleEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    if (std::string(name) != "windows-1252")
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 256; ++byte) {
        const uint32_t code = byte >= 0x80 && byte < 0xA0 ? XmlGen::windows1252High(byte) : uint32_t(byte);
        info->map[byte] = static_cast<int>(code ? code : uint32_t(byte));
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// The tree bare expat reads from the bytes; false when it refuses them.
bool oracleRead(const std::string& bytes, Tree& root)
{
    Oracle o;
    o.parser = XML_ParserCreate(nullptr);
    o.input = &bytes;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    o.unit = bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) ? 2 : 1;
    o.bigEndian = o.unit == 2 && b[0] == 0xFE;
    XML_SetUserData(o.parser, &o);
    XML_SetUnknownEncodingHandler(o.parser, &oracleEncoding, nullptr);
    XML_SetElementHandler(o.parser, &oracleStart, &oracleEnd);
    XML_SetCharacterDataHandler(o.parser, &oracleText);
    XML_SetCdataSectionHandler(o.parser, &oracleSectionStart, &oracleSectionEnd);
    XML_SetCommentHandler(o.parser, &oracleOther);
    XML_SetProcessingInstructionHandler(o.parser, &oracleInstruction);
    const bool ok = XML_Parse(o.parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(o.parser);
    if (!ok || !o.done)
        return false;
    root = std::move(o.root);
    return true;
}

// ---- The engine's reading ----

Tree treeOf(const XmlNode& element)
{
    Tree t;
    t.name = std::string(element.getValue());
    for (const XmlNode::Attribute& a : element.getAttributes())
        t.attributes.emplace_back(std::string(a.name()), std::string(a.value()));
    const XmlNode* first = element.getFirstChild();
    if (first && first->isText()) {
        t.hasText = true;
        t.text = std::string(first->getValue());
    }
    for (const XmlNode* c = element.firstChildElement(); c; c = c->nextSiblingElement())
        t.children.push_back(treeOf(*c));
    return t;
}

std::unique_ptr<XMLConfigFile> load(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    dir.writeFile(name, bytes);
    return std::unique_ptr<XMLConfigFile>(
        new XMLConfigFile(new NativeFile(dir.file(name), File::MODE_READ), dir.file(name)));
}

bool holdsByteBlock(const Tree& t)
{
    auto has = [](const std::string& s) { return s.find("\xf4\x8f") != std::string::npos; };
    bool found = has(t.text);
    for (const auto& a : t.attributes)
        found = found || has(a.second);
    for (const Tree& c : t.children)
        found = found || holdsByteBlock(c);
    return found;
}

// The document read by us and by expat, then saved and read again.
void checkAgainstExpat(const std::string& bytes)
{
    Tree expected;
    RC_ASSERT(oracleRead(bytes, expected));
    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, "doc.xml", bytes);
    RC_ASSERT(config->isLoaded());
    const XmlNode* root = config->getDocument()->getRootElement();
    RC_ASSERT(root != nullptr);
    const Tree read = treeOf(*root);
    if (!(read == expected))
        RC_FAIL("read:\n" + describe(read) + "expat:\n" + describe(expected));
    // A key reads what expat read, on the root and its first children.
    if (expected.name.find('.') == std::string::npos) {
        for (const auto& a : expected.attributes) {
            const char* value = config->getValue((expected.name + "#" + a.first).c_str());
            RC_ASSERT(value != nullptr);
            RC_ASSERT(std::string(value) == a.second);
        }
        const char* text = config->getValue(expected.name.c_str());
        RC_ASSERT((text != nullptr) == expected.hasText);
        if (text)
            RC_ASSERT(std::string(text) == expected.text);
    }

    RC_ASSERT(config->saveFile());
    const std::string saved = dir.readFile("doc.xml");
    Tree savedByExpat;
    RC_ASSERT(oracleRead(saved, savedByExpat));  // well-formed for any reader
    if (!holdsByteBlock(expected) && !(savedByExpat == expected))
        RC_FAIL("saved, read by expat:\n" + describe(savedByExpat) + "expected:\n" + describe(expected));
    auto again = load(dir, "again.xml", saved);
    RC_ASSERT(again->isLoaded());
    const Tree reread = treeOf(*again->getDocument()->getRootElement());
    if (!(reread == expected))
        RC_FAIL("saved and read again:\n" + describe(reread) + "expat:\n" + describe(expected));
    RC_ASSERT(!log.contains("Error"));
}

}  // namespace

RC_GTEST_PROP(XMLConfigFileGenerated, DocumentsOfEveryEncodingReadAsExpatReadsThemOracleBareExpat, ())
{
    const XmlGen::Document d = *XmlGen::document();
    checkAgainstExpat(XmlGen::render(d));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kLargeBytesPerSizeStep = 512;
#else
constexpr size_t kLargeBytesPerSizeStep = 2048;
#endif

RC_GTEST_PROP(XMLConfigFileGenerated, LargeDocumentsReadAsExpatReadsThemOracleBareExpat, ())
{
    // Rows of one generated shape repeated up to the size: 2 KB a size step
    // (200 KB at the default size, 20 MB at max_size=10000; the hundred
    // cases read some 10 MB four times over, about 9 s of processor time
    // with the test code unoptimised). The sanitizer build reads each byte
    // some ten times slower: there 512 bytes a step keeps the cases'
    // processor time near the plain build's (documents up to 50 KB).
    XmlGen::Document d = *XmlGen::document();
    const int size = *rc::gen::withSize([](int s) { return rc::gen::just(s); });
    const std::shared_ptr<XmlGen::Element> row = XmlGen::element(d.encoding, 1, 4);
    std::u32string rowText;
    XmlGen::renderElement(rowText, *row);
    const size_t rowBytes = std::max<size_t>(1, XmlGen::utf8(rowText).size());
    const size_t rows = std::max<size_t>(1, size_t(size) * kLargeBytesPerSizeStep / rowBytes);
    d.root.content.reserve(d.root.content.size() + rows);
    for (size_t i = 0; i < rows; ++i)
        d.root.content.push_back(XmlGen::Node{XmlGen::Node::Child, {}, {}, {}, row});
    checkAgainstExpat(XmlGen::render(d));
}

RC_GTEST_PROP(XMLConfigFileGenerated, LenientReadingSavedLoadsAgainToTheSameValuesOracleSecondRead, ())
{
    // A generated UTF-8 document made not well-formed (a bare "&", an
    // unquoted value, a reference to no character): what the lenient
    // reader reads, saved, is well-formed and reads back the same.
    XmlGen::Document d = *XmlGen::document();
    d.encoding = XmlGen::Encoding::Utf8;
    d.documentType = XmlGen::DocumentType::None;
    std::string bytes = XmlGen::render(d);
    const size_t close = bytes.find('>', bytes.find("<" + XmlGen::utf8(d.root.name)));
    RC_PRE(close != std::string::npos);
    const std::string faults[] = {"R & D", "&#0;", "&#x110000;", "&#;", "&nbsp;", "<x v=1/>", "<!-- a -- b -->"};
    const std::string fault = *rc::gen::elementOf(std::vector<std::string>(std::begin(faults), std::end(faults)));
    bytes.insert(close + 1, fault);

    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, "broken.xml", bytes);
    RC_PRE(config->isLoaded());
    const Tree read = treeOf(*config->getDocument()->getRootElement());
    RC_ASSERT(config->saveFile());
    const std::string saved = dir.readFile("broken.xml");
    Tree byExpat;
    RC_ASSERT(oracleRead(saved, byExpat));
    auto again = load(dir, "again.xml", saved);
    RC_ASSERT(again->isLoaded());
    const Tree reread = treeOf(*again->getDocument()->getRootElement());
    if (!(reread == read))
        RC_FAIL("file:\n" + bytes + "\nread:\n" + describe(read) + "saved:\n" + saved + "\nread again:\n" +
                describe(reread));
}

namespace {

// How deep the loaded elements lie, the root at 1, walked without recursion.
size_t loadedDepth(const XmlNode* root)
{
    size_t deepest = 0;
    std::vector<std::pair<const XmlNode*, size_t>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const XmlNode* c = node->firstChildElement(); c; c = c->nextSiblingElement())
            pending.emplace_back(c, depth + 1);
    }
    return deepest;
}

bool expatWellFormed(const std::string& bytes)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool fine = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return fine;
}

}  // namespace

RC_GTEST_PROP(XMLConfigFileGenerated, NestedDocumentsLoadJustWhenNoDeeperThanTheLimitOracleTheirOwnDepth, ())
{
    // A chain of elements around the depth limit, with siblings, comments
    // and texts on the way and an innermost element that is empty, holds a
    // text or is written out in full; well-formed, or made lenient by a
    // bare "&" at some level. The depth the document was built to decides:
    // it loads, to that depth, when it is no deeper than the limit, and is
    // refused as too deep otherwise, by either reader.
    const size_t limit = XMLConfigFile::MAX_DEPTH;
    // Half the documents at the limit or just past it, where a reader that
    // miscounts a level shows.
    const size_t depth = *rc::gen::oneOf(rc::gen::element(limit, limit + 1), rc::gen::inRange<size_t>(1, limit + 200));
    const int leaf = *rc::gen::inRange(0, 3);
    const bool lenient = *rc::gen::arbitrary<bool>();
    const size_t faultLevel = *rc::gen::inRange<size_t>(1, depth + 1);
    const int extras = *rc::gen::inRange(0, 8);
    std::vector<std::pair<size_t, int>> extraAt;
    for (int i = 0; i < extras; ++i)
        extraAt.emplace_back(*rc::gen::inRange<size_t>(1, depth + 1), *rc::gen::inRange(0, 3));

    std::string bytes;
    for (size_t level = 1; level < depth; ++level) {
        bytes += "<e>";
        for (const auto& [at, kind] : extraAt)
            if (at == level)
                bytes += kind == 0 ? "<s/>" : kind == 1 ? "<!-- <c> -->" : "text";
        if (lenient && level == faultLevel)
            bytes += "R & D";
    }
    bytes += leaf == 0 ? "<l/>" : leaf == 1 ? "<l>x</l>" : "<l></l>";
    if (lenient && faultLevel == depth)
        bytes += "R & D";
    for (size_t level = 1; level < depth; ++level)
        bytes += "</e>";
    if (lenient && depth == 1)
        bytes = "<l>R & D</l>";
    RC_ASSERT(expatWellFormed(bytes) == !lenient);

    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, "nested.xml", bytes);
    RC_ASSERT(config->isLoaded() == (depth <= limit));
    if (depth <= limit)
        RC_ASSERT(loadedDepth(config->getDocument()->getRootElement()) == depth);
    else
        RC_ASSERT(log.contains("elements nested deeper than 4096 levels"));
}
