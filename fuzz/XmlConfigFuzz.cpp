// XML configuration files of arbitrary text: read through the engine's
// XMLConfigFile, then read and written by dotted keys, some fixed and some
// taken from the input. The tree read is never deeper than the limit, and
// every file that loads, written out again, loads to the same elements,
// attributes and texts, whether it was well-formed or read leniently.
#include "base/io/MemoryBufferedFile.h"
#include "base/io/XMLConfigFile.h"
#include "base/io/XmlDocument.h"
#include "base/io/XmlWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each element in document order: its depth, name, attributes and the text
// a key reads from it, as one line of a listing.
std::vector<std::string> listElements(const XmlDocument& document, size_t& deepest)
{
    std::vector<std::string> listing;
    std::vector<std::pair<const XmlNode*, size_t>> pending;
    pending.emplace_back(document.getRootElement(), 1);
    deepest = 0;
    while (!pending.empty()) {
        const XmlNode* node = pending.back().first;
        const size_t depth = pending.back().second;
        pending.pop_back();
        if (!node)
            continue;
        if (depth > deepest)
            deepest = depth;
        std::string line = std::to_string(depth) + " " + std::string(node->getValue());
        for (const XmlNode::Attribute& a : node->getAttributes())
            line += " " + std::string(a.name()) + "=" + std::string(a.value());
        const XmlNode* first = node->getFirstChild();
        // A text directly followed by another is joined with it on writing.
        if (first && first->isText() && !(first->getNextSibling() && first->getNextSibling()->isText()))
            line += " text " + std::string(first->getValue());
        listing.push_back(line);
        std::vector<const XmlNode*> children;
        for (const XmlNode* child = node->firstChildElement(); child; child = child->nextSiblingElement())
            children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, depth + 1);
    }
    return listing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The document, then after the first NUL byte a key to look up.
    const uint8_t* end = data + size;
    const uint8_t* split = data;
    while (split < end && *split != 0)
        ++split;
    const std::string key = split < end ? std::string(split + 1, end) : std::string("game.graphic.display.width");

    XMLConfigFile config(new MemoryBufferedFile(data, size_t(split - data)), "fuzz.xml");
    if (config.getDocument()) {
        size_t deepest = 0;
        const std::vector<std::string> listing = listElements(*config.getDocument(), deepest);
        if (deepest > XMLConfigFile::MAX_DEPTH)
            __builtin_trap();
        if (config.isLoaded()) {
            const std::string written = XmlWriter::write(*config.getDocument());
            XMLConfigFile again(new MemoryBufferedFile(written.data(), written.size()), "again.xml");
            size_t deepestAgain = 0;
            if (!again.isLoaded() || listElements(*again.getDocument(), deepestAgain) != listing)
                __builtin_trap();
        }
    }
    for (const char* fixed : {"", ".", "#", "a", "a#b", "a.b(2).c", "a.b(-1)", "a.b(99999999999)", "a..b",
                              "game.graphic.display.width", "game.audio#enable", "a(0)#", "(", ")"}) {
        if (const char* value = config.getValue(fixed))
            (void)std::string(value);
        config.hasKey(fixed);
    }
    if (const char* value = config.getValue(key.c_str()))
        (void)std::string(value);
    config.hasKey(key.c_str());
    config.setValue(key.c_str(), "fuzz");
    if (const char* value = config.getValue(key.c_str()))
        (void)std::string(value);
    config.setValue("a.b(3).c#d", key.c_str());
    return 0;
}
