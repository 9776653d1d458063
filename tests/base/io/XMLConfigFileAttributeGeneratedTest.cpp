// Generated attribute values of literal characters (white space, markup
// characters, non-ASCII), character references, the predefined entities and
// named entities, in documents without a document type, with an external
// one (SYSTEM or PUBLIC, as XHTML files have), with an internal subset that
// declares entities, or both. Oracle: bare expat's reading of the same bytes
// for values it can give exactly; a value naming an entity (which expat
// expands, or drops when an external document type might declare it) must
// be refused with the entity named, and the file left as it was: a save
// must never write a value other than the one in the file.
#include "base/io/XMLConfigFile.h"

#include "base/io/NativeFile.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kDocumentTypes[] = {
    "",
    "<!DOCTYPE r SYSTEM \"r.dtd\">\n",
    "<!DOCTYPE r PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"xhtml1-strict.dtd\">\n",
    "<!DOCTYPE r [<!ENTITY e0 \"zero\"><!ENTITY e1 \"one&#38;#38;two\">]>\n",
    "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY e0 \"zero\">]>\n",
};

struct Value {
    std::string text;     // as written between the quotes
    bool named = false;   // holds a reference to an entity that is not predefined
    std::string entity;   // the first one
};

rc::Gen<std::string> piece(int documentType)
{
    // Named entities each document kind can hold without expat refusing
    // the file outright: without a document type none; with only an
    // internal subset, the ones it declares.
    std::vector<std::string> named;
    if (documentType == 3)
        named = {"&e0;", "&e1;"};
    else if (documentType != 0)
        named = {"&nbsp;", "&copy;", "&e0;", "&eacute;"};
    std::vector<std::string> plain = {"a", "Z", "0", " ", "\t", "\n", "\r", "\r\n", ">", "'", "=", "#", ";",
                                      "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "\xef\xbf\xbd"};
    std::vector<std::string> references = {"&#9;", "&#10;", "&#13;", "&#32;", "&#38;", "&#60;", "&#x22;",
                                           "&#39;", "&#65;", "&#xE9;", "&#x20AC;", "&#x1D11E;", "&amp;", "&lt;",
                                           "&gt;", "&quot;", "&apos;"};
    if (named.empty())
        return rc::gen::oneOf(rc::gen::elementOf(plain), rc::gen::elementOf(references));
    return rc::gen::oneOf(rc::gen::elementOf(plain), rc::gen::elementOf(references), rc::gen::elementOf(named));
}

bool isNamedReference(const std::string& piece)
{
    return piece.size() > 2 && piece[0] == '&' && piece[1] != '#' && piece != "&amp;" && piece != "&lt;" &&
           piece != "&gt;" && piece != "&quot;" && piece != "&apos;";
}

// Bare expat's value of attribute v of the first element a, or false when
// it refuses the document.
struct Oracle {
    bool found = false;
    std::string value;
};

void XMLCALL oracleStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Oracle& o = *static_cast<Oracle*>(data);
    if (o.found || std::string(name) != "a")
        return;
    for (int i = 0; attributes[i]; i += 2)
        if (std::string(attributes[i]) == "v") {
            o.found = true;
            o.value = attributes[i + 1];
        }
}

bool expatValue(const std::string& bytes, std::string& value)
{
    Oracle o;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &o);
    XML_SetElementHandler(parser, &oracleStart, nullptr);
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    value = o.value;
    return ok && o.found;
}

std::unique_ptr<XMLConfigFile> load(const TempDir& dir, const std::string& bytes)
{
    dir.writeFile("a.xml", bytes);
    return std::unique_ptr<XMLConfigFile>(
        new XMLConfigFile(new NativeFile(dir.file("a.xml"), File::MODE_READ), dir.file("a.xml")));
}

} // namespace

RC_GTEST_PROP(XMLConfigFileAttributeGenerated, ValuesWithReferencesSurviveASaveOrAreRefusedOracleBareExpat, ())
{
    const int documentType = *rc::gen::inRange(0, 5);
    Value value;
    const int pieces = *rc::gen::inRange(0, 12);
    for (int i = 0; i < pieces; ++i) {
        const std::string p = *piece(documentType);
        if (isNamedReference(p) && !value.named) {
            value.named = true;
            value.entity = p;
        }
        value.text += p;
    }
    const std::string bytes = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                              kDocumentTypes[documentType] + "<r>\n  <a v=\"" + value.text + "\" w=\"1\"/>\n</r>\n";
    TempDir dir;
    RecordingLogSink log;
    auto config = load(dir, bytes);
    if (value.named) {
        RC_ASSERT(!config->isLoaded());
        RC_ASSERT(log.contains("uses the entity " + value.entity));
        RC_ASSERT(!config->saveFile());
        RC_ASSERT(dir.readFile("a.xml") == bytes);
        return;
    }
    std::string expected;
    RC_ASSERT(expatValue(bytes, expected));
    RC_ASSERT(config->isLoaded());
    const char* read = config->getValue("r.a#v");
    RC_ASSERT(read != nullptr);
    RC_ASSERT(std::string(read) == expected);

    config->setValue("r.a#w", "2");
    RC_ASSERT(config->saveFile());
    const std::string saved = dir.readFile("a.xml");
    std::string savedByExpat;
    RC_ASSERT(expatValue(saved, savedByExpat));
    RC_ASSERT(savedByExpat == expected);
    auto again = load(dir, saved);
    RC_ASSERT(again->isLoaded());
    const char* reread = again->getValue("r.a#v");
    RC_ASSERT(reread != nullptr);
    RC_ASSERT(std::string(reread) == expected);
    RC_ASSERT(!log.contains("Error"));
}
