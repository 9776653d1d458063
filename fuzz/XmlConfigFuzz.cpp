// XML configuration files of arbitrary text: parsed by TinyXML through the
// engine's XMLConfigFile, then read and written by dotted keys, some fixed
// and some taken from the input.
#include "base/io/MemoryBufferedFile.h"
#include "base/io/XMLConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The document, then after the first NUL byte a key to look up.
    const uint8_t* end = data + size;
    const uint8_t* split = data;
    while (split < end && *split != 0)
        ++split;
    const std::string key = split < end ? std::string(split + 1, end) : std::string("game.graphic.display.width");

    XMLConfigFile config(new MemoryBufferedFile(data, size_t(split - data)), "fuzz.xml");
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
