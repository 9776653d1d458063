// Reads well-formed XML text into an XmlDocument through expat, in time and
// memory linear in the text whatever its shape (expat finds duplicate
// attributes by hashing, and nodes are linked without walking the tree).
// The encoding is the one the file says, by its byte-order mark or its
// declaration (UTF-8, UTF-16, ISO-8859-1, windows-1252), and every name
// and value arrives in UTF-8. Texts are trimmed and their runs of white
// space made one space, unless written as references or in a CDATA
// section; adjacent texts and sections make one text.
//
// A document type declaration is kept, to be written back, but the
// entities it declares are never expanded: a document that uses one is
// refused (a few lines of them could otherwise expand to gigabytes, and a
// value read through one would be written back as something else).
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
        // Well-formed or not, the file cannot be read as it stands (an
        // entity it uses, an encoding not known): getError says why.
        Refused,
        // Not well-formed: for the lenient reader.
        NotWellFormed,
    };

    // Reads into document, which must be new; after anything but Read it
    // holds what was read up to the stop. With utf8, the text is read as
    // UTF-8 whatever it declares, and the private-use characters of bytes
    // (XmlEncoding) are read as bytes.
    XmlExpatReader(XmlDocument& document, size_t maxDepth, bool utf8);
    ~XmlExpatReader();
    XmlExpatReader(const XmlExpatReader&) = delete;
    XmlExpatReader& operator=(const XmlExpatReader&) = delete;

    // Room for size bytes of text in expat's own buffer, so the file is
    // read straight into it; null when there is none.
    char* getBuffer(size_t size);
    // Parses the first count bytes put into the buffer; in a file of 8-bit
    // units a zero byte ends the text before that, as it always has.
    Result read(size_t count);
    // The bytes read (as they were put into the buffer).
    const char* getText() const { return buffer_; }
    size_t getTextSize() const { return count_; }
    // Why the text was refused or is not well-formed, and on which line
    // (from 1).
    const std::string& getError() const { return error_; }
    // The document type declaration read (its text in UTF-8, and where it
    // lies in the bytes read), also when the text was not well-formed after
    // it; empty when there was none.
    const std::string& getDocumentType() const { return documentType_; }
    size_t getDocumentTypeBegin() const { return documentTypeBegin_; }
    size_t getDocumentTypeEnd() const { return documentTypeEnd_; }
    unsigned long getErrorLine() const { return errorLine_; }

private:
    XML_ParserStruct* parser_;
    XmlDocument& document_;
    size_t maxDepth_;
    bool utf8_;
    char* buffer_ = nullptr;
    size_t count_ = 0;
    std::string error_;
    unsigned long errorLine_ = 0;
    std::string unknownEncoding_;
    std::string documentType_;
    size_t documentTypeBegin_ = 0;
    size_t documentTypeEnd_ = 0;

    friend struct XmlExpatEncodingHandler;
};
