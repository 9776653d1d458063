// An XML document as configuration files hold it: the nodes, which it makes
// and owns all together (so a deep tree is freed without recursion), and
// whether the file began with a UTF-8 byte-order mark.
#pragma once

#include "base/io/XmlNode.h"

#include <deque>
#include <string>

class XmlDocument {
public:
    XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The node above everything: the declaration, the root element and any
    // comments beside them are its children.
    XmlNode* getNode() { return &nodes_.front(); }
    const XmlNode* getNode() const { return &nodes_.front(); }
    // The first element below the document node, or null.
    XmlNode* getRootElement() const { return nodes_.front().firstChildElement(); }

    // A new node of this document appended as the last child of parent
    // (a node of this document).
    XmlNode* append(XmlNode* parent, XmlNode::Type type, std::string value);

    bool hasByteOrderMark() const { return byteOrderMark_; }
    void setByteOrderMark(bool mark) { byteOrderMark_ = mark; }

private:
    // A deque never moves what it holds.
    std::deque<XmlNode> nodes_;
    bool byteOrderMark_ = false;
};
