// One node of an XML document as configuration files hold it: an element
// with its attributes in file order, a text, a comment, the declaration, or
// another tag kept only to be written back. Nodes belong to their
// XmlDocument, which makes, links and deletes them; they are never removed
// on their own, so pointers to them stay valid as long as the document.
#pragma once

#include <string>
#include <vector>

class XmlNode {
public:
    enum class Type { Document, Declaration, Element, Text, Comment, Unknown };

    struct Attribute {
        std::string name;
        std::string value;
    };

    XmlNode(Type type, std::string value) : type_(type), value_(std::move(value)) {}
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    Type getType() const { return type_; }
    bool isElement() const { return type_ == Type::Element; }
    bool isText() const { return type_ == Type::Text; }
    // The element's name, the text, the comment's text, or an unknown tag
    // between its "<" and ">".
    const std::string& getValue() const { return value_; }
    void setValue(std::string value) { value_ = std::move(value); }
    // A text read from (and written as) a CDATA section.
    bool isCData() const { return cdata_; }
    void setCData(bool cdata) { cdata_ = cdata; }

    XmlNode* getParent() const { return parent_; }
    XmlNode* getFirstChild() const { return firstChild_; }
    XmlNode* getLastChild() const { return lastChild_; }
    XmlNode* getNextSibling() const { return next_; }

    // Child and sibling elements, of one name or of any.
    XmlNode* firstChildElement() const;
    XmlNode* firstChildElement(const std::string& name) const;
    XmlNode* nextSiblingElement() const;
    XmlNode* nextSiblingElement(const std::string& name) const;

    const std::vector<Attribute>& getAttributes() const { return attributes_; }
    // The value of the attribute name, or null; the text stays valid until
    // the attribute is set again.
    const char* getAttribute(const char* name) const;
    // Replaces the value of an attribute of that name, else appends one.
    void setAttribute(const std::string& name, const std::string& value);
    // Appends without looking for one of the same name: for readers whose
    // parser already refused duplicates. Costs the same for the thousandth
    // attribute as for the first.
    void appendAttribute(std::string name, std::string value)
    {
        attributes_.push_back(Attribute{std::move(name), std::move(value)});
    }
    void reserveAttributes(size_t count) { attributes_.reserve(count); }

private:
    friend class XmlDocument;

    Type type_;
    bool cdata_ = false;
    std::string value_;
    std::vector<Attribute> attributes_;
    XmlNode* parent_ = nullptr;
    XmlNode* firstChild_ = nullptr;
    XmlNode* lastChild_ = nullptr;
    XmlNode* next_ = nullptr;
};
