// Tests of keyed access to XML documents, loading, saving and the value
// conventions of configuration files.
#include "base/io/XMLConfigFile.h"

#include "base/io/FileSystem.h"
#include "base/io/FileUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/XmlNode.h"
#include "base/util/EntityRegistry.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <time.h>

namespace {

std::unique_ptr<XMLConfigFile> parseText(const TempDir& dir, const std::string& text,
                                         const std::string& name = "test.xml")
{
    dir.writeFile(name, text);
    return std::unique_ptr<XMLConfigFile>(
        new XMLConfigFile(new NativeFile(dir.file(name), File::MODE_READ), dir.file(name)));
}

std::string valueOf(const XMLConfigFile& config, const char* key)
{
    const char* value = config.getValue(key);
    return value ? value : "<null>";
}

int countChildren(XMLConfigFile& config, const char* path, const char* name)
{
    XmlNode* parent = config.findElement(path, false);
    int count = 0;
    for (XmlNode* e = parent ? parent->firstChildElement(name) : nullptr; e; e = e->nextSiblingElement(name))
        ++count;
    return count;
}

// A file that claims a size and reads fewer bytes, scribbling past them.
class ShortReadFile : public File {
public:
    ShortReadFile(std::string bytes, int claimedSize, int readResult)
        : bytes_(std::move(bytes)), claimedSize_(claimedSize), readResult_(readResult)
    {
        mode_ = MODE_READ;
        open_ = true;
    }
    int read(void* buffer, int count) override
    {
        if (readResult_ < 0)
            return -1;
        memset(buffer, 'x', static_cast<size_t>(count));
        memcpy(buffer, bytes_.data(), bytes_.size());
        return static_cast<int>(bytes_.size());
    }
    int write(const void*, int) override { return -1; }
    int seek(int) override { return 0; }
    int size() override { return claimedSize_; }
    bool eof() override { return true; }
    uint64_t getFileTime() override { return 0; }
    bool hasError() override { return false; }

private:
    std::string bytes_;
    int claimedSize_;
    int readResult_;
};

const char* kGame =
    "<game version=\"2\">\n"
    "  <graphic><display><width>800</width></display></graphic>\n"
    "  <a><attr x=\"1\"/><five>5</five><comment><!-- c -->text</comment><empty></empty>"
    "<nested><b/>t</nested><b>0</b><b>1</b></a>\n"
    "</game>\n";

}  // namespace

TEST(XMLConfigFileTest, KeysResolveAgainstTheTree)
{
    TempDir dir;
    auto config = parseText(dir, kGame);
    ASSERT_TRUE(config->isLoaded());
    struct Case { const char* key; const char* value; };
    const Case cases[] = {
        { "game.graphic.display.width", "800" },
        { "GAME.graphic.display.width", "800" },  // the root ignores case
        { "Game.graphic.display.width", "800" },
        { "game.Graphic.display.width", "<null>" },  // below it case counts
        { "game#version", "2" },
        { "game", "<null>" },  // the root's first child is an element
        { "game.graphic.display.width#unit", "<null>" },
        { "game.graphic(0).display.width", "800" },
        { "game.graphic(x).display.width", "800" },  // no digits: index 0
        { "game.graphic(1).display.width", "<null>" },
        { "game(0).graphic.display.width", "<null>" },  // no index on the root
        { "other.graphic.display.width", "<null>" },
        { "game.a.attr", "<null>" },  // an attribute but no text
        { "game.a.attr#x", "1" },
        { "game.a.five", "5" },
        { "game.a.comment", "<null>" },
        { "game.a.empty", "<null>" },
        { "game.a.nested", "<null>" },
        { "game.a.b", "0" },
        { "game.a.b(1)", "1" },
        { "game.a.b(5)", "<null>" },
        { "game.a#x#y", "<null>" },
        { "game.a.attr#x#y", "1" },  // further pieces are ignored
        { "#width", "<null>" },
        { "game..graphic", "<null>" },
        { "game.graphic.", "<null>" },
        { ".game", "<null>" },
        { "game.a.b(-1)", "<null>" },
        { "", "<null>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, valueOf(*config, c.key)) << c.key;
    EXPECT_EQ(nullptr, config->getValue(nullptr));
    EXPECT_EQ(2, countChildren(*config, "game.a", "b"));  // reading created nothing
}

TEST(XMLConfigFileTest, SetValueCreatesWhatIsMissing)
{
    TempDir dir;
    auto config = parseText(dir, kGame);
    EXPECT_FALSE(config->hasKey("game.new.entry#x"));
    config->setValue("game.new.entry#x", "7");
    EXPECT_TRUE(config->hasKey("game.new.entry#x"));
    EXPECT_TRUE(config->hasKey("game.new.entry#other"));  // the attribute is not looked at
    EXPECT_EQ("7", valueOf(*config, "game.new.entry#x"));
    EXPECT_EQ("<null>", valueOf(*config, "game.new.entry"));

    config->setValue("game.graphic.display.width", "1024");
    EXPECT_EQ("1024", valueOf(*config, "game.graphic.display.width"));
    config->setValue("game.graphic.display.height", "768");
    EXPECT_EQ("768", valueOf(*config, "game.graphic.display.height"));
    config->setValue("game.a.nested", "ignored");  // first child is an element
    EXPECT_EQ("<null>", valueOf(*config, "game.a.nested"));
    EXPECT_EQ(1, countChildren(*config, "game.a.nested", "b"));

    for (const char* bad : { "other.x", "game..x", "game.x.", "game.a.b(-2)", "game.a#" }) {
        config->setValue(bad, "v");
        EXPECT_FALSE(config->hasKey("game.x")) << bad;
    }
    EXPECT_EQ(2, countChildren(*config, "game.a", "b"));
    config->setValue(nullptr, "v");
}

TEST(XMLConfigFileTest, SetValueWithIndexAppendsTheMissingSiblings)
{
    TempDir dir;
    auto config = parseText(dir, "<root><a><b>first</b></a></root>");
    config->setValue("root.a.b(2)", "third");
    EXPECT_EQ(3, countChildren(*config, "root.a", "b"));
    EXPECT_EQ("first", valueOf(*config, "root.a.b"));
    EXPECT_EQ("<null>", valueOf(*config, "root.a.b(1)"));
    EXPECT_EQ("third", valueOf(*config, "root.a.b(2)"));
}

TEST(XMLConfigFileTest, HugeIndexIsRefusedInsteadOfBuildingElements)
{
    TempDir dir;
    RecordingLogSink log;
    auto config = parseText(dir, "<root><a><b>first</b></a></root>");
    for (const char* key : {"root.a.b(2000000000)", "root.a.b(4097).c", "root.x(99999999999)#y"})
        config->setValue(key, "v");
    EXPECT_EQ(1, countChildren(*config, "root.a", "b"));
    EXPECT_FALSE(config->hasKey("root.x"));
    EXPECT_NE(std::string::npos, log.text().find("Error: xml key root.a.b(2000000000)")) << log.text();
    // The largest index that may be created still is.
    config->setValue("root.a.b(4096)", "last");
    EXPECT_EQ(4097, countChildren(*config, "root.a", "b"));
    EXPECT_EQ("last", valueOf(*config, "root.a.b(4096)"));
}

TEST(XMLConfigFileTest, NewDocumentSavesOnlyItsRoot)
{
    TempDir dir;
    std::unique_ptr<XMLConfigFile> config(XMLConfigFile::createNew("Made", dir.file("new.xml"), "level"));
    EXPECT_TRUE(config->isLoaded());
    EXPECT_STREQ("Made", config->getName());
    EXPECT_EQ(config.get(), EntityRegistry::getInstance().findEntity(config->getId()));
    ASSERT_TRUE(config->saveFile());
    std::string saved = dir.readFile("new.xml");
    EXPECT_EQ(std::string::npos, saved.find("<?xml"));
    EXPECT_EQ("<level />", saved.substr(0, saved.find_last_not_of("\n") + 1));
}

TEST(XMLConfigFileTest, SaveReplacesTheFileThroughATemporary)
{
    TempDir dir;
    auto config = parseText(dir, "<game><x>1</x></game>", "game.xml");
    chmod(dir.file("game.xml").c_str(), 0640);
    config->setInt("game.x", 2);
    config->setValue("game.y#z", "3");
    ASSERT_TRUE(config->saveFile());
    auto again = parseText(dir, dir.readFile("game.xml"), "game.xml");
    EXPECT_EQ("2", valueOf(*again, "game.x"));
    EXPECT_EQ("3", valueOf(*again, "game.y#z"));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("game.xml").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777u);  // the permissions survive the rename
    // Nothing left beside it.
    std::vector<FileUtil::DirectoryEntry> entries;
    FileUtil::listDirectory(dir.path(), entries);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("game.xml", entries[0].name);
}

TEST(XMLConfigFileTest, FailedSaveIsLoggedAndKeepsTheOldFile)
{
    TempDir dir;
    RecordingLogSink log;
    // The target is a folder: the temporary is written, the rename fails.
    ::mkdir(dir.file("taken.xml").c_str(), 0777);
    std::unique_ptr<XMLConfigFile> config(XMLConfigFile::createNew("c", dir.file("taken.xml"), "root"));
    EXPECT_FALSE(config->saveFile());
    EXPECT_TRUE(log.contains("Error: Can't save xml file " + dir.file("taken.xml") + "\n"));
    struct stat st;
    EXPECT_EQ(0, stat(dir.file("taken.xml").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    log.clear();
    std::unique_ptr<XMLConfigFile> nowhere(XMLConfigFile::createNew("c", dir.file("no/folder.xml"), "root"));
    EXPECT_FALSE(nowhere->saveFile());
    EXPECT_TRUE(log.contains("Error: Can't save xml file"));
}

TEST(XMLConfigFileTest, ParseErrorIsLoggedWithItsLineAndIgnoresWrites)
{
    TempDir dir;
    dir.writeFile("old.xml", "keep");
    RecordingLogSink log;
    auto config = parseText(dir, "<game>\n<a>1</a>\n<b></c>\n</game>\n", "bad.xml");
    EXPECT_FALSE(config->isLoaded());
    EXPECT_EQ(dir.file("bad.xml"), config->getFileName());
    EXPECT_TRUE(log.contains("Error: " + dir.file("bad.xml") + "(3): ")) << log.text();
    EXPECT_EQ("<null>", valueOf(*config, "game.a"));
    EXPECT_TRUE(config->hasKey("game.a"));  // from what the parser built
    config->setValue("game.a", "2");
    EXPECT_EQ("<null>", valueOf(*config, "game.a"));
    EXPECT_FALSE(config->saveFile());
    EXPECT_EQ("<game>\n<a>1</a>\n<b></c>\n</game>\n", dir.readFile("bad.xml"));
}

TEST(XMLConfigFileTest, LoadThroughTheFileSystem)
{
    TempDir dir;
    dir.writeFile("data/Shared/Font.xml", "<font><texture>f.png</texture></font>");
    FileSystem& fs = FileSystem::getInstance();
    fs.removeAllLoaders();
    fs.addLoader(new NativeFileLoader(dir.file("data/"), 10));
    RecordingLogSink log;
    {
        XMLConfigFile config("shared/font.xml", "defaultFont", true);
        EXPECT_TRUE(config.isLoaded());
        EXPECT_STREQ("XMLConfigFile", config.getClassName());
        EXPECT_EQ(&config, EntityRegistry::getInstance().findEntity(config.getId()));
        EXPECT_EQ("f.png", valueOf(config, "font.texture"));
    }
    {
        XMLConfigFile missing("missing.xml", "ConfigFile", false);
        EXPECT_FALSE(missing.isLoaded());
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(missing.getId()));
        EXPECT_EQ("", missing.getFileName());
        EXPECT_FALSE(missing.hasKey("game"));
        EXPECT_TRUE(log.contains("Error: Failed to open xml file missing.xml'\n"));
    }
    fs.removeAllLoaders();
}

TEST(XMLConfigFileTest, ShortReadEndsTheTextAtTheBytesRead)
{
    XMLConfigFile config(new ShortReadFile("<a>1</a>", 64, 8), "short.xml");
    EXPECT_STREQ("ShaderCacheFile", config.getName());
    ASSERT_TRUE(config.isLoaded());
    EXPECT_EQ("1", valueOf(config, "a"));
}

TEST(XMLConfigFileTest, UnreadableSizeOrDataFailsTheLoad)
{
    RecordingLogSink log;
    XMLConfigFile noSize(new ShortReadFile("<a>1</a>", -1, 8), "nosize.xml");
    EXPECT_FALSE(noSize.isLoaded());
    EXPECT_TRUE(log.contains("Error: Failed to read xml file nosize.xml\n"));
    XMLConfigFile noData(new ShortReadFile("<a>1</a>", 8, -1), "nodata.xml");
    EXPECT_FALSE(noData.isLoaded());
    EXPECT_TRUE(log.contains("Error: Failed to read xml file nodata.xml\n"));
    EXPECT_EQ(nullptr, noData.getValue("a"));
    XMLConfigFile none(static_cast<File*>(nullptr), "none.xml");
    EXPECT_TRUE(log.contains("Error: Failed to open xml file none.xml'\n"));
}

TEST(XMLConfigFileTest, TypedValuesFollowTheConventions)
{
    TempDir dir;
    auto config = parseText(dir, "<c><i> -12abc</i><n>abc</n><big>99999999999</big>"
                                 "<t>TRUE</t><y>yes</y><f>1.5e2</f><F>2E5</F></c>");
    EXPECT_EQ(-12, config->getInt("c.i"));
    EXPECT_EQ(0, config->getInt("c.n"));
    EXPECT_EQ(INT_MAX, config->getInt("c.big"));
    EXPECT_EQ(7, config->getInt("c.missing", 7));
    EXPECT_TRUE(config->getBool("c.t"));
    EXPECT_FALSE(config->getBool("c.y"));
    EXPECT_TRUE(config->getBool("c.missing", true));
    EXPECT_FLOAT_EQ(150.0f, config->getFloat("c.f"));
    EXPECT_FLOAT_EQ(2.0f, config->getFloat("c.F"));  // the engine's reader stops at "E"
    EXPECT_FLOAT_EQ(0.0f, config->getFloat("c.missing"));

    config->setFloat("c.out.f", 1.5f);
    config->setInt("c.out.i", -3);
    config->setBool("c.out.b", true);
    config->setBool("c.out.nb", false);
    EXPECT_EQ("1.500000", valueOf(*config, "c.out.f"));
    EXPECT_EQ("-3", valueOf(*config, "c.out.i"));
    EXPECT_EQ("true", valueOf(*config, "c.out.b"));
    EXPECT_EQ("false", valueOf(*config, "c.out.nb"));
}

TEST(XMLConfigFileTest, DocumentNestedTooDeepIsRefusedBeforeParsing)
{
    TempDir dir;
    RecordingLogSink log;
    // Deep enough to run the parser's recursion out of stack.
    std::string deep;
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";
    auto config = parseText(dir, deep, "deep.xml");
    EXPECT_FALSE(config->isLoaded());
    EXPECT_EQ(nullptr, config->getValue("a"));
    EXPECT_TRUE(log.contains("Error: " + dir.file("deep.xml") + ": elements nested deeper than 4096 levels"))
        << log.text();

    // Just at the limit it loads; siblings, empty elements, comments, CDATA
    // and quoted ">" do not count as levels.
    std::string atLimit;
    for (size_t i = 0; i < XMLConfigFile::MAX_DEPTH; ++i)
        atLimit += i == 1 ? "<b x=\"/>\" y='>'><!-- <c> --><![CDATA[<d>]]><e/><e/>" : "<b>";
    for (size_t i = 0; i < XMLConfigFile::MAX_DEPTH; ++i)
        atLimit += "</b>";
    log.clear();
    auto fine = parseText(dir, atLimit, "limit.xml");
    EXPECT_TRUE(fine->isLoaded()) << log.text();
    EXPECT_EQ("/>", valueOf(*fine, "b.b#x"));
}

TEST(XMLConfigFileTest, AnEmptyElementCountsItsLevelInEitherReader)
{
    // The innermost element, empty or left open at the end, lies one level
    // below its parent: at 4097 the file is refused whether it is
    // well-formed or read leniently (a stray "&" in the text); at 4096 it
    // loads both ways.
    struct Case {
        const char* what;
        size_t open;
        const char* leaf;
        const char* text;
        bool loads;
    };
    const Case cases[] = {
        {"well-formed, empty leaf past the limit", XMLConfigFile::MAX_DEPTH, "<e/>", "", false},
        {"lenient, empty leaf past the limit", XMLConfigFile::MAX_DEPTH, "<e/>", "p&q", false},
        {"lenient, open leaf past the limit", XMLConfigFile::MAX_DEPTH, "<e>", "p&q", false},
        {"well-formed, empty leaf at the limit", XMLConfigFile::MAX_DEPTH - 1, "<e/>", "", true},
        {"lenient, empty leaf at the limit", XMLConfigFile::MAX_DEPTH - 1, "<e/>", "p&q", true},
    };
    TempDir dir;
    RecordingLogSink log;
    for (const Case& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.open; ++i)
            text += "<b>";
        text += std::string(c.text) + c.leaf;
        for (size_t i = 0; i < c.open; ++i)
            text += "</b>";
        log.clear();
        auto config = parseText(dir, text, "leaf.xml");
        EXPECT_EQ(c.loads, config->isLoaded()) << c.what << ": " << log.text().substr(0, 300);
        if (!c.loads)
            EXPECT_TRUE(log.contains("elements nested deeper than 4096 levels")) << c.what << ": " << log.text();
    }
}

TEST(XMLConfigFileTest, NestingIsCountedAsTheParserReadsTheText)
{
    // Each prefix makes a reader that does not follow the parser's own rules
    // lose sight of the start tags after it; the parser then recurses once
    // per tag.
    struct Case {
        const char* what;
        std::string prefix;
        std::string suffix;
        // Why the file is refused: too deep, unless the parser stops first.
        const char* reason;
    };
    const std::string bom = "\xef\xbb\xbf";
    const char* deeper = "elements nested deeper than 4096 levels";
    // A broken UTF-8 sequence reaches the parser as the windows-1252
    // character of its byte, so it steps over no quote: the attribute after
    // it is what stops the parser.
    const char* attributes = "Error reading Attributes";
    const Case cases[] = {
        {"a quote inside a DOCTYPE-like tag", "<!'>", "'>", deeper},
        {"a quote inside the declaration", "<?xml version='1.0' x'?>", "'>", deeper},
        {"a quote in a processing instruction", "<r><?p '?>", "'>", deeper},
        {"byte 127 starting an element name", "", "", deeper},
        {"a UTF-8 sequence stepping over a closing quote", bom + "<r><a b=\"\xc3\"='\">", "'", attributes},
        {"a character reference running past a quote", "<r><a b=\"&#x\" c='x;\">", "'", deeper},
        {"the declaration's UTF-8 stepping over a quote",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a b=\"\xe0\"='\">", "'", attributes},
    };
    TempDir dir;
    RecordingLogSink log;
    for (const Case& c : cases) {
        std::string text = c.prefix;
        const std::string open = c.prefix.empty() ? "<\x7f>" : "<x>";
        for (int i = 0; i < 40000; ++i)
            text += open;
        text += c.suffix;
        log.clear();
        auto config = parseText(dir, text, "hidden.xml");
        EXPECT_FALSE(config->isLoaded()) << c.what;
        EXPECT_TRUE(log.contains(c.reason)) << c.what << ": " << log.text();
    }

    // The other way round, nothing valid counts extra: Latin-1 text ends just
    // before an end tag (read as UTF-8 its last letter would swallow the
    // "</"), but the declared encoding is not UTF-8, so siblings stay
    // siblings (and their values are read in UTF-8).
    std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><list>";
    for (int i = 0; i < 6000; ++i)
        latin += "<name>Jos\xe9</name>";
    latin += "</list>";
    log.clear();
    auto latinConfig = parseText(dir, latin, "latin.xml");
    EXPECT_TRUE(latinConfig->isLoaded()) << log.text().substr(0, 300);
    EXPECT_EQ("Jos\xc3\xa9", valueOf(*latinConfig, "list.name(5999)"));

    // Well-formed UTF-8 and a ">" inside the declaration's values do not
    // count as levels either.
    std::string utf8 = "<?xml version='1.0>' encoding=\"UTF-8\"?><list>";
    for (int i = 0; i < 6000; ++i)
        utf8 += "<name a=\"caf\xc3\xa9\">Jos\xc3\xa9 &amp; &#233;</name>";
    utf8 += "</list>";
    log.clear();
    auto wide = parseText(dir, utf8, "utf8.xml");
    EXPECT_TRUE(wide->isLoaded()) << log.text().substr(0, 300);
    EXPECT_EQ("caf\xc3\xa9", valueOf(*wide, "list.name(5999)#a"));
}

TEST(XMLConfigFileTest, OneKeyCreatesABoundedNumberOfElements)
{
    TempDir dir;
    RecordingLogSink log;
    auto config = parseText(dir, "<root/>");
    // Each piece alone is allowed; together they would multiply.
    std::string key = "root";
    for (int i = 0; i < 1000; ++i)
        key += ".a(4096)";
    config->setValue(key.c_str(), "v");
    XmlNode* root = config->findElement("root", false);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(nullptr, root->getFirstChild());
    EXPECT_TRUE(log.contains("more than 8192 at once")) << log.text().substr(0, 300);

    // A chain deeper than a document may be is not built either.
    std::string chain = "root";
    for (size_t i = 0; i < XMLConfigFile::MAX_DEPTH; ++i)
        chain += ".c";
    config->setValue(chain.c_str(), "v");
    EXPECT_FALSE(config->hasKey("root.c"));

    // What exists already is not counted.
    config->setValue("root.a(4096)", "x");
    config->setValue("root.a(4096).b(4000)", "y");
    EXPECT_EQ("y", valueOf(*config, "root.a(4096).b(4000)"));
}

TEST(XMLConfigFileTest, NamesTheParserCannotReadBackAreRefused)
{
    TempDir dir;
    RecordingLogSink log;
    auto config = parseText(dir, "<save><ok>1</ok></save>", "save.xml");
    const char* refused[] = {"save.player name", "save.ok#first name", "save.1st", "save.ok#-x", "save.a<b",
                             "save.ok#a=b", "save.x/y", "save.ok#\"q\""};
    for (const char* key : refused) {
        log.clear();
        config->setValue(key, "Bob");
        EXPECT_TRUE(log.contains("which is not an XML name")) << key;
    }
    const char* accepted[] = {"save.player_name", "save._x", "save.a-b:c", "save.ok#data-x", "save.\xc3\xa9t\xc3\xa9"};
    for (const char* key : accepted)
        config->setValue(key, "Bob");
    ASSERT_TRUE(config->saveFile());
    auto again = parseText(dir, dir.readFile("save.xml"), "save.xml");
    ASSERT_TRUE(again->isLoaded()) << dir.readFile("save.xml");
    EXPECT_EQ("1", valueOf(*again, "save.ok"));
    for (const char* key : accepted)
        EXPECT_EQ("Bob", valueOf(*again, key)) << key;
    EXPECT_FALSE(again->hasKey("save.player name"));

    log.clear();
    EXPECT_EQ(nullptr, XMLConfigFile::createNew("c", dir.file("r.xml"), "my root"));
    EXPECT_EQ(nullptr, XMLConfigFile::createNew("c", dir.file("r.xml"), ""));
    EXPECT_TRUE(log.contains("can't have the root element \"my root\": not an XML name")) << log.text();
}

namespace {

// Processor time of this process, in seconds: what a parse costs, not how
// busy the machine is.
double cpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const size_t MEGABYTE = 1 << 20;

// n attributes on one element, padded with spaces inside the tag to 1 MB.
std::string flatAttributes(int n)
{
    std::string text = "<game><big";
    for (int i = 0; i < n; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i % 10) + "\"";
    if (text.size() < MEGABYTE - 16)
        text += std::string(MEGABYTE - 16 - text.size(), ' ');
    return text + "/></game>";
}

// depth nested elements holding copies of leaf up to 1 MB (none when empty).
std::string chainWithLeaves(int depth, const std::string& leaf)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<c>";
        close += "</c>";
    }
    std::string text = "<game>" + open;
    while (!leaf.empty() && text.size() + leaf.size() + close.size() + 7 <= MEGABYTE)
        text += leaf;
    return text + close + "</game>";
}

}  // namespace

TEST(XMLConfigFileTest, AMegabyteFileOfAnyShapeLoadsOrIsRefusedWithinASecond)
{
    // Well-formed text loads whatever its shape. Text that is not goes to
    // the lenient parser, whose cost grows faster than the text on some
    // shapes: those are refused before it runs.
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        std::string key;  // read back when it loads
        const char* value;
    };
    std::string leaves = "<game>";
    while (leaves.size() < MEGABYTE)
        leaves += "<e v=\"1\"/>";
    leaves += "<last v=\"2\"/></game>";
    std::string fewAttributes = "<game>";
    while (fewAttributes.size() < MEGABYTE) {
        fewAttributes += "<e";
        for (int i = 0; i < 64; ++i)
            fewAttributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        fewAttributes += "/>";
    }
    fewAttributes += "</game>";
    auto chainKey = [](int depth, const char* leaf) {
        std::string key = "game";
        for (int i = 0; i < depth; ++i)
            key += ".c";
        return key + leaf;
    };
    // An unquoted attribute value on the root: only the lenient parser reads it.
    auto lenient = [](std::string text) { return text.replace(0, 6, "<game x=1>"); };
    const Case cases[] = {
        {"25k attributes on one element", flatAttributes(25000), true, "game.big#a24999", "9"},
        {"50k attributes on one element", flatAttributes(50000), true, "game.big#a49998", "8"},
        {"100k attributes on one element", flatAttributes(100000), true, "game.big#a0", "0"},
        {"250k leaves under a 2,000-deep chain", chainWithLeaves(2000, "<l/>"), true, chainKey(2000, ".l(1000)"),
         "<null>"},
        {"text and leaves under a 4,000-deep chain", chainWithLeaves(4000, "<l>t</l>"), true,
         chainKey(4000, ".l(20000)"), "t"},
        {"100k leaves side by side", leaves, true, "game.last#v", "2"},
        {"64 attributes on each element", fewAttributes, true, "game.e(1500)#a63", "63"},
        {"a 4,096-deep chain alone", chainWithLeaves(4094, ""), true, "game.c.c#x", "<null>"},
        {"64 attributes on each element behind a DOCTYPE", "<!DOCTYPE game>\n" + fewAttributes, true,
         "game.e(1500)#a63", "63"},
        {"not well-formed: 25k attributes on one element", lenient(flatAttributes(25000)), false, "", nullptr},
        {"not well-formed: 100k attributes on one element", lenient(flatAttributes(100000)), false, "", nullptr},
        {"not well-formed: 250k leaves under a 2,000-deep chain", lenient(chainWithLeaves(2000, "<l/>")), false, "",
         nullptr},
        {"not well-formed: text and leaves under a 4,000-deep chain", lenient(chainWithLeaves(4000, "<l>t</l>")),
         false, "", nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingLogSink log;
        const double start = cpuSeconds();
        auto config = parseText(dir, c.text, "big.xml");
        const double seconds = cpuSeconds() - start;
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(c.loads, config->isLoaded()) << log.text().substr(0, 300);
        if (c.loads) {
            EXPECT_EQ(c.value, valueOf(*config, c.key.c_str()));
            EXPECT_TRUE(config->hasKey(c.key.c_str()));
            EXPECT_FALSE(log.contains("Error")) << log.text().substr(0, 300);
        } else {
            EXPECT_TRUE(log.contains("Error: " + dir.file("big.xml") + ": the file is not well-formed XML"))
                << log.text().substr(0, 300);
            EXPECT_EQ(nullptr, config->getValue("game"));
        }
    }
    // A long list that is not well-formed is read too, at the lenient
    // parser's own pace (about half a second a megabyte, more in a
    // sanitizer build): its time is its size's, so it is not timed here.
    RecordingLogSink log;
    auto list = parseText(dir, lenient(leaves), "big.xml");
    EXPECT_TRUE(list->isLoaded()) << log.text().substr(0, 300);
    EXPECT_EQ("2", valueOf(*list, "game.last#v"));
}

TEST(XMLConfigFileTest, ReadingAListInOrderByIndexCostsOneStepASibling)
{
    // Custom shaders and the shader cache read their lists this way; 60,000
    // siblings walked from the first for each key take billions of steps.
    const int count = 60000;
    std::string text = "<list><items>";
    for (int i = 0; i < count; ++i)
        text += "<item name=\"n" + std::to_string(i) + "\" target=\"t" + std::to_string(i) + "\"/>";
    text += "</items></list>";
    TempDir dir;
    auto config = parseText(dir, text);
    ASSERT_TRUE(config->isLoaded());
    const double start = cpuSeconds();
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const std::string key = "list.items.item(" + std::to_string(i) + ")";
        wrong += valueOf(*config, (key + "#name").c_str()) != "n" + std::to_string(i);
        wrong += valueOf(*config, (key + "#target").c_str()) != "t" + std::to_string(i);
    }
    EXPECT_EQ(nullptr, config->getValue(("list.items.item(" + std::to_string(count) + ")#name").c_str()));
    EXPECT_EQ(0, wrong);
    // A fraction of a second (a few seconds in a sanitizer build); walking
    // from the first sibling for each key takes minutes.
    EXPECT_LT(cpuSeconds() - start, 10.0);
}

TEST(XMLConfigFileTest, WritingAListInOrderByIndexAppendsOneSiblingAKey)
{
    // A game saving a list (scores, a level's objects) writes it this way:
    // each key appends one sibling, found from where the last one was
    // written, up to the most a key may create; then writes behind the
    // last one change what is there.
    const int count = int(XMLConfigFile::MAX_CREATED_INDEX) + 1;
    TempDir dir;
    auto config = parseText(dir, "<list><items><item name=\"old\"/></items></list>");
    ASSERT_TRUE(config->isLoaded());
    for (int i = 0; i < count; ++i) {
        const std::string key = "list.items.item(" + std::to_string(i) + ")";
        config->setValue((key + "#name").c_str(), ("n" + std::to_string(i)).c_str());
        config->setValue((key + "#target").c_str(), ("t" + std::to_string(i)).c_str());
    }
    {
        RecordingLogSink log;
        config->setValue(("list.items.item(" + std::to_string(count) + ")#name").c_str(), "refused");
        EXPECT_TRUE(log.contains("can be created")) << log.text();
    }
    config->setValue("list.items.item(10)#name", "again");
    config->setValue("list.items.item(4000)#name", "later");
    XmlNode* items = config->findElement("list.items", false);
    ASSERT_NE(nullptr, items);
    int seen = 0, wrong = 0;
    for (XmlNode* e = items->firstChildElement("item"); e; e = e->nextSiblingElement("item"), ++seen) {
        const std::string name = seen == 10 ? "again" : seen == 4000 ? "later" : "n" + std::to_string(seen);
        wrong += std::string(e->getAttribute("name")) != name;
        wrong += std::string(e->getAttribute("target")) != "t" + std::to_string(seen);
    }
    EXPECT_EQ(count, seen);
    EXPECT_EQ(0, wrong);
}

TEST(XMLConfigFileTest, KeysReadInAnyOrderFindTheirElements)
{
    // Lists inside lists, read forwards, backwards, across each other and
    // after elements were appended by a write.
    TempDir dir;
    auto config = parseText(dir,
                            "<r><a><b v=\"0\"><c v=\"00\"/><c v=\"01\"/></b><x/><b v=\"1\"><c v=\"10\"/></b>"
                            "<b v=\"2\"><c v=\"20\"/><c v=\"21\"/><c v=\"22\"/></b></a>"
                            "<a><b v=\"A0\"/><b v=\"A1\"/></a></r>");
    ASSERT_TRUE(config->isLoaded());
    const std::pair<const char*, const char*> reads[] = {
        {"r.a.b(2)#v", "2"},          {"r.a.b(0)#v", "0"},          {"r.a.b(1).c(0)#v", "10"},
        {"r.a.b(2).c(2)#v", "22"},    {"r.a.b(2).c(1)#v", "21"},    {"r.a.b(0).c(1)#v", "01"},
        {"r.a.b(0).c(2)#v", "<null>"}, {"r.a(1).b(1)#v", "A1"},      {"r.a(1).b(0)#v", "A0"},
        {"r.a.b(1)#v", "1"},          {"r.a.b(3)#v", "<null>"},     {"r.a.x.b#v", "<null>"},
        {"r.a(1).b(2)#v", "<null>"},  {"r.a.b(2).c(0)#v", "20"},
    };
    for (const auto& read : reads)
        EXPECT_EQ(read.second, valueOf(*config, read.first)) << read.first;
    config->setValue("r.a.b(4)#v", "4");
    config->setValue("r.a.b(2).c(3)#v", "23");
    const std::pair<const char*, const char*> after[] = {
        {"r.a.b(2).c(3)#v", "23"}, {"r.a.b(3)#v", "<null>"}, {"r.a.b(4)#v", "4"},
        {"r.a.b(2).c(2)#v", "22"}, {"r.a.b(1)#v", "1"}, {"r.a(1).b(1)#v", "A1"},
    };
    for (const auto& read : after)
        EXPECT_EQ(read.second, valueOf(*config, read.first)) << read.first;
    EXPECT_TRUE(config->hasKey("r.a.b(3)"));
    EXPECT_FALSE(config->hasKey("r.a.b(5)"));
}

TEST(XMLConfigFileTest, TextsAndValuesAreReadAsTheFilesHaveAlwaysBeenRead)
{
    // Well-formed text and text that is not (read by the lenient parser)
    // give the same values by the same rules: texts trimmed and their white
    // space runs made one space unless written as references or in a CDATA
    // section, entities decoded, every value in UTF-8 (a file without a
    // declaration that is not UTF-8 read as windows-1252), control bytes
    // kept.
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        std::string value;
    };
    const Case cases[] = {
        {"white space trimmed and joined", "<r><a>\n   two   words \t\n</a></r>", "r.a", "two words"},
        {"references kept", "<r><a>&#x20;x&#x9;&#xA;y&#x20;</a></r>", "r.a", " x\t\ny "},
        {"entities", "<r><a b=\"&lt;&amp;&gt;&quot;&apos;&#65;\">&lt;&amp;&#x42;</a></r>", "r.a#b", "<&>\"'A"},
        {"entities in a text", "<r><a>&lt;&amp;&#x42;</a></r>", "r.a", "<&B"},
        {"a CDATA section whole", "<r><a><![CDATA[  <x>  & ]]></a></r>", "r.a", "  <x>  & "},
        {"Latin-1 without a declaration", "<r><a n=\"Jos\xe9\">\xe9t\xe9</a></r>", "r.a#n", "Jos\xc3\xa9"},
        {"Latin-1 text", "<r><a>\xe9t\xe9</a></r>", "r.a", "\xc3\xa9t\xc3\xa9"},
        {"windows-1252 without a declaration", "<r><a>\x80 \x93q\x94</a></r>", "r.a",
         "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d"},
        {"UTF-8 names and values", "<r><\xc3\xa9t\xc3\xa9 v=\"caf\xc3\xa9\"/></r>", "r.\xc3\xa9t\xc3\xa9#v",
         "caf\xc3\xa9"},
        {"control bytes", "<r><a v=\"\x01\x1f\">x\x02y</a></r>", "r.a#v", "\x01\x1f"},
        {"8-bit names", "<r><\xe9t\xe9 v=\"\xe9\">x</\xe9t\xe9></r>", "r.\xc3\xa9t\xc3\xa9#v", "\xc3\xa9"},
        {"Latin-1 character references", "<r><a v=\"&#233;\xe9&#x4e2d;\"/></r>", "r.a#v",
         "\xc3\xa9\xc3\xa9\xe4\xb8\xad"},
        {"UTF-8 character references", "<r><a v=\"&#233;&#x4e2d;\"/></r>", "r.a#v", "\xc3\xa9\xe4\xb8\xad"},
        {"a byte-order mark", "\xef\xbb\xbf<r><a>1</a></r>", "r.a", "1"},
        {"a declaration naming another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xe9</a></r>",
         "r.a", "\xc3\xa9"},
        {"a comment first", "<r><a><!-- c -->t</a></r>", "r.a", "<null>"},
        {"a processing instruction", "<?pi x?><r><?q y?><a>1</a></r>", "r.a", "1"},
        {"not well-formed: an unquoted value", "<r><a v=1 w=\"2\">t</a></r>", "r.a#v", "1"},
        {"not well-formed: a lone &", "<r><a v=\"1\">R & D</a></r>", "r.a#v", "1"},
        {"not well-formed: an undeclared entity", "<r><a v=\"1\">x&nbsp;y</a></r>", "r.a#v", "1"},
        {"not well-formed: two roots", "<r><a>1</a></r><s/>", "r.a", "1"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        RecordingLogSink log;
        auto config = parseText(dir, c.text);
        EXPECT_TRUE(config->isLoaded()) << c.what << ": " << log.text();
        EXPECT_EQ(c.value, valueOf(*config, c.key)) << c.what;
    }
    // Entities a document declares are not expanded (a few lines of them
    // could otherwise expand to gigabytes).
    auto declared = parseText(dir, "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a>&e;</a></r>");
    EXPECT_EQ(std::string::npos, valueOf(*declared, "r.a").find("boom"));
}

TEST(XMLConfigFileTest, EveryValueWrittenIsReadBackAsItWas)
{
    // Values a game may hold, as attributes and as texts, saved and loaded
    // again: nothing trimmed, joined, decoded twice or lost.
    const std::string values[] = {
        "plain", "two words", " lead", "trail ", "a  b", "tab\there", "line\nend", "cr\r\nlf", "\r", " ", "  ",
        "<&>\"'", "]]>", "a]]>b", "&amp;", "&#x41;", "&#65;", "Jos\xe9", "caf\xc3\xa9", "\x01\x02\x1f\x7f",
        "\x0b\x0c", "\xe9\xbc\x80\xee\x80\x81", "\xef\xbb\xbf", "<![CDATA[x]]>", "<!-- c -->", "<?pi?>",
        std::string(100000, 'x') + "  " + std::string(100000, '\n'),
    };
    TempDir dir;
    {
        std::unique_ptr<XMLConfigFile> config(XMLConfigFile::createNew("w", dir.file("values.xml"), "values"));
        for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
            const std::string key = "values.v(" + std::to_string(i) + ")";
            config->setValue(key.c_str(), values[i].c_str());
            config->setValue((key + "#a").c_str(), values[i].c_str());
        }
        config->setValue("values.empty", "");
        ASSERT_TRUE(config->saveFile());
    }
    RecordingLogSink log;
    auto again = parseText(dir, dir.readFile("values.xml"), "values.xml");
    ASSERT_TRUE(again->isLoaded()) << log.text();
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        const std::string key = "values.v(" + std::to_string(i) + ")";
        EXPECT_EQ(values[i], valueOf(*again, key.c_str())) << i;
        EXPECT_EQ(values[i], valueOf(*again, (key + "#a").c_str())) << i;
    }
    EXPECT_EQ("", valueOf(*again, "values.empty"));
}
