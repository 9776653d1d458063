// An XML document as configuration files hold it: the nodes, their
// attributes and all their texts, which it makes and owns in blocks (so a
// file of a hundred thousand elements costs a few dozen allocations and
// little more memory than its text, and a deep tree is freed without
// recursion), and whether the file began with a UTF-8 byte-order mark.
#pragma once

#include "base/io/XmlNode.h"

#include <memory>
#include <string_view>
#include <vector>

class XmlDocument {
public:
    XmlDocument();
    // Its largest blocks are kept for the next document (see Blocks).
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The node above everything: the declaration, the root element and any
    // comments beside them are its children.
    XmlNode* getNode() { return documentNode_; }
    const XmlNode* getNode() const { return documentNode_; }
    // The first element below the document node, or null.
    XmlNode* getRootElement() const { return documentNode_->firstChildElement(); }

    // A new node of this document appended as the last child of parent
    // (a node of this document).
    XmlNode* append(XmlNode* parent, XmlNode::Type type, std::string_view value);
    // Replaces the node's value; the old text's room is used when it fits.
    void setValue(XmlNode* node, std::string_view value);
    void setCData(XmlNode* node, bool cdata) { node->cdata_ = cdata; }

    // Room for count more attributes on element, so the appends that follow
    // move nothing.
    void reserveAttributes(XmlNode* element, size_t count);
    // Appends without looking for one of the same name: for readers whose
    // parser already refused duplicates. The thousandth attribute costs the
    // same as the first.
    void appendAttribute(XmlNode* element, std::string_view name, std::string_view value);
    // Replaces the value of the attribute of that name, else appends one.
    void setAttribute(XmlNode* element, std::string_view name, std::string_view value);

    // Room for a text of length bytes and its zero byte, to be filled by
    // the caller: for readers that decode straight into the document.
    char* allocateText(size_t length);
    // A node or attribute value already in the document's room (from
    // allocateText), length bytes used of capacity.
    XmlNode* appendStored(XmlNode* parent, XmlNode::Type type, char* value, size_t length, size_t capacity);
    void appendStoredAttribute(XmlNode* element, const char* name, size_t nameLength, char* value, size_t valueLength,
                               size_t valueCapacity);

    bool hasByteOrderMark() const { return byteOrderMark_; }
    void setByteOrderMark(bool mark) { byteOrderMark_ = mark; }

private:
    // Blocks grow with the document up to a largest size. Blocks of that
    // size that a document no longer needs are kept (a few megabytes'
    // worth at most) for the next one: the memory of a large document is
    // then used again at once instead of being given back to the system
    // and faulted in page by page on the next load.
    template <typename T>
    struct Blocks {
        struct Block {
            std::unique_ptr<T[]> items;
            size_t size;
        };
        std::vector<Block> blocks;
        size_t blockSize = 0;
        size_t used = 0;
        // count contiguous items (or more, when more are asked for at once
        // than a block holds).
        T* take(size_t count, size_t first, size_t largest);
        void release(size_t largest);
    };

    Blocks<XmlNode> nodes_;
    // An element that outgrows its attribute array gets one twice the size
    // and leaves the old one unused.
    Blocks<XmlNode::Attribute> attributes_;
    Blocks<char> texts_;
    XmlNode* documentNode_;
    bool byteOrderMark_ = false;

    char* storeText(std::string_view text, size_t capacity);
    void growAttributes(XmlNode* element, size_t capacity);
};
