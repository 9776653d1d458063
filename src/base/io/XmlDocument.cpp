// The node, attribute and text store of an XML document.
#include "base/io/XmlDocument.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Storage behind a document: nodes, attributes and texts are carved from three growing block
// lists, and the tree is linked by plain pointers into them. Nothing is given back singly;
// replaced texts and outgrown attribute arrays stay in their blocks until the document is
// destroyed. Full-size blocks then pass through a mutex-guarded pool to later documents.
const size_t LARGEST_NODE_BLOCK = 4096;
const size_t LARGEST_ATTRIBUTE_BLOCK = 8192;
const size_t LARGEST_TEXT_BLOCK = 256 * 1024;
// Kept blocks of each kind: 8 MB of nodes, 8 MB of attributes, 8 MB of
// texts at most.
const size_t KEPT_BLOCKS = 32;

// Blocks of the largest size no document holds; never freed (a document
// may be deleted during exit, after any static store would be).
template <typename T>
struct KeptBlocks {
    std::mutex mutex;
    std::vector<std::unique_ptr<T[]>> blocks;
};

// There is one pool per item type, shared by all documents, so each type must use the same largest
// size in every take and release.
template <typename T>
KeptBlocks<T>& keptBlocks()
{
    static KeptBlocks<T>* kept = new KeptBlocks<T>();
    return *kept;
}

}  // namespace

// The items come back uninitialised or with an earlier document's contents, so the caller must
// fill them. Earlier items never move: a new block is added beside the old ones.
template <typename T>
T* XmlDocument::Blocks<T>::take(size_t count, size_t first, size_t largest)
{
    if (blocks.empty() || used + count > blockSize) {
        // Node blocks grow 16, 32, 64 up to 4096. A request above the largest size gets a block of
        // exactly its own size, which is never pooled; the next block is back at the largest size.
        blockSize = std::max(std::min(std::max(blockSize * 2, first), largest), count);
        std::unique_ptr<T[]> block;
        if (blockSize == largest) {
            KeptBlocks<T>& kept = keptBlocks<T>();
            std::lock_guard<std::mutex> lock(kept.mutex);
            if (!kept.blocks.empty()) {
                block = std::move(kept.blocks.back());
                kept.blocks.pop_back();
            }
        }
        if (!block)
            block.reset(new T[blockSize]);
        blocks.push_back(Block{std::move(block), blockSize});
        used = 0;
    }
    T* items = blocks.back().items.get() + used;
    used += count;
    return items;
}

// Pointers into the blocks are dead after this, since another document may take them at once.
// Blocks not moved to the pool are freed with the list.
template <typename T>
void XmlDocument::Blocks<T>::release(size_t largest)
{
    KeptBlocks<T>& kept = keptBlocks<T>();
    std::lock_guard<std::mutex> lock(kept.mutex);
    // The smaller blocks a document starts with are cheap to make again.
    for (Block& block : blocks)
        if (block.size == largest && kept.blocks.size() < KEPT_BLOCKS)
            kept.blocks.push_back(std::move(block.items));
}

XmlDocument::XmlDocument()
{
    documentNode_ = nodes_.take(1, 16, LARGEST_NODE_BLOCK);
    *documentNode_ = XmlNode();
}

XmlDocument::~XmlDocument()
{
    nodes_.release(LARGEST_NODE_BLOCK);
    attributes_.release(LARGEST_ATTRIBUTE_BLOCK);
    texts_.release(LARGEST_TEXT_BLOCK);
}

char* XmlDocument::allocateText(size_t length)
{
    // One more for the zero byte, which length and capacity never count.
    return texts_.take(length + 1, 256, LARGEST_TEXT_BLOCK);
}

char* XmlDocument::storeText(std::string_view text, size_t capacity)
{
    // The capacity must be at least the text's size.
    char* room = allocateText(capacity);
    if (!text.empty())
        std::memcpy(room, text.data(), text.size());
    room[text.size()] = '\0';
    return room;
}

// Keeps the value pointer without copying, so the text must live as long as the document and have
// room for capacity + 1 bytes.
XmlNode* XmlDocument::appendStored(XmlNode* parent, XmlNode::Type type, char* value, size_t length, size_t capacity)
{
    XmlNode* node = nodes_.take(1, 16, LARGEST_NODE_BLOCK);
    // A kept block holds the nodes of an earlier document.
    *node = XmlNode();
    node->type_ = type;
    node->value_ = value;
    node->valueLength_ = static_cast<uint32_t>(length);
    node->valueCapacity_ = static_cast<uint32_t>(capacity);
    // A null lastChild_ means no children yet; keeping it current makes appending cost the same
    // however many siblings there are.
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
    // An empty value fits a capacity of 0 even where there is no text at all, hence the null test.
    if (value.size() <= node->valueCapacity_ && node->value_) {
        // The new value may be a part of the node's own text, so the ranges can overlap.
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
    XmlNode::Attribute* array = attributes_.take(capacity, 64, LARGEST_ATTRIBUTE_BLOCK);
    // Only the entries move; their texts stay where they are. References to the old entries no
    // longer reach the element.
    std::copy(element->attributes_, element->attributes_ + element->attributeCount_, array);
    element->attributes_ = array;
    element->attributeCapacity_ = static_cast<uint32_t>(capacity);
}

void XmlDocument::reserveAttributes(XmlNode* element, size_t count)
{
    // Grows to exactly what is needed: 2 present and 3 more give room for 5.
    const size_t needed = element->attributeCount_ + count;
    if (needed > element->attributeCapacity_)
        growAttributes(element, needed);
}

void XmlDocument::appendStoredAttribute(XmlNode* element, const char* name, size_t nameLength, char* value,
                                        size_t valueLength, size_t valueCapacity)
{
    // Capacity goes 0, 4, 8, 16. This must precede taking the reference below, as growing replaces
    // the array.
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
    // A linear search that stops at the first match, so a later duplicate would keep its value.
    for (uint32_t i = 0; i < element->attributeCount_; ++i) {
        XmlNode::Attribute& attribute = element->attributes_[i];
        if (attribute.name() != name)
            continue;
        if (value.size() <= attribute.valueCapacity_) {
            std::memmove(attribute.value_, value.data(), value.size());
            attribute.value_[value.size()] = '\0';
        } else {
            // Same spare room as in setValue: 8 characters that do not fit get a capacity of 12.
            const size_t capacity = value.size() + value.size() / 2;
            attribute.value_ = storeText(value, capacity);
            attribute.valueCapacity_ = static_cast<uint32_t>(capacity);
        }
        attribute.valueLength_ = static_cast<uint32_t>(value.size());
        return;
    }
    appendAttribute(element, name, value);
}
