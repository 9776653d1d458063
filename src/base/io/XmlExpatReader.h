// Reads XML text into an XmlDocument through expat, in time and memory
// linear in the text whatever its shape (expat finds duplicate attributes
// by hashing, and nodes are linked without walking the tree). The bytes of
// names, values and texts arrive as they are in the file, whatever their
// encoding, as the configuration files have always been read; texts are
// trimmed and their runs of white space made one space, as before.
//
// Text is read as UTF-8 when it is UTF-8, else as Latin-1 (both expat's
// fast readings, Latin-1 turned back into the file's bytes); text with
// control bytes, or whose 8-bit names Latin-1 has no letters for, in an
// encoding of our own that keeps every byte.
#pragma once

#include <cstddef>
#include <string>

class XmlDocument;

struct XML_ParserStruct;

class XmlExpatReader {
public:
    enum class Result {
        Read,
        // Elements nested deeper than the limit: reading stopped there.
        TooDeep,
        // Not well-formed to expat, or holding a document type declaration
        // (whose entities expat would expand): for the lenient reader.
        NotRead,
        // Not read as UTF-8 or Latin-1: to be read again in the encoding of
        // bytes.
        NotUtf8,
    };
    enum class Encoding { Utf8, Bytes };

    // Reads into document, which must be new; after TooDeep or NotRead it
    // holds what was read up to the stop.
    XmlExpatReader(XmlDocument& document, size_t maxDepth, Encoding encoding);
    ~XmlExpatReader();
    XmlExpatReader(const XmlExpatReader&) = delete;
    XmlExpatReader& operator=(const XmlExpatReader&) = delete;

    // Room for size bytes of text in expat's own buffer, so the file is
    // read straight into it; null when there is none.
    char* getBuffer(size_t size);
    // Parses the first count bytes put into the buffer; a zero byte ends
    // the text before that, as it always has.
    Result read(size_t count);
    // The count bytes as they were put into the buffer.
    std::string getText() const;
    // The same bytes put into the buffer of another reader, without a copy
    // between; the count to read there, or -1 when it has no room.
    long copyTextTo(XmlExpatReader& other) const;

private:
    XML_ParserStruct* parser_;
    XmlDocument& document_;
    size_t maxDepth_;
    Encoding encoding_;
    char* buffer_ = nullptr;
    size_t count_ = 0;
    bool byteOrderMark_ = false;
};
