// The node, attribute and text store of an XML document.
#include "base/io/XmlDocument.h"

#include <algorithm>
#include <cstring>

template <typename T>
T* XmlDocument::Blocks<T>::take(size_t count, size_t first, size_t largest)
{
    if (blocks.empty() || used + count > blockSize) {
        blockSize = std::max(std::min(std::max(blockSize * 2, first), largest), count);
        blocks.emplace_back(new T[blockSize]);
        used = 0;
    }
    T* items = blocks.back().get() + used;
    used += count;
    return items;
}

XmlDocument::XmlDocument()
{
    documentNode_ = nodes_.take(1, 16, 4096);
}

char* XmlDocument::allocateText(size_t length)
{
    return texts_.take(length + 1, 256, 256 * 1024);
}

char* XmlDocument::storeText(std::string_view text, size_t capacity)
{
    char* room = allocateText(capacity);
    if (!text.empty())
        std::memcpy(room, text.data(), text.size());
    room[text.size()] = '\0';
    return room;
}

XmlNode* XmlDocument::appendStored(XmlNode* parent, XmlNode::Type type, char* value, size_t length, size_t capacity)
{
    XmlNode* node = nodes_.take(1, 16, 4096);
    node->type_ = type;
    node->value_ = value;
    node->valueLength_ = static_cast<uint32_t>(length);
    node->valueCapacity_ = static_cast<uint32_t>(capacity);
    if (parent->lastChild_)
        parent->lastChild_->next_ = node;
    else
        parent->firstChild_ = node;
    parent->lastChild_ = node;
    return node;
}

XmlNode* XmlDocument::append(XmlNode* parent, XmlNode::Type type, std::string_view value)
{
    return appendStored(parent, type, storeText(value, value.size()), value.size(), value.size());
}

void XmlDocument::setValue(XmlNode* node, std::string_view value)
{
    if (value.size() <= node->valueCapacity_ && node->value_) {
        std::memmove(node->value_, value.data(), value.size());
        node->value_[value.size()] = '\0';
    } else {
        // Half again as much room, so a value that keeps growing moves
        // rarely and leaves a bounded share of the room unused.
        const size_t capacity = value.size() + value.size() / 2;
        node->value_ = storeText(value, capacity);
        node->valueCapacity_ = static_cast<uint32_t>(capacity);
    }
    node->valueLength_ = static_cast<uint32_t>(value.size());
}

void XmlDocument::growAttributes(XmlNode* element, size_t capacity)
{
    XmlNode::Attribute* array = attributes_.take(capacity, 64, 8192);
    std::copy(element->attributes_, element->attributes_ + element->attributeCount_, array);
    element->attributes_ = array;
    element->attributeCapacity_ = static_cast<uint32_t>(capacity);
}

void XmlDocument::reserveAttributes(XmlNode* element, size_t count)
{
    const size_t needed = element->attributeCount_ + count;
    if (needed > element->attributeCapacity_)
        growAttributes(element, needed);
}

void XmlDocument::appendStoredAttribute(XmlNode* element, const char* name, size_t nameLength, char* value,
                                        size_t valueLength, size_t valueCapacity)
{
    if (element->attributeCount_ == element->attributeCapacity_)
        growAttributes(element, std::max<size_t>(4, size_t(element->attributeCapacity_) * 2));
    XmlNode::Attribute& attribute = element->attributes_[element->attributeCount_++];
    attribute.name_ = name;
    attribute.nameLength_ = static_cast<uint32_t>(nameLength);
    attribute.value_ = value;
    attribute.valueLength_ = static_cast<uint32_t>(valueLength);
    attribute.valueCapacity_ = static_cast<uint32_t>(valueCapacity);
}

void XmlDocument::appendAttribute(XmlNode* element, std::string_view name, std::string_view value)
{
    appendStoredAttribute(element, storeText(name, name.size()), name.size(), storeText(value, value.size()),
                          value.size(), value.size());
}

void XmlDocument::setAttribute(XmlNode* element, std::string_view name, std::string_view value)
{
    for (uint32_t i = 0; i < element->attributeCount_; ++i) {
        XmlNode::Attribute& attribute = element->attributes_[i];
        if (attribute.name() != name)
            continue;
        if (value.size() <= attribute.valueCapacity_) {
            std::memmove(attribute.value_, value.data(), value.size());
            attribute.value_[value.size()] = '\0';
        } else {
            const size_t capacity = value.size() + value.size() / 2;
            attribute.value_ = storeText(value, capacity);
            attribute.valueCapacity_ = static_cast<uint32_t>(capacity);
        }
        attribute.valueLength_ = static_cast<uint32_t>(value.size());
        return;
    }
    appendAttribute(element, name, value);
}
