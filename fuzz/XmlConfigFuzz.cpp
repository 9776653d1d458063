// XML configuration files of arbitrary text: parsed by TinyXML through the
// engine's XMLConfigFile, then read and written by dotted keys, some fixed
// and some taken from the input. The tree the parser built is checked
// against the nesting the pre-scan measured, so a reading of the text that
// differs from the parser's shows at any depth, not only where the stack
// runs out.
#include "base/io/MemoryBufferedFile.h"
#include "base/io/XMLConfigFile.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The deepest element that holds a child: the parser recursed to reach it.
size_t deepestParent(const TiXmlDocument* document)
{
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> pending;
    for (const TiXmlNode* node = document->FirstChild(); node; node = node->NextSibling())
        pending.emplace_back(node, 1);
    while (!pending.empty()) {
        std::pair<const TiXmlNode*, size_t> item = pending.back();
        pending.pop_back();
        if (!item.first->ToElement() || !item.first->FirstChild())
            continue;
        if (item.second > deepest)
            deepest = item.second;
        for (const TiXmlNode* child = item.first->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, item.second + 1);
    }
    return deepest;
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
    const size_t measured =
        XMLConfigFile::measureDepth(reinterpret_cast<const char*>(data), size_t(split - data), XMLConfigFile::MAX_DEPTH);
    if (measured <= XMLConfigFile::MAX_DEPTH && config.getDocument() && deepestParent(config.getDocument()) > measured)
        __builtin_trap();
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
