// Reads XML text into an XmlDocument through expat, in time and memory
// linear in the text whatever its shape (expat finds duplicate attributes
// by hashing, and nodes are linked without walking the tree). The bytes of
// names, values and texts arrive as they are in the file, whatever their
// encoding, as the configuration files have always been read; texts are
// trimmed and their runs of white space made one space, as before.
#pragma once

#include <cstddef>

class XmlDocument;

class XmlExpatReader {
public:
    enum class Result {
        Read,
        // Elements nested deeper than the limit: reading stopped there.
        TooDeep,
        // Not well-formed to expat, or holding a document type declaration
        // (whose entities expat would expand): for the lenient reader.
        NotRead,
    };
    // text holds size bytes; a zero byte ends the text before that, as it
    // always has. The document must be new; after TooDeep or NotRead it
    // holds what was read up to the stop.
    static Result read(const char* text, size_t size, size_t maxDepth, XmlDocument& document);
};
