// Reads XML text into an XmlDocument through expat, in time and memory
// linear in the text whatever its shape (expat finds duplicate attributes
// by hashing, and nodes are linked without walking the tree). The bytes of
// names, values and texts arrive as they are in the file, whatever their
// encoding, as the configuration files have always been read; texts are
// trimmed and their runs of white space made one space, as before.
//
// Text is read as UTF-8 (expat's fastest reading); text that is not UTF-8
// (8-bit encodings, control bytes) is read again in an encoding that keeps
// every byte.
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
        // Not read as UTF-8: to be read again in the encoding of bytes.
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
    // The count bytes as they were put into the buffer (valid until the
    // reader is deleted).
    std::string getText() const;

private:
    XML_ParserStruct* parser_;
    XmlDocument& document_;
    size_t maxDepth_;
    Encoding encoding_;
    char* buffer_ = nullptr;
    size_t count_ = 0;
    bool byteOrderMark_ = false;
};
