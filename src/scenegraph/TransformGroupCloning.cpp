// Subtree cloning: the recursive copy, skin rebinding, character sets and the
// onCreate callbacks of the copies.
#include "scenegraph/TransformGroup.h"

#include "base/log/Log.h"
#include "base/util/EntityRegistry.h"
#include "scenegraph/IOnCreateCaller.h"
#include "scenegraph/Shape.h"
#include "scenegraph/UserAttribute.h"
#include "scenegraph/geometry/Geometry.h"

#include <utility>
#include <vector>

bool (*TransformGroup::characterSetCloneStep)(TransformGroup*, TransformGroup*,
                                              CloneNodeMap&) = nullptr;

namespace {

// The clones of the shape's bones, in bone order, leaving out bones that
// were not cloned.
std::vector<TransformGroup*> mappedBones(const Shape& source, const CloneNodeMap& nodeMap)
{
    std::vector<TransformGroup*> mapped;
    for (unsigned i = 0; i < source.getNumOfBones(); ++i) {
        auto it = nodeMap.find(source.getBoneNode(i));
        if (it != nodeMap.end()) {
            mapped.push_back(it->second);
        }
    }
    return mapped;
}

// Returns the skeleton copy it hung beside the source skeleton, if any.
TransformGroup* rebindSkin(Shape& source, Shape& copy, CloneNodeMap& nodeMap,
                           CloneShapeMap& shapeMap)
{
    TransformGroup* skeleton = nullptr;
    std::vector<TransformGroup*> mapped = mappedBones(source, nodeMap);
    TransformGroup* firstBone = source.getBoneNode(0);
    if (mapped.empty() && firstBone != nullptr && firstBone->getParent() != nullptr) {
        // The skeleton lies outside the cloned subtree: copy it beside the
        // source skeleton.
        skeleton = TransformGroup::cloneSubtree(firstBone, nodeMap, shapeMap);
        if (skeleton != nullptr) {
            firstBone->getParent()->addChild(skeleton);
        }
        mapped = mappedBones(source, nodeMap);
    }
    if (mapped.size() == source.getNumOfBones()) {
        // The copied bones stand as the source's do now: the copy keeps the
        // source's rest pose rather than taking the present pose as its own.
        copy.copySkinBinding(source, mapped);
        return skeleton;
    }
    copy.removeFlags(Shape::SKINNED);
    Log::getInstance() << "Skinned shape cloning failed. Not all transforms have been cloned: "
                       << source.getName() << "\n";
    return skeleton;
}

bool isAlive(int id, const TransformGroup* node)
{
    return EntityRegistry::getInstance().findEntity(id) == node;
}

void callOnCreate(TransformGroup& copy)
{
    UserAttribute* attribute = copy.getUserAttributes().find("onCreate");
    if (attribute == nullptr || attribute->getType() != UserAttribute::TYPE_SCRIPT_CALLBACK ||
        attribute->getString()[0] == '\0') {
        return;
    }
    IOnCreateCaller* caller = IOnCreateCaller::getInstance();
    if (caller == nullptr) {
        return;
    }
    // The function may change the attribute map, so the name is copied.
    std::string function = attribute->getString();
    caller->callOnCreate(function.c_str(), copy.getId());
}

} // namespace

namespace {

// The copy of one node, or null for a node already in the map or one that
// cannot be copied.
TransformGroup* cloneOneNode(TransformGroup* node, CloneNodeMap& nodeMap, CloneShapeMap& shapeMap)
{
    if (node == nullptr || nodeMap.count(node) != 0) {
        return nullptr;
    }
    const uint32_t kind = node->getKindBits();
    TransformGroup* copy = nullptr;
    if ((kind & EntityKind::SHAPE) != 0) {
        copy = static_cast<Shape*>(node)->createFromGeometryNode(node->getName());
        if (copy != nullptr) {
            shapeMap[node] = copy;
        }
    } else if ((kind & EntityKind::TRANSFORM_GROUP) != 0) {
        copy = node->clone();
    }
    if (copy != nullptr) {
        nodeMap[node] = copy;
    }
    return copy;
}

} // namespace

TransformGroup* TransformGroup::cloneSubtree(TransformGroup* node, CloneNodeMap& nodeMap,
                                             CloneShapeMap& shapeMap)
{
    TransformGroup* root = cloneOneNode(node, nodeMap, shapeMap);
    if (root == nullptr) {
        return nullptr;
    }
    // Depth first in child order on a stack of its own, each copy hung below
    // its parent's copy before its own children are copied: a copy is then
    // always a leaf when it is added, and a deep subtree costs neither stack
    // nor a walk per level. The counts are taken once: cloning never adds
    // children to the source subtree.
    struct Frame {
        TransformGroup* source;
        TransformGroup* copy;
        unsigned next;
        unsigned count;
    };
    std::vector<Frame> stack(1, Frame{node, root, 0, node->getNumOfChildren()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.count) {
            stack.pop_back();
            continue;
        }
        TransformGroup* parentCopy = frame.copy;
        Node* child = frame.source->getChildAt(frame.next++);
        if (child == nullptr || (child->getKindBits() & EntityKind::TRANSFORM_GROUP) == 0) {
            continue;
        }
        TransformGroup* source = static_cast<TransformGroup*>(child);
        TransformGroup* childCopy = cloneOneNode(source, nodeMap, shapeMap);
        if (childCopy == nullptr) {
            continue;
        }
        parentCopy->addChild(childCopy);
        stack.push_back(Frame{source, childCopy, 0, source->getNumOfChildren()});
    }
    return root;
}

TransformGroup* TransformGroup::cloneTree(TransformGroup* root, bool callOnCreateFunctions)
{
    CloneNodeMap nodeMap;
    CloneShapeMap shapeMap;
    TransformGroup* newRoot = cloneSubtree(root, nodeMap, shapeMap);
    if (newRoot == nullptr) {
        return nullptr;
    }

    // A copy with geometry of its own (a particle system) that refers to a
    // shape of the source subtree uses that shape's copy instead.
    const auto cloneOf = [&shapeMap](Shape* shape) -> Shape* {
        auto it = shapeMap.find(shape);
        return it != shapeMap.end() ? static_cast<Shape*>(it->second) : nullptr;
    };
    for (const auto& pair : shapeMap) {
        Geometry* own = static_cast<Shape*>(pair.second)->getGeometry();
        if (own != nullptr && own != static_cast<const Shape*>(pair.first)->getGeometry()) {
            own->retargetClonedShapes(cloneOf);
        }
    }

    // A snapshot: cloning a skeleton below may add shapes to the map.
    std::vector<std::pair<const TransformGroup*, TransformGroup*>> shapes(shapeMap.begin(),
                                                                          shapeMap.end());
    std::vector<TransformGroup*> skeletons;
    for (const auto& pair : shapes) {
        Shape* source = static_cast<Shape*>(const_cast<TransformGroup*>(pair.first));
        if (source->hasShapeFlags(Shape::SKINNED) && source->getNumOfBones() > 0) {
            TransformGroup* skeleton =
                rebindSkin(*source, *static_cast<Shape*>(pair.second), nodeMap, shapeMap);
            if (skeleton != nullptr) {
                skeletons.push_back(skeleton);
            }
        }
    }

    // Character sets first, so that a failure leaves no onCreate call made
    // for copies that are then thrown away.
    for (const auto& pair : nodeMap) {
        TransformGroup* source = const_cast<TransformGroup*>(pair.first);
        if (source->getCharacterSet() != nullptr && characterSetCloneStep != nullptr &&
            !characterSetCloneStep(source, pair.second, nodeMap)) {
            // Nothing outside refers to the partial copy or to the skeleton
            // copies hung beside their sources.
            for (TransformGroup* skeleton : skeletons) {
                Node::destroy(skeleton);
            }
            Node::destroy(newRoot);
            return nullptr;
        }
    }

    if (callOnCreateFunctions) {
        // A script function may delete nodes, so every copy is looked up by
        // id before it is used.
        std::vector<std::pair<int, TransformGroup*>> copies;
        copies.reserve(nodeMap.size());
        for (const auto& pair : nodeMap) {
            copies.emplace_back(pair.second->getId(), pair.second);
        }
        const int rootId = newRoot->getId();
        for (const auto& entry : copies) {
            if (isAlive(entry.first, entry.second)) {
                callOnCreate(*entry.second);
            }
        }
        if (!isAlive(rootId, newRoot)) {
            return nullptr;
        }
    }
    return newRoot;
}
