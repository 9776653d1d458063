// Reads text that is not well-formed XML the way the configuration files
// have always read it (TinyXML's lenient parser: unquoted attribute values,
// a lone "&", undeclared entities, tags after the root), and turns what it
// built, once, into a document the strict reader could have read: XML
// names, XML characters, one root element, adjacent texts joined. So every
// such file, saved, is well-formed XML that loads again to the same values.
//
// That parser recurses once per level and takes steps that grow faster than
// the text on some shapes (it compares each attribute with the element's
// others, and walks from each node it builds to the top), so the text is
// measured first and refused when those steps would go on too long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class XmlDocument;

class XmlTinyReader {
public:
    // The most steps that grow faster than the text (XmlNestingScan::Shape::
    // work) that a parse may take: about a quarter of a second of this
    // parser's work (measured at 5 to 8 ns an attribute compare and 13 to
    // 15 ns a level walked). The reading itself, about half a second a
    // megabyte, grows only with the text and is not limited. Only text that
    // is not well-formed comes here; the engine writes none.
    static constexpr uint64_t MAX_PARSE_WORK = 16000000;

    // text: UTF-8 (XmlEncoding::toXmlUtf8), size bytes. With bytes, the
    // private-use characters of bytes in values are read as bytes. A
    // document type declaration the strict reader read (which the lenient
    // parser cannot: it ends its tags at the first ">") is cut out of the
    // text by the caller and given as documentType, to stand before the
    // root. True
    // when the text was read into document; otherwise error holds the
    // reason (after "Error: ", without the line end).
    static bool read(const char* text, size_t size, bool bytes, const std::string& documentType, size_t maxDepth,
                     const std::string& fileName, XmlDocument& document, std::string& error);
};
