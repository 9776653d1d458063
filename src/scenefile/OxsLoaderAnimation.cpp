// The Animation section: character sets (and their twin animation sets)
// with clips of keyframe tracks, bound to nodes of the Scene section when
// the set ends.
#include "scenefile/OxsLoader.h"

#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/Keyframe.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads one channel's value; gives whether the key carries it.
bool readChannel(const char** attributes, const char* name, Vector3& value)
{
    const char* text = XmlAttributes::find(name, attributes);
    if (!text)
        return false;
    // The array starts from the value's current components, so a component that parseFloats does
    // not write keeps what the key held before.
    float xyz[3] = {value.x, value.y, value.z};
    StringUtil::parseFloats(text, xyz, 3);
    value = Vector3(xyz[0], xyz[1], xyz[2]);
    return true;
}

// A channel eases unless its interpolation is given as exactly "linear".
bool eases(const char** attributes, const char* name)
{
    // An absent attribute counts as easing, and the comparison is case-sensitive, so "Linear"
    // eases as well.
    const char* text = XmlAttributes::find(name, attributes);
    return !text || std::strcmp(text, "linear") != 0;
}

} // namespace

// The new builder replaces one that is still open, along with its clip, track and node lists, so
// node indices begin at 0 again for each set.
void OxsLoader::startCharacterSet(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    loader.animation_.reset(new AnimationBuilder());
    loader.animation_->set.reset(new CharacterSet(name ? name : "", nullptr));
}

void OxsLoader::endCharacterSet(OxsLoader& loader)
{
    // The builder is moved out first. Every return below then destroys it together with the set it
    // still owns, and the clip and keyframe handlers ignore their elements until another set
    // starts.
    std::unique_ptr<AnimationBuilder> animation = std::move(loader.animation_);
    if (!animation || !animation->set)
        return;
    CharacterSet* set = animation->set.get();

    // Only nodes of the result: those of a Scene that a later one replaced
    // are deleted with the loader.
    std::vector<TransformGroup*> nodes;
    // A node's position in the list is the index its tracks carry, so the nodes must be pushed in
    // list order and without gaps.
    if (!animation->nodeIds.empty()) {
        for (int id : animation->nodeIds) {
            TransformGroup* node = loader.findNodeById(id);
            // One missing node abandons the whole set. Passing over it would shift the nodes
            // behind it: with ids 7, 9 and 12, losing 9 would move 12 from index 2 to index 1, and
            // its tracks would address the wrong node.
            if (!loader.isInResult(node)) {
                Log::getInstance() << "CharacterSet " << set->getName() << ": skipped transform group id " << id
                                   << " not found\n";
                return;
            }
            nodes.push_back(node);
        }
    } else {
        for (const std::string& name : animation->nodeNames) {
            TransformGroup* node = loader.findNodeByName(name);
            if (!loader.isInResult(node)) {
                Log::getInstance() << "CharacterSet " << set->getName() << ": skipped transform group " << name
                                   << " not found\n";
                return;
            }
            nodes.push_back(node);
        }
    }
    // The bound nodes hold the set from here on (a binding that stops
    // halfway keeps the nodes bound so far holding it).
    CharacterSet* bound = animation->set.release();
    bound->bindTransforms(nodes.data(), static_cast<int>(nodes.size()));
    // A count of 0 means that no node took hold of the set, for instance because the list was
    // empty. The builder has already given it up, so it must be deleted here.
    if (bound->getRefCount() == 0)
        delete bound;
}

void OxsLoader::startClip(OxsLoader& loader, const char** attributes)
{
    if (!loader.animation_)
        return;
    const char* name = XmlAttributes::find("name", attributes);
    const char* duration = XmlAttributes::find("duration", attributes);
    // A missing duration, or one that atof can't read, gives 0. A clip that is still open is
    // deleted by the reset.
    loader.animation_->clip.reset(
        new Clip(name ? name : "", duration ? static_cast<float>(std::atof(duration)) : 0.0f));
}

void OxsLoader::endClip(OxsLoader& loader)
{
    AnimationBuilder* animation = loader.animation_.get();
    if (!animation || !animation->clip)
        return;
    // The set needs no test of its own: startCharacterSet fills it right after creating the
    // builder, and endCharacterSet takes both away together. After the release the clip is null,
    // so later tracks find no clip until the next one starts.
    animation->set->getSource()->addClip(animation->clip.release());
}

void OxsLoader::startKeyframes(OxsLoader& loader, const char** attributes)
{
    AnimationBuilder* animation = loader.animation_.get();
    if (!animation)
        return;
    animation->track.reset(new Keyframes());
    const char* nodeId = XmlAttributes::find("nodeId", attributes);
    const char* node = XmlAttributes::find("node", attributes);
    // An id wins over a name when both are given. The flag records which one was used, because
    // endKeyframes reads trackNodeId only when it is set and trackNodeName only when it is not.
    animation->trackById = nodeId != nullptr;
    animation->trackNodeId = OxsAttributeUtil::toInt(nodeId);
    animation->trackNodeName = !nodeId && node ? node : "";
}

void OxsLoader::startKeyframe(OxsLoader& loader, const char** attributes)
{
    AnimationBuilder* animation = loader.animation_.get();
    if (!animation || !animation->track)
        return;
    // The key is built completely before the track sees it, since addKeyframe judges its time and
    // its channel flags.
    std::unique_ptr<Keyframe> key(new Keyframe());
    if (const char* time = XmlAttributes::find("time", attributes))
        key->time_ = static_cast<float>(std::atof(time));
    if (readChannel(attributes, "translation", key->translation_)) {
        key->flags_ |= Keyframe::TRANSLATION;
        // The easing flags are looked at only for a channel the key carries, so "iptin" without
        // "translation" has no effect. Rotation and scale follow the same pattern.
        if (eases(attributes, "iptin"))
            key->flags_ |= Keyframe::EASE_IN_TRANSLATION;
        if (eases(attributes, "iptout"))
            key->flags_ |= Keyframe::EASE_OUT_TRANSLATION;
    }
    if (readChannel(attributes, "rotation", key->rotation_)) {
        // The file gives degrees and the key holds radians: 90 / 180.0 * pi is about 1.5708. The
        // arithmetic runs in double and is narrowed once at the end.
        for (int i = 0; i < 3; ++i)
            key->rotation_[i] = static_cast<float>(key->rotation_[i] / 180.0 * 3.141592653589793);
        key->flags_ |= Keyframe::ROTATION;
        if (eases(attributes, "iprin"))
            key->flags_ |= Keyframe::EASE_IN_ROTATION;
        if (eases(attributes, "iprout"))
            key->flags_ |= Keyframe::EASE_OUT_ROTATION;
    }
    if (readChannel(attributes, "scale", key->scale_)) {
        key->flags_ |= Keyframe::SCALE;
        if (eases(attributes, "ipsin"))
            key->flags_ |= Keyframe::EASE_IN_SCALE;
        if (eases(attributes, "ipsout"))
            key->flags_ |= Keyframe::EASE_OUT_SCALE;
    }
    if (const char* visibility = XmlAttributes::find("visibility", attributes)) {
        // The flag marks that the attribute is present, not that the node is visible. Text that
        // isFalse does not accept as false makes it visible.
        key->flags_ |= Keyframe::VISIBILITY;
        key->visibility_ = !OxsAttributeUtil::isFalse(visibility);
    }
    // A refused key (out of order, other channels) stays ours and goes.
    if (animation->track->addKeyframe(key.get()))
        key.release();
}

void OxsLoader::endKeyframes(OxsLoader& loader)
{
    AnimationBuilder* animation = loader.animation_.get();
    if (!animation || !animation->track)
        return;
    // An empty track is dropped before its node is registered below; otherwise a track without
    // keys could make endCharacterSet give up the set over a node that nothing animates.
    std::unique_ptr<Keyframes> track = std::move(animation->track);
    if (track->getKeyframes().empty())
        return;
    track->buildTimeIndex();

    // Tracks that name the same node share one index, given at first use. Tracks for ids 7, 9 and
    // 7 get 0, 1 and 0, and nodeIds ends as {7, 9}. The map only speeds up the lookup; the vector
    // holds the order used for binding.
    int index;
    if (animation->trackById) {
        auto found = animation->nodeIdIndex.find(animation->trackNodeId);
        if (found == animation->nodeIdIndex.end()) {
            // The size before the push is the position the new entry will take, so it must be read
            // first.
            index = static_cast<int>(animation->nodeIds.size());
            animation->nodeIds.push_back(animation->trackNodeId);
            animation->nodeIdIndex.emplace(animation->trackNodeId, index);
        } else {
            index = found->second;
        }
    } else {
        auto found = animation->nodeNameIndex.find(animation->trackNodeName);
        if (found == animation->nodeNameIndex.end()) {
            index = static_cast<int>(animation->nodeNames.size());
            animation->nodeNames.push_back(animation->trackNodeName);
            animation->nodeNameIndex.emplace(animation->trackNodeName, index);
        } else {
            index = found->second;
        }
    }
    track->setNodeIndex(index);
    // A track outside any clip has nowhere to go.
    if (animation->clip)
        animation->clip->addTrack(track.release());
}
