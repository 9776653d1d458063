// XML files as other tools write them: document types, UTF-16, declared
// encodings, large broken saves, references to no character, and what the
// lenient reader's files look like once saved.
#include "base/io/XMLConfigFile.h"

#include "base/io/NativeFile.h"
#include "base/io/XmlDocument.h"
#include "base/io/XmlNode.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Loads XML settings files of many shapes through XMLConfigFile, reads values by key, changes
// some, saves, and loads the result again. The load helper puts the bytes into a real file and
// hands over its path, so a later saveFile writes to the same place and a test can compare the
// bytes on disk. Two listings of the same form back the comparisons: one walks the engine's own
// tree, the other is built from bare expat's callbacks and serves as an independent judge of saved
// files. Where messages matter, the log sink must exist before the load that produces them.
std::unique_ptr<XMLConfigFile> load(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    dir.writeFile(name, bytes);
    return std::unique_ptr<XMLConfigFile>(
        new XMLConfigFile(new NativeFile(dir.file(name), File::MODE_READ), dir.file(name)));
}

// Turns a null result into a visible marker, because building a std::string from a null pointer is
// undefined and a missing key must stay distinct from an empty value.
std::string valueOf(const XMLConfigFile& config, const std::string& key)
{
    const char* value = config.getValue(key.c_str());
    return value ? value : "<null>";
}

// Every element of the document with its attributes and the text a key
// reads, one line each, in document order.
void list(const XmlNode& element, int depth, std::string& out)
{
    out += std::string(size_t(depth), ' ') + std::string(element.getValue());
    for (const XmlNode::Attribute& a : element.getAttributes())
        out += " " + std::string(a.name()) + "=[" + std::string(a.value()) + "]";
    // Only a text that is the first child is listed: for "in<a/>after" the line shows "in", and
    // "after" is left out.
    const XmlNode* first = element.getFirstChild();
    if (first && first->isText())
        out += " text [" + std::string(first->getValue()) + "]";
    out += "\n";
    for (const XmlNode* c = element.firstChildElement(); c; c = c->nextSiblingElement())
        list(*c, depth + 1, out);
}

// Gives an empty string when there is no document or no root. Two failed loads would therefore
// compare equal, so the tests assert isLoaded before they compare listings.
std::string listing(const XMLConfigFile& config)
{
    std::string out;
    if (config.getDocument() && config.getDocument()->getRootElement())
        list(*config.getDocument()->getRootElement(), 0, out);
    return out;
}

// What bare expat reads, as a listing of the same form (texts as the
// characters expat reports, white space alone counting as none, for files
// without white space to trim); empty when it refuses the bytes.
struct ExpatListing {
    std::string out;
    int depth = 0;
    // True from a start tag to the next tag of either kind. Characters outside that span are
    // dropped, which matches the first-child rule of the tree listing.
    bool textPending = false;
    std::string text;
};

void XMLCALL expatStart(void* data, const char* name, const char** attributes)
{
    ExpatListing& l = *static_cast<ExpatListing*>(data);
    // The waiting text belongs to the parent, whose line is still the last one, so it must be
    // added before the line break for the new element.
    if (l.textPending && l.text.find_first_not_of(" \t\r\n") != std::string::npos)
        l.out += " text [" + l.text + "]";
    l.textPending = false;
    // The break goes before an element and not after it, so that attributes and text can still be
    // appended to the open line. The last line gets its break in expatListing.
    if (!l.out.empty())
        l.out += "\n";
    l.out += std::string(size_t(l.depth), ' ') + name;
    // Expat passes names and values alternately in one array that ends with a null pointer, hence
    // the step of two.
    for (const char** a = attributes; *a; a += 2)
        l.out += std::string(" ") + a[0] + "=[" + a[1] + "]";
    l.textPending = true;
    l.text.clear();
    ++l.depth;
}

// For "<a>x</a>" the text is written here. After a child has closed, the flag is already false, so
// the parent's later text is not reported.
void XMLCALL expatEnd(void* data, const char*)
{
    ExpatListing& l = *static_cast<ExpatListing*>(data);
    if (l.textPending && l.text.find_first_not_of(" \t\r\n") != std::string::npos)
        l.out += " text [" + l.text + "]";
    l.textPending = false;
    --l.depth;
}

// Expat may deliver one run of text in several calls, and the characters are not zero-terminated,
// so they are gathered by length. With no comment handler set, "a<!-- c -->b" arrives as "ab",
// where the engine's value ends at the comment.
void XMLCALL expatText(void* data, const char* text, int length)
{
    ExpatListing& l = *static_cast<ExpatListing*>(data);
    if (l.textPending)
        l.text.append(text, size_t(length));
}

std::string expatListing(const std::string& bytes)
{
    ExpatListing l;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &l);
    XML_SetElementHandler(parser, &expatStart, &expatEnd);
    XML_SetCharacterDataHandler(parser, &expatText);
    // The final argument marks this as the last piece, so a document that breaks off early is an
    // error and not merely unfinished.
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    // An accepted document yields at least one line, so an empty string can only mean refusal;
    // wellFormed relies on that.
    return ok ? l.out + "\n" : std::string();
}

bool wellFormed(const std::string& bytes)
{
    return !expatListing(bytes).empty();
}

// Pads ASCII characters to two bytes behind a byte order mark: "<" becomes 3C 00 in little-endian
// and 00 3C in big-endian. Input beyond ASCII would come out wrong, since the high byte is fixed
// at zero.
std::string utf16(const std::string& ascii, bool little)
{
    std::string out = little ? "\xff\xfe" : "\xfe\xff";
    for (char c : ascii) {
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

}  // namespace

TEST(XMLConfigFileFormatsTest, DocumentTypeDeclarationsAreReadAndKept)
{
    struct Case {
        const char* what;
        std::string doctype;
    };
    const Case cases[] = {
        {"a name alone", "<!DOCTYPE options>"},
        {"a system identifier holding \">\"", "<!DOCTYPE options SYSTEM \"rules>1.dtd\">"},
        {"a public identifier", "<!DOCTYPE options PUBLIC \"-//Orvane//Options//EN\" \"options.dtd\">"},
        {"an internal subset", "<!DOCTYPE options [\n  <!ELEMENT options ANY>\n  <!ATTLIST a unit CDATA \"px\">\n]>"},
        {"entities declared and not used", "<!DOCTYPE options [<!ENTITY e \"boom\"><!ENTITY % p \"x\">]>"},
        {"comments and instructions in the subset", "<!DOCTYPE options [<!-- c --><?pi x?>]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingLogSink log;
        const std::string text = "<?xml version=\"1.0\"?>\n" + c.doctype +
                                 "\n<options>\n  <a x=\"1\">one</a>\n  <!-- kept -->\n  <b>two</b>\n</options>\n";
        auto config = load(dir, "options.xml", text);
        ASSERT_TRUE(config->isLoaded()) << log.text();
        EXPECT_EQ("one", valueOf(*config, "options.a"));
        EXPECT_EQ("1", valueOf(*config, "options.a#x"));
        EXPECT_EQ("two", valueOf(*config, "options.b"));
        // The key does not exist before, so the save writes a changed tree and must still carry
        // the document type along.
        config->setValue("options.c", "three");
        ASSERT_TRUE(config->saveFile());
        const std::string saved = dir.readFile("options.xml");
        // The declaration must come back character for character, including the line breaks inside
        // an internal subset.
        EXPECT_NE(std::string::npos, saved.find(c.doctype)) << saved;
        // Searches only behind the declaration: a comment from inside the subset must not turn up
        // a second time as a node of the document.
        EXPECT_EQ(std::string::npos, saved.find("<!-- c -->", saved.find(c.doctype) + c.doctype.size())) << saved;
        auto again = load(dir, "options.xml", saved);
        ASSERT_TRUE(again->isLoaded()) << log.text();
        EXPECT_EQ(listing(*config), listing(*again));
        EXPECT_EQ("three", valueOf(*again, "options.c"));
        EXPECT_FALSE(log.contains("Error")) << log.text();
    }
}

TEST(XMLConfigFileFormatsTest, EntitiesAreNeverExpandedAndAFileUsingOneIsRefusedWithTheReason)
{
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
    // Builds nine more entities, each made of ten references to the one before. Expanding l9 would
    // give 10 to the 9th copies of "ha", two billion characters, so a reader that expands first
    // and checks later would exhaust memory here.
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string() +
                  [&] { std::string s; for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";"; return s; }() +
                  "\">";
    laughs += "]><r><a>&l9;</a></r>";
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    // The undeclared cases need an external document type. Expat then can't tell whether the
    // entity is declared there and does not treat the reference as an error, so the refusal has to
    // come from the engine.
    const Case cases[] = {
        {"in a text", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a>x&e;y</a></r>", "uses the entity &e;"},
        {"in an attribute value", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a v=\"&e;\"/></r>", "uses the entity &e;"},
        {"undeclared, with an external document type", "<!DOCTYPE r SYSTEM \"r.dtd\"><r><a>&nbsp;</a></r>",
         "the entity &nbsp;, which the file does not declare"},
        {"undeclared in an attribute, with an external document type",
         "<!DOCTYPE r PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"xhtml1-strict.dtd\"><r><a title=\"a&nbsp;b&copy;c\"/></r>",
         "the attribute value uses the entity &nbsp; which the file does not declare"},
        {"undeclared in an attribute after characters, with a system document type",
         "<!DOCTYPE r SYSTEM \"r.dtd\"><r><a v=\"&#65;&amp;&copy;\"/></r>",
         "the attribute value uses the entity &copy; which the file does not declare"},
        {"an external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"/etc/hostname\">]><r><a>&x;</a></r>",
         "uses the entity &x;"},
        {"expanding to a billion", laughs, "uses the entity &l9;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "r.xml", c.text);
        EXPECT_FALSE(config->isLoaded());
        EXPECT_TRUE(log.contains("Error: " + dir.file("r.xml") + "(1): ")) << log.text();
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
        EXPECT_EQ("<null>", valueOf(*config, "r.a"));
        EXPECT_FALSE(config->saveFile());
        // The failed save must leave the original bytes. Writing the tree that was read would lose
        // the reference or replace it with something else.
        EXPECT_EQ(c.text, dir.readFile("r.xml"));
    }
}

TEST(XMLConfigFileFormatsTest, AProfileWithAnInternalSubsetKeepsEverySettingThroughASave)
{
    // The profile a user's editor rewrote: one setting changed by the game
    // (setFullscreen(false)) must leave every other one in the file.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE game [\n  <!ENTITY studio \"Orvane\">\n  <!ELEMENT game ANY>\n]>\n"
        "<game>\n"
        "  <graphic><display><width>1280</width><height>720</height><fullscreen>true</fullscreen></display></graphic>\n"
        "  <audio enable=\"true\"/>\n"
        "  <input><keyboard layout=\"de\"/><mouse speed=\"1.5\"/></input>\n"
        "</game>\n";
    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, "game.xml", text);
    ASSERT_TRUE(config->isLoaded()) << log.text();
    EXPECT_EQ(1280, config->getInt("game.graphic.display.width"));
    config->setBool("game.graphic.display.fullscreen", false);
    ASSERT_TRUE(config->saveFile());
    auto again = load(dir, "game.xml", dir.readFile("game.xml"));
    ASSERT_TRUE(again->isLoaded()) << log.text();
    EXPECT_EQ(1280, again->getInt("game.graphic.display.width"));
    EXPECT_EQ(720, again->getInt("game.graphic.display.height"));
    // The argument true is the opposite of what is expected, so it can't be mistaken for the
    // stored false.
    EXPECT_FALSE(again->getBool("game.graphic.display.fullscreen", true));
    EXPECT_EQ("true", valueOf(*again, "game.audio#enable"));
    EXPECT_EQ("de", valueOf(*again, "game.input.keyboard#layout"));
    EXPECT_EQ("1.5", valueOf(*again, "game.input.mouse#speed"));
    // The entity is declared but not used, so the file loads, and its declaration has to survive
    // as text.
    EXPECT_NE(std::string::npos, dir.readFile("game.xml").find("<!ENTITY studio \"Orvane\">"));
}

// Covers empty and blank files, prologs without an element, and plain text. None has a tree that
// could be saved, yet a setter may still be called on the failed config, as happens below.
TEST(XMLConfigFileFormatsTest, ALoadWithoutARootElementIsAnErrorAndNeverReplacesTheFile)
{
    const std::string texts[] = {
        "", "   \n", "<?xml version=\"1.0\"?>\n", "<!DOCTYPE game>\n", "<!-- only a comment -->",
        "<?xml version=\"1.0\"?><!DOCTYPE game [<!ENTITY a \"b\">]>", "just text", "<?pi only?>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "game.xml", text);
        EXPECT_FALSE(config->isLoaded());
        // Checks the message only up to the file name, since the position and the reason differ
        // between the texts.
        EXPECT_TRUE(log.contains("Error: " + dir.file("game.xml"))) << log.text();
        // Setting a value after the failed load must not make the config savable; otherwise a file
        // holding this single setting would replace what the user had.
        config->setValue("game.graphic.display.width", "800");
        EXPECT_FALSE(config->saveFile());
        EXPECT_EQ(text, dir.readFile("game.xml"));
    }
}

TEST(XMLConfigFileFormatsTest, Utf16FilesWithAByteOrderMarkAreReadInUtf8)
{
    // "Renée", a CJK character and one beyond the basic plane (a surrogate
    // pair), as references so the ASCII helper can write them.
    const std::string body = "<game><name lang=\"fr\">Ren&#xE9;e</name><tag>&#x4E2D;&#x1F600;</tag></game>";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string literal = utf16(body, true);
    // The same characters written as themselves: "é" is U+00E9, then
    // U+4E2D and the pair D83D DE00.
    const size_t at = literal.find(std::string("&\0#\0x\0E\0""9\0;\0", 12));
    // Guards the replacement below. The search string is twelve bytes, six characters of two
    // bytes, and needs its explicit length because it contains zeros.
    ASSERT_NE(std::string::npos, at);
    // E9 00 is U+00E9 in little-endian order. Only this reference is replaced; the two in the tag
    // element stay references.
    literal.replace(at, 12, std::string("\xe9\x00", 2));
    const Case cases[] = {
        {"little-endian", utf16(body, true)},
        {"big-endian", utf16(body, false)},
        {"little-endian with a declaration", utf16(declaration + body, true)},
        {"big-endian with a declaration", utf16(declaration + body, false)},
        {"little-endian, characters as themselves", literal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "game.xml", c.bytes);
        ASSERT_TRUE(config->isLoaded()) << log.text();
        // The literal is split before the last letter because a hexadecimal escape takes all hex
        // digits that follow, and "e" is one of them.
        EXPECT_EQ("Ren\xc3\xa9" "e", valueOf(*config, "game.name"));
        EXPECT_EQ("fr", valueOf(*config, "game.name#lang"));
        // U+4E2D takes three bytes in UTF-8 (E4 B8 AD), U+1F600 takes four (F0 9F 98 80).
        EXPECT_EQ("\xe4\xb8\xad\xf0\x9f\x98\x80", valueOf(*config, "game.tag"));
        config->setValue("game.name#lang", "de");
        ASSERT_TRUE(config->saveFile());
        const std::string saved = dir.readFile("game.xml");
        // Saved in UTF-8, under a declaration that says so.
        EXPECT_EQ(std::string::npos, saved.find('\0'));
        // A declaration left at UTF-16 over UTF-8 bytes would make other readers refuse the file,
        // so the old name must be gone.
        EXPECT_EQ(std::string::npos, saved.find("UTF-16"));
        EXPECT_NE(std::string::npos, expatListing(saved).find("name lang=[de] text [Ren\xc3\xa9" "e]"))
            << saved;
        auto again = load(dir, "game.xml", saved);
        ASSERT_TRUE(again->isLoaded());
        EXPECT_EQ("\xe4\xb8\xad\xf0\x9f\x98\x80", valueOf(*again, "game.tag"));
    }
}

TEST(XMLConfigFileFormatsTest, TheDeclaredEncodingIsHonouredAndValuesAreUtf8)
{
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        std::string value;
    };
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string cp1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    // The two Latin-1 cases with a raw E9 read both elements of one file: the reference and the
    // byte must give the same two UTF-8 bytes, C3 A9. In the control byte case, 01 passes through
    // as it is, while 80 becomes the euro sign.
    const Case cases[] = {
        {"Latin-1, a reference in ASCII text", latin1 + "<p><n>Ren&#xE9;e</n></p>", "p.n", "Ren\xc3\xa9" "e"},
        {"Latin-1, a reference beside a raw byte", latin1 + "<p><n>Ren&#xE9;e</n><m>Ren\xe9" "e</m></p>", "p.n",
         "Ren\xc3\xa9" "e"},
        {"Latin-1, the raw byte", latin1 + "<p><n>Ren&#xE9;e</n><m>Ren\xe9" "e</m></p>", "p.m", "Ren\xc3\xa9" "e"},
        {"Latin-1 by another name", "<?xml version=\"1.0\" encoding=\"latin1\"?><p><n>\xe9</n></p>", "p.n",
         "\xc3\xa9"},
        {"Latin-1 names", latin1 + "<p><\xe9t\xe9 v=\"\xff\"/></p>", "p.\xc3\xa9t\xc3\xa9#v", "\xc3\xbf"},
        {"windows-1252", cp1252 + "<p><n>\x80 \x93q\x94 \x85</n></p>", "p.n",
         "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\xa6"},
        {"windows-1252 by another name", "<?xml version=\"1.0\" encoding=\"cp1252\"?><p><n>\x99</n></p>", "p.n",
         "\xe2\x84\xa2"},
        {"windows-1252 with a control byte", cp1252 + "<p><n v=\"\x01\x80\"/></p>", "p.n#v", "\x01\xe2\x82\xac"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p><n>Ren\xc3\xa9" "e</n></p>", "p.n",
         "Ren\xc3\xa9" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "p.xml", c.text);
        ASSERT_TRUE(config->isLoaded()) << log.text();
        EXPECT_EQ(c.value, valueOf(*config, c.key));
    }

    // Every byte of both 8-bit encodings, against expat's reading of
    // Latin-1 and windows-1252's own table.
    const unsigned windows1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    for (const bool windows : {false, true}) {
        std::string text = (windows ? cp1252 : latin1) + "<p>";
        // One element per byte, so the byte's value can be recovered from the index: byte 0xE9
        // sits in b(105).
        for (int byte = 0x80; byte < 0x100; ++byte)
            text += "<b v=\"" + std::string(1, char(byte)) + "\"/>";
        text += "</p>";
        TempDir dir;
        auto config = load(dir, "p.xml", text);
        ASSERT_TRUE(config->isLoaded());
        for (int byte = 0x80; byte < 0x100; ++byte) {
            // The encodings differ only from 0x80 to 0x9F. Byte 0x80 is U+20AC in windows-1252 and
            // U+0080 in Latin-1, while 0xE9 is U+00E9 in both.
            const unsigned code = windows && byte < 0xA0 ? windows1252[byte - 0x80] : unsigned(byte);
            std::string utf8;
            // No code here lies below 0x80, so a one-byte form is not needed. Example: E9 gives C0
            // | 3 = C3 and 80 | 29 = A9.
            if (code < 0x800) {
                utf8 += char(0xC0 | (code >> 6));
                utf8 += char(0x80 | (code & 0x3F));
            } else {
                // Three bytes are enough, as the largest code in the table is 0x2122. Example:
                // 20AC gives E2, 82, AC.
                utf8 += char(0xE0 | (code >> 12));
                utf8 += char(0x80 | ((code >> 6) & 0x3F));
                utf8 += char(0x80 | (code & 0x3F));
            }
            EXPECT_EQ(utf8, valueOf(*config, "p.b(" + std::to_string(byte - 0x80) + ")#v"))
                << (windows ? "windows-1252 " : "Latin-1 ") << byte;
        }
    }
}

TEST(XMLConfigFileFormatsTest, AnEightBitFileSavedBackReadsTheSameInAnotherReader)
{
    for (const char* encoding : {"ISO-8859-1", "windows-1252"}) {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                                 "\"?>\n<p><n a=\"Ren\xe9" "e\">Ren&#xE9;e \xe9t\xe9</n></p>\n";
        auto config = load(dir, "p.xml", text);
        ASSERT_TRUE(config->isLoaded());
        // Values pass through setValue in UTF-8, whatever encoding the file was read in.
        config->setValue("p.m", "caf\xc3\xa9");
        ASSERT_TRUE(config->saveFile());
        const std::string saved = dir.readFile("p.xml");
        // The declaration has to change with the bytes. Under the old name another reader would
        // take the two bytes of an accented letter for two separate characters.
        EXPECT_NE(std::string::npos, saved.find("encoding=\"UTF-8\"")) << saved;
        // An exact listing from expat: the attribute, the mixed text and the new element must all
        // be right, and the line breaks between elements count as no text.
        EXPECT_EQ("p\n n a=[Ren\xc3\xa9" "e] text [Ren\xc3\xa9" "e \xc3\xa9t\xc3\xa9]\n m text [caf\xc3\xa9]\n",
                  expatListing(saved))
            << saved;
    }
}

TEST(XMLConfigFileFormatsTest, AnEncodingTheEngineDoesNotReadIsRefusedWithItsName)
{
    TempDir dir;
    RecordingLogSink log;
    // The content is plain ASCII and would read the same in many encodings; the declared name
    // alone must cause the refusal.
    const std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><p><n>x</n></p>";
    auto config = load(dir, "p.xml", text);
    EXPECT_FALSE(config->isLoaded());
    EXPECT_TRUE(log.contains("\"Shift_JIS\" is not one the engine reads")) << log.text();
    EXPECT_FALSE(config->saveFile());
    EXPECT_EQ(text, dir.readFile("p.xml"));
}

TEST(XMLConfigFileFormatsTest, ALargeSaveOfOrdinaryShapeWithOneBareAmpersandLoads)
{
    // 160,000 rows of 16 attributes, two levels deep, about 25 MB: the
    // lenient reader reads it at its own pace, in proportion to its size.
    std::string text = "<save>\n";
    // Reserves the room up front, so building the input does not copy the growing string over and
    // over.
    text.reserve(26u << 20);
    for (int r = 0; r < 160000; ++r) {
        text += "  <row";
        for (int c = 0; c < 16; ++c)
            text += " c" + std::to_string(c) + "=\"" + std::to_string(r * 16 + c) + "\"";
        // Only this one row has a text, and its bare ampersand makes the whole file not
        // well-formed, so all the rows go through the lenient reader.
        text += r == 80000 ? ">R & D</row>\n" : "/>\n";
    }
    text += "</save>\n";
    // Keeps the input heavy: if the rows were made shorter, the test would stop here instead of
    // passing on a lighter load.
    ASSERT_GT(text.size(), 25u << 20);
    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, "save.xml", text);
    ASSERT_TRUE(config->isLoaded()) << log.text().substr(0, 400);
    EXPECT_EQ("R & D", valueOf(*config, "save.row(80000)"));
    // Indexes start at zero, so the last row is 159999 and its last attribute holds 159999 x 16 +
    // 15 = 2559999. Row 160000 must read as missing.
    EXPECT_EQ(std::to_string(159999 * 16 + 15), valueOf(*config, "save.row(159999)#c15"));
    EXPECT_EQ("<null>", valueOf(*config, "save.row(160000)#c0"));
}

TEST(XMLConfigFileFormatsTest, TheLenientReadersRefusalStatesItsTrueReason)
{
    // Not well-formed (an unquoted value first), and too costly for that
    // reader: by attributes on one element, or by nodes nested deep.
    std::string wide = "<game x=1><big";
    // The attributes sit on a single element. The large save above holds 2,560,000 of them and
    // loads, so it is their number on one element that counts here, not their total.
    for (int i = 0; i < 20000; ++i)
        wide += " a" + std::to_string(i) + "=\"1\"";
    wide += "/></game>";
    std::string deep = "<game x=1>";
    for (int i = 0; i < 3000; ++i)
        deep += "<c>";
    // These empty elements are siblings at the bottom of the nesting, so many nodes share the
    // greatest depth.
    for (int i = 0; i < 20000; ++i)
        deep += "<l/>";
    for (int i = 0; i < 3000; ++i)
        deep += "</c>";
    deep += "</game>";
    const std::pair<std::string, std::string> cases[] = {
        {wide, "an element holds 20000 attributes"},
        // game, 3000 levels of c, and the empty l one level below them.
        {deep, "its nodes lie up to 3002 levels deep"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "big.xml", c.first);
        EXPECT_FALSE(config->isLoaded());
        EXPECT_TRUE(log.contains(c.second)) << log.text().substr(0, 400);
    }
}

TEST(XMLConfigFileFormatsTest, ReferencesToNoCharacterStayTheTextTheyAre)
{
    // Among these are a number beyond the last code point 0x10FFFF, one equal to 2 to the 32nd
    // that would wrap to 0 in 32-bit arithmetic, a lone surrogate, a control character and a code
    // XML excludes. A parser that only looks for zero would miss most of them.
    const char* references[] = {"&#0;", "&#x0;", "&#;", "&#x;", "&#x110000;", "&#4294967296;", "&#xD800;",
                                "&#1;", "&#xFFFE;"};
    for (const char* reference : references) {
        SCOPED_TRACE(reference);
        TempDir dir;
        RecordingLogSink log;
        // The expected value is the reference as literal text, so "Ann&#0;" reads back with all
        // seven characters.
        const std::string value = std::string("Ann") + reference;
        auto config = load(dir, "game.xml",
                           "<game><name>" + value + "</name><n v=\"" + value + "\"/><ok>1</ok></game>");
        ASSERT_TRUE(config->isLoaded()) << log.text();
        EXPECT_EQ(value, valueOf(*config, "game.name"));
        EXPECT_EQ(value, valueOf(*config, "game.n#v"));
        ASSERT_TRUE(config->saveFile());
        const std::string saved = dir.readFile("game.xml");
        EXPECT_EQ(std::string::npos, saved.find('\0'));
        // Expat refuses such references, so the ampersand can't be saved bare: it must be escaped
        // in a way that gives the same text on reading.
        EXPECT_TRUE(wellFormed(saved)) << saved;
        auto again = load(dir, "game.xml", saved);
        ASSERT_TRUE(again->isLoaded());
        EXPECT_EQ(value, valueOf(*again, "game.name"));
        EXPECT_EQ(value, valueOf(*again, "game.n#v"));
    }
}

TEST(XMLConfigFileFormatsTest, AProfileWithAReferenceToZeroStartsAgainAfterASave)
{
    // A setting changed once (setVsync(false)) and the file saved: the next
    // start reads it.
    TempDir dir;
    RecordingLogSink log;
    auto first = load(dir, "game.xml",
                      "<game><name>Ann&#0;</name><graphic><vsync>true</vsync></graphic></game>");
    ASSERT_TRUE(first->isLoaded()) << log.text();
    first->setBool("game.graphic.vsync", false);
    ASSERT_TRUE(first->saveFile());
    // The second round reads what the first one saved, so escaping that grew with every save would
    // show up in the name.
    for (int start = 0; start < 2; ++start) {
        auto next = load(dir, "game.xml", dir.readFile("game.xml"));
        ASSERT_TRUE(next->isLoaded()) << log.text();
        EXPECT_FALSE(next->getBool("game.graphic.vsync", true));
        EXPECT_EQ("Ann&#0;", valueOf(*next, "game.name"));
        ASSERT_TRUE(next->saveFile());
    }
    EXPECT_FALSE(log.contains("Error")) << log.text();
}

TEST(XMLConfigFileFormatsTest, AdjacentTextsAndSectionsAreReadAsOneValue)
{
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        const char* value;
    };
    // White space inside a section is kept, as in "- x ". A comment ends the value, while a tag
    // that the lenient reader drops leaves its neighbours joined. The two cases with x=1 send the
    // same kind of content through that reader.
    const Case cases[] = {
        {"a section then text", "<r><k><![CDATA[x]]>-</k></r>", "r.k", "x-"},
        {"text then a section", "<r><k>-<![CDATA[ x ]]></k></r>", "r.k", "- x "},
        {"two sections", "<r><k><![CDATA[a]]><![CDATA[b]]></k></r>", "r.k", "ab"},
        {"an empty section then text", "<r><k><![CDATA[]]>t</k></r>", "r.k", "t"},
        {"a comment ends them", "<r><k>a<!-- c -->b</k></r>", "r.k", "a"},
        {"not well-formed: a section then text", "<r x=1><k><![CDATA[x]]>-</k></r>", "r.k", "x-"},
        {"not well-formed: a dropped tag between", "<r x=1><k>a<!x>b</k></r>", "r.k", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "r.xml", c.text);
        ASSERT_TRUE(config->isLoaded()) << log.text();
        EXPECT_EQ(c.value, valueOf(*config, c.key));
        // Saving without a change must keep the joined value, however its parts are written out.
        ASSERT_TRUE(config->saveFile());
        auto again = load(dir, "r.xml", dir.readFile("r.xml"));
        ASSERT_TRUE(again->isLoaded());
        EXPECT_EQ(c.value, valueOf(*again, c.key));
    }
}

TEST(XMLConfigFileFormatsTest, ALenientReadingYieldsOnlyXmlNamesOrIsRefused)
{
    // Tags the lenient parser takes as unknown (and once wrote back as
    // element names) are left out; names no XML reader reads are refused.
    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, "game.xml", "<game x=1><input>\n<!x\n     <keyboard/>>\n<  keyboard/><mouse/></input></game>");
    ASSERT_TRUE(config->isLoaded()) << log.text();
    // The first unknown tag runs from "<!x" to the next ">", swallowing the keyboard element on
    // the way. The second ">" is left over as text, and the tag with spaces before its name is
    // dropped.
    EXPECT_EQ("game x=[1]\n input text [>]\n  mouse\n", listing(*config));
    ASSERT_TRUE(config->saveFile());
    EXPECT_TRUE(wellFormed(dir.readFile("game.xml"))) << dir.readFile("game.xml");

    // The raw byte A9 is no valid UTF-8 by itself; it is read as U+00A9, which the message shows
    // as C2 A9. That character is not allowed in XML names.
    const std::pair<std::string, const char*> refused[] = {
        {"<r><a\xa9 v=1/></r>", "the element name \"a\xc2\xa9\" is not an XML name"},
        {"<r><a\xa9\x80 v=\"\xe9\">x</a\xa9\x80></r>", "is not an XML name"},
        {"<r><a b\xa9=1/></r>", "the attribute name \"b\xc2\xa9\" is not an XML name"},
    };
    for (const auto& c : refused) {
        // Empties the log between cases, so a message from an earlier refusal can't satisfy the
        // check for this one.
        log.clear();
        auto bad = load(dir, "bad.xml", c.first);
        EXPECT_FALSE(bad->isLoaded()) << c.first;
        EXPECT_TRUE(log.contains(c.second)) << log.text();
        EXPECT_FALSE(bad->saveFile());
        EXPECT_EQ(c.first, dir.readFile("bad.xml"));
    }
}

TEST(XMLConfigFileFormatsTest, WhatTheLenientReaderReadsIsSavedWellFormedAndReadsBackTheSame)
{
    // The faults include unquoted values, bare ampersands, undeclared entities, several root
    // elements, comments holding "--", declarations in the wrong place and control bytes. Some
    // texts would be well-formed without their x=1, which is there to send the rest of their
    // content through the lenient reader.
    const std::string broken[] = {
        "<game><a v=1 w=\"2\">t</a></game>",
        "<game><a>R & D</a><b v=\"p&q\"/></game>",
        "<game><a>x&nbsp;y &copy;</a></game>",
        "<game><a>1</a></game><extra/><more>t</more>",
        "<game><!-- a -- b -->-<a/><!-- c ---></game>",
        "<!-- first --><?xml version=\"1.0\"?><game><a/></game>",
        "<game><? bad ?><?pi ok?><!DOCTYPE late><a/></game>",
        "<!DOCTYPE game [<!ENTITY e \"v\">]><game><b x=1/><a>&e;</a></game>",
        "<game>in<a/>after</game>text after",
        "<!DOCTYPE game [<!ATTLIST a unit CDATA \"px\">]><game x=1><a>t</a><a unit=\"em\"/></game>",
        "<game><a>\x01\x02 control</a><b v=\"&#0;\x1f\"/><c>\xe9</c></game>",
        "<game><a>&#x41;&#65;&lt;&amp;&gt;&quot;&apos;&#x10FF41;</a><b x=1/></game>",
        "<game>\n  <a>  spaced   out  </a>\n  <b x=1>\t\ttabs\t</b>\n</game>",
        "<?orvane-bytes?><game><a>&#x10FF01;&#x10FFE9;</a><b x=1/></game>",
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "b.xml", text);
        ASSERT_TRUE(config->isLoaded()) << log.text();
        ASSERT_TRUE(config->saveFile());
        const std::string saved = dir.readFile("b.xml");
        EXPECT_TRUE(wellFormed(saved)) << saved;
        auto again = load(dir, "b.xml", saved);
        ASSERT_TRUE(again->isLoaded()) << log.text();
        // Being well-formed is not enough: the repaired file must also give the same elements,
        // attributes and texts as the lenient reading of the broken one.
        EXPECT_EQ(listing(*config), listing(*again)) << saved;
        EXPECT_EQ(dir.readFile("b.xml"), saved);
        ASSERT_TRUE(again->saveFile());
        EXPECT_EQ(saved, dir.readFile("b.xml"));  // saving again changes nothing
    }
}

TEST(XMLConfigFileFormatsTest, AZeroByteIsRefusedWithItsLineAndEndPaddingIsNot)
{
    struct Case {
        const char* what;
        std::string text;
        const char* line;  // null: the file loads
    };
    const Case cases[] = {
        {"in a text", std::string("<r>\n<a>\nx\0y</a>\n</r>", 19), "(3): "},
        {"in an attribute value", std::string("<r>\n<a v=\"x\0y\"/>\n</r>", 20), "(2): "},
        {"in a declared windows-1252 file",
         std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r>\n\n\n<a>\0</a></r>", 64), "(5): "},
        {"padding the end", std::string("<r>\n<a>x</a>\n</r>\n\0\0\0\0", 22), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingLogSink log;
        auto config = load(dir, "z.xml", c.text);
        // Zeros behind the end of the document are only padding: the file loads, and the refusal
        // checks below do not apply to it.
        if (!c.line) {
            EXPECT_TRUE(config->isLoaded()) << log.text();
            EXPECT_EQ("x", valueOf(*config, "r.a"));
            continue;
        }
        EXPECT_FALSE(config->isLoaded());
        EXPECT_TRUE(log.contains("Error: " + dir.file("z.xml") + c.line +
                                 "the file holds a zero byte, which XML has no character for"))
            << log.text();
        // As the load was refused, the file must keep its bytes, zeros included, so the comparison
        // runs over the full length.
        EXPECT_FALSE(config->saveFile());
        EXPECT_EQ(c.text, dir.readFile("z.xml"));
    }
}
