// Writes an XmlDocument as text that XmlExpatReader reads back to the same
// tree: every value is escaped so the reader gives back its bytes, white
// space that it would trim or join written as references, which it keeps.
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
