// The bottom layer of the scene graph: a named entity with a parent link and
// an ordered list of children it owns.
#pragma once

#include "base/util/Entity.h"

#include <cstdint>
#include <string>
#include <vector>

class Node : public Entity {
public:
    // Registered in the entity registry, detached, no children; a bare Node
    // does not own its children (ScenegraphNode turns that on).
    explicit Node(const std::string& name);
    // Begins the destruction of the subtree where nobody did (a node deleted
    // directly), marks it as being destroyed, leaves the parent, then deletes
    // the children when it owns them. By the time the children go this
    // object is only a Node, so their removal is the plain erase of
    // Node::removeChildAt. Far down a deep subtree the children are
    // detached and deleted after the outermost dying node instead, so that
    // destructors never nest more than a fixed number of levels.
    ~Node() override;

    const char* getClassName() const override;

    // Erases the child at index (later children move down) and clears its
    // parent link. deleting is true when the removal is part of the child's
    // own destruction. An index past the end does nothing.
    virtual void removeChildAt(unsigned index, bool deleting);
    // Appends child, first taking it from its old parent through that
    // parent's removeChildAt (so a transform-group parent updates its bounds);
    // a child already here moves to the end. Returns the new index, or -1
    // (logged) for null, this node itself or one of its ancestors, which
    // would make the tree cyclic, and for a parent or child that is being
    // destroyed (a delete listener must not grow a dying subtree, nor pull a
    // half-destroyed node out of one).
    virtual int addChild(Node* child);

    // Removes the first occurrence of child; nothing when it is not a child.
    void removeChild(Node* child, bool deleting);

    unsigned getNumOfChildren() const { return static_cast<unsigned>(children_.size()); }
    // Null for an index past the end.
    Node* getChildAt(unsigned index) const;
    // The first child whose name equals name exactly; null when none.
    Node* findChild(const char* name) const;
    Node* getParent() const { return parent_; }
    const std::vector<Node*>& getChildren() const { return children_; }
    bool getOwnsChildren() const { return ownsChildren_; }
    // True when this node is node itself or one of node's ancestors.
    bool isSelfOrAncestorOf(const Node* node) const;

    // Marks this node and every node below it that goes with it (children
    // of an owning node) as being destroyed, before
    // any of them is: while the subtree goes, delete listeners of its nodes
    // run scripts that could otherwise reach the half-destroyed ones. A node
    // that is marked already has its subtree marked, so the walk stops there.
    void markSubtreeBeingDestroyed();

    // Destroys node the way a game deletes one: its subtree is marked, it
    // leaves its parent, its subtree goes through Entity::beginDestroy
    // (holders let go, then script listeners), and only then do its
    // destructors run. What they
    // release (a geometry, a sample, a texture) may tell delete listeners
    // that run scripts; by then the node is out of the tree it was in, and
    // until it is gone its former ancestors count as being above a
    // destruction (isAboveDestruction), so that nothing deletes them and
    // with them what is still being destroyed.
    static void destroy(Node* node);
    // True while node is, or is an ancestor of, the parent that a node now
    // going through destroy had.
    static bool isAboveDestruction(const Node& node);

    // Pre-order walk: appends every node of the subtree whose kind word
    // shares a bit with mask, descending into every child either way.
    static void collectByClassMask(Node* node, uint32_t mask, std::vector<Node*>& out);

protected:
    // The owned subtree, each node after the nodes below it, first child
    // first; a node whose destruction has begun already is left out.
    void collectDestruction(std::vector<Entity*>& out) override;

    void setOwnsChildren(bool owns) { ownsChildren_ = owns; }

private:
    bool ownsChildren_ = false;
    // Not owned through this pointer: the parent owns this node.
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
};
