// Writes an XmlDocument as UTF-8 text (its declaration, if it has one,
// saying so) that XmlExpatReader reads back to the same tree and any XML
// reader reads: every value is escaped so the reader gives back its bytes,
// white space that it would trim or join written as references, which it
// keeps, and bytes XML has no character for as the marked references of
// XmlEncoding.
// The layout is the one the configuration files have always had (four
// spaces a level, a lone text beside its tags, "<e />" for an empty
// element), except that levels below the 32nd are not indented further.
#pragma once

#include <string>

class XmlDocument;

class XmlWriter {
public:
    // The whole document, in text order, without recursion.
    static std::string write(const XmlDocument& document);
};
