// Element and attribute lookups of a document node.
#include "base/io/XmlNode.h"

#include <cstring>

XmlNode* XmlNode::firstChildElement() const
{
    XmlNode* child = firstChild_;
    while (child && !child->isElement())
        child = child->next_;
    return child;
}

XmlNode* XmlNode::firstChildElement(const std::string& name) const
{
    XmlNode* child = firstChild_;
    while (child && !(child->isElement() && child->value_ == name))
        child = child->next_;
    return child;
}

XmlNode* XmlNode::nextSiblingElement() const
{
    XmlNode* sibling = next_;
    while (sibling && !sibling->isElement())
        sibling = sibling->next_;
    return sibling;
}

XmlNode* XmlNode::nextSiblingElement(const std::string& name) const
{
    XmlNode* sibling = next_;
    while (sibling && !(sibling->isElement() && sibling->value_ == name))
        sibling = sibling->next_;
    return sibling;
}

const char* XmlNode::getAttribute(const char* name) const
{
    for (const Attribute& attribute : attributes_)
        if (std::strcmp(attribute.name.c_str(), name) == 0)
            return attribute.value.c_str();
    return nullptr;
}

void XmlNode::setAttribute(const std::string& name, const std::string& value)
{
    for (Attribute& attribute : attributes_) {
        if (attribute.name == name) {
            attribute.value = value;
            return;
        }
    }
    attributes_.push_back(Attribute{name, value});
}
