// One node of an XML document as configuration files hold it: an element
// with its attributes in file order, a text, a comment, the declaration, or
// another tag kept only to be written back. Nodes, their attributes and
// their texts belong to their XmlDocument, which makes, links, changes and
// deletes them in blocks; they are never removed on their own, so pointers
// to them stay valid as long as the document.
#pragma once

#include <cstdint>
#include <string_view>

class XmlNode {
public:
    enum class Type : uint8_t { Document, Declaration, Element, Text, Comment, Unknown };

    class Attribute {
    public:
        // Both end in a zero byte (not counted).
        std::string_view name() const { return std::string_view(name_, nameLength_); }
        std::string_view value() const { return std::string_view(value_, valueLength_); }

    private:
        friend class XmlDocument;
        const char* name_ = "";
        char* value_ = nullptr;
        uint32_t nameLength_ = 0;
        uint32_t valueLength_ = 0;
        uint32_t valueCapacity_ = 0;
    };
    struct Attributes {
        const Attribute* first;
        const Attribute* last;
        const Attribute* begin() const { return first; }
        const Attribute* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
    };

    Type getType() const { return type_; }
    bool isElement() const { return type_ == Type::Element; }
    bool isText() const { return type_ == Type::Text; }
    // The element's name, the text, the comment's text, or an unknown tag
    // between its "<" and ">"; followed by a zero byte (not counted). Valid
    // until the document changes the value.
    std::string_view getValue() const { return std::string_view(value_, valueLength_); }
    // A text read from a CDATA section.
    bool isCData() const { return cdata_; }

    XmlNode* getFirstChild() const { return firstChild_; }
    XmlNode* getLastChild() const { return lastChild_; }
    XmlNode* getNextSibling() const { return next_; }

    // Child and sibling elements, of one name or of any.
    XmlNode* firstChildElement() const;
    XmlNode* firstChildElement(std::string_view name) const;
    XmlNode* nextSiblingElement() const;
    XmlNode* nextSiblingElement(std::string_view name) const;

    Attributes getAttributes() const { return Attributes{attributes_, attributes_ + attributeCount_}; }
    // The value of the attribute name, or null; valid until the attribute is
    // set again.
    const char* getAttribute(std::string_view name) const;

private:
    friend class XmlDocument;

    Type type_ = Type::Document;
    bool cdata_ = false;
    uint32_t valueLength_ = 0;
    uint32_t valueCapacity_ = 0;
    uint32_t attributeCount_ = 0;
    uint32_t attributeCapacity_ = 0;
    char* value_ = nullptr;
    Attribute* attributes_ = nullptr;
    XmlNode* firstChild_ = nullptr;
    XmlNode* lastChild_ = nullptr;
    XmlNode* next_ = nullptr;
};
