// Attribute lookup in an XML parser's attribute list: a null-terminated array
// of alternating name and value texts (the form expat hands to its callbacks).
#pragma once

class XmlAttributes {
public:
    // The value of the first attribute named exactly name, or null.
    static const char* find(const char* name, const char** attributes);

    // Sees the name of every lookup made on the thread that installed it,
    // found or not (the reference-page writer lists the attributes a reader
    // asks for this way); null stops watching. Other threads are not seen.
    using LookupObserver = void (*)(void* context, const char* name);
    static void setLookupObserver(LookupObserver observer, void* context);
};
