// The node store of an XML document.
#include "base/io/XmlDocument.h"

XmlDocument::XmlDocument()
{
    nodes_.emplace_back(XmlNode::Type::Document, std::string());
}

XmlNode* XmlDocument::append(XmlNode* parent, XmlNode::Type type, std::string value)
{
    nodes_.emplace_back(type, std::move(value));
    XmlNode* node = &nodes_.back();
    node->parent_ = parent;
    if (parent->lastChild_)
        parent->lastChild_->next_ = node;
    else
        parent->firstChild_ = node;
    parent->lastChild_ = node;
    return node;
}
