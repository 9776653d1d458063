// Attribute lookup in an XML parser's attribute list: a null-terminated array
// of alternating name and value texts (the form expat hands to its callbacks).
#pragma once

class XmlAttributes {
public:
    // The value of the first attribute named exactly name, or null.
    static const char* find(const char* name, const char** attributes);
};
