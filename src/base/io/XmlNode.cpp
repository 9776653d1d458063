// Element and attribute lookups of a document node.
#include "base/io/XmlNode.h"

// The lookups follow the links from node to node without recursion, passing over texts, comments
// and other non-elements, and give null when the chain ends without a match.
XmlNode* XmlNode::firstChildElement() const
{
    XmlNode* child = firstChild_;
    while (child && !child->isElement())
        child = child->next_;
    return child;
}

XmlNode* XmlNode::firstChildElement(std::string_view name) const
{
    XmlNode* child = firstChild_;
    // The type is tested as well because getValue of a text is its content: a text "port" would
    // otherwise match the name "port".
    while (child && !(child->isElement() && child->getValue() == name))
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

// The search starts after this node, so calling it again on each result with the same name visits
// the later matches in turn.
XmlNode* XmlNode::nextSiblingElement(std::string_view name) const
{
    XmlNode* sibling = next_;
    while (sibling && !(sibling->isElement() && sibling->getValue() == name))
        sibling = sibling->next_;
    return sibling;
}

const char* XmlNode::getAttribute(std::string_view name) const
{
    // Names must match byte for byte, case included, and the first match wins.
    for (const Attribute& attribute : getAttributes())
        if (attribute.name() == name)
            return attribute.value().data();
    // Null means the attribute is absent, so callers must test for it before reading the result as
    // a string.
    return nullptr;
}
