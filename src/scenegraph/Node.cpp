// The parent/child links of the scene graph and the ownership of subtrees.
#include "scenegraph/Node.h"

#include "base/log/Log.h"
#include "base/util/EntityRegistry.h"

#include <algorithm>
#include <cstring>

Node::Node(const std::string& name)
    : Entity(name, true)
{
    addKindBits(EntityKind::NODE);
}

namespace {

// How many destructors of owning nodes may run inside one another. Below
// that depth a dying node's children are handed, detached, to the outermost
// destructor, which deletes them after its own: a deep chain then never
// nests one destructor per level on the stack.
const int MAX_DESTRUCTION_NESTING = 128;
int destructionNesting = 0;
std::vector<Node*> deferredDeletions;

} // namespace

Node::~Node()
{
    markSubtreeBeingDestroyed();
    if (parent_ != nullptr) {
        parent_->removeChild(this, true);
    }
    // Deleted without Entity::beginDestroy (the derived parts of this node
    // are gone already): the subtree below still goes through it whole,
    // out of the tree it was in, as through Node::destroy.
    beginDestroy();
    if (ownsChildren_) {
        ++destructionNesting;
        if (destructionNesting > MAX_DESTRUCTION_NESTING) {
            // Pushed last to first, so that they are deleted first to last.
            for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
                (*it)->parent_ = nullptr;
                deferredDeletions.push_back(*it);
            }
            children_.clear();
        } else {
            // Children go first to last, and each one's destruction takes it
            // out of this list. The list is turned round first so that each
            // leaves from the end: taking children off the front moved all
            // the others every time, and deleting a group cost the square of
            // its size.
            std::reverse(children_.begin(), children_.end());
            while (!children_.empty()) {
                delete children_.back();
            }
        }
        if (destructionNesting == 1) {
            while (!deferredDeletions.empty()) {
                Node* node = deferredDeletions.back();
                deferredDeletions.pop_back();
                delete node;
            }
        }
        --destructionNesting;
    } else {
        for (Node* child : children_) {
            child->parent_ = nullptr;
        }
        children_.clear();
    }
}

const char* Node::getClassName() const
{
    return "Node";
}

void Node::removeChildAt(unsigned index, bool /*deleting*/)
{
    if (index >= children_.size()) {
        return;
    }
    Node* child = children_[index];
    children_.erase(children_.begin() + index);
    child->parent_ = nullptr;
}

int Node::addChild(Node* child)
{
    if (child == nullptr) {
        return -1;
    }
    if (isBeingDestroyed() || child->isBeingDestroyed()) {
        Log::getInstance() << "Error: Can't add node " << child->getName() << " below " << getName() << ": "
                           << (isBeingDestroyed() ? getName() : child->getName()) << " is being destroyed\n";
        return -1;
    }
    // Only a node with children can be an ancestor of another: a new leaf,
    // as every node of a tree built top-down is when it is added, needs no
    // walk up this node's ancestors.
    const bool cyclic = child->children_.empty() ? child == this : child->isSelfOrAncestorOf(this);
    if (cyclic) {
        Log::getInstance() << "Error: Can't add node " << child->getName() << " below "
                           << getName() << ": the tree would become cyclic\n";
        return -1;
    }
    if (child->parent_ != nullptr) {
        child->parent_->removeChild(child, false);
    }
    child->parent_ = this;
    children_.push_back(child);
    return static_cast<int>(children_.size()) - 1;
}

void Node::removeChild(Node* child, bool deleting)
{
    // From the end: a group being destroyed lets its children go from there.
    for (size_t i = children_.size(); i-- > 0;) {
        if (children_[i] == child) {
            removeChildAt(static_cast<unsigned>(i), deleting);
            return;
        }
    }
}

Node* Node::getChildAt(unsigned index) const
{
    return index < children_.size() ? children_[index] : nullptr;
}

Node* Node::findChild(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    for (Node* child : children_) {
        if (std::strcmp(child->getName(), name) == 0) {
            return child;
        }
    }
    return nullptr;
}

bool Node::isSelfOrAncestorOf(const Node* node) const
{
    // True when this node lies on the path from node up to the root.
    for (const Node* n = node; n != nullptr; n = n->parent_) {
        if (n == this) {
            return true;
        }
    }
    return false;
}

void Node::markSubtreeBeingDestroyed()
{
    // This node is always walked: its destroyer may have marked it alone.
    std::vector<Node*> pending(1, this);
    bool first = true;
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (node->isBeingDestroyed() && !first) {
            continue;
        }
        first = false;
        node->markBeingDestroyed();
        // Children a node does not own outlive it.
        if (node->ownsChildren_) {
            pending.insert(pending.end(), node->children_.begin(), node->children_.end());
        }
    }
}

namespace {

// The former parents (by id: one may yet go another way) of the nodes now
// inside Node::destroy, innermost last. Main-thread state, like the tree.
std::vector<int>& destructionParents()
{
    static std::vector<int> ids;
    return ids;
}

}  // namespace

void Node::destroy(Node* node)
{
    if (node == nullptr || node->isBeingDestroyed()) {
        return;
    }
    node->markSubtreeBeingDestroyed();
    Node* parent = node->parent_;
    destructionParents().push_back(parent != nullptr ? parent->getId() : 0);
    if (parent != nullptr) {
        parent->removeChild(node, true);
    }
    Entity::destroy(node);
    destructionParents().pop_back();
}

void Node::collectDestruction(std::vector<Entity*>& out)
{
    // Post-order without recursion: a deep chain costs no stack.
    struct Step {
        Node* node;
        size_t next;
    };
    std::vector<Step> pending{{this, 0}};
    while (!pending.empty()) {
        Node* node = pending.back().node;
        size_t& next = pending.back().next;
        if (node->ownsChildren_ && next < node->children_.size()) {
            Node* child = node->children_[next++];
            if (!child->hasBegunDestroy()) {
                pending.push_back({child, 0});
            }
            continue;
        }
        out.push_back(node);
        pending.pop_back();
    }
}

bool Node::isAboveDestruction(const Node& node)
{
    for (int id : destructionParents()) {
        Entity* entity = id != 0 ? EntityRegistry::getInstance().findEntity(id) : nullptr;
        if (entity != nullptr && (entity->getKindBits() & EntityKind::NODE) != 0 &&
            node.isSelfOrAncestorOf(static_cast<Node*>(entity))) {
            return true;
        }
    }
    return false;
}

void Node::collectByClassMask(Node* node, uint32_t mask, std::vector<Node*>& out)
{
    // Pre-order without recursion: children go on the stack last to first.
    std::vector<Node*> pending;
    if (node != nullptr) {
        pending.push_back(node);
    }
    while (!pending.empty()) {
        Node* next = pending.back();
        pending.pop_back();
        if ((next->getKindBits() & mask) != 0) {
            out.push_back(next);
        }
        pending.insert(pending.end(), next->children_.rbegin(), next->children_.rend());
    }
}
