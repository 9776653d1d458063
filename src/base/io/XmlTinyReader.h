// Reads text that is not well-formed XML the way the configuration files
// have always read it (TinyXML's lenient parser: unquoted attribute values,
// a lone "&", undeclared entities, tags after the root) into an
// XmlDocument. That parser recurses once per level and takes steps that
// grow faster than the text on some shapes (it compares each attribute
// with the element's others, and walks from each node it builds to the
// top), so the text is measured first and refused when the parse would go
// on too long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class XmlDocument;

class XmlTinyReader {
public:
    // The most steps beyond reading the bytes (XmlNestingScan::Shape::work)
    // that a parse may take: about a quarter of a second of this parser's
    // work (it was measured at 5 to 8 ns an attribute compare and 13 to 15
    // ns a level walked), beside the half second a megabyte of 100,000
    // elements takes it to read at all, so a megabyte of any shape is read
    // or refused within a second. Only text that is not well-formed comes
    // here; the engine writes none.
    static constexpr uint64_t MAX_PARSE_WORK = 16000000;

    // text holds size bytes followed by at least eight zero bytes. True when
    // the parser read the text without an error; otherwise error holds the
    // reason (after "Error: ", without the line end) and the document what
    // the parser built, if it ran.
    static bool read(const char* text, size_t size, size_t maxDepth, const std::string& fileName,
                     XmlDocument& document, std::string& error);
};
