// Binding, track control and the per-frame blend of a character set.
#include "scenegraph/anim/CharacterSet.h"

#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframes.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "base/util/UpdateableList.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Drives a list of scene nodes from animation clips. A set binds nodes to places in a counted
// source, which holds the clips and the rest pose and may be shared by several sets. Track calls
// change time, weight or clip and mark the set dirty; update advances the tracks and, when dirty,
// blends them over the rest pose into the nodes. Nothing is posed until a binding has succeeded.
// Each bound node holds a reference to the set, and a listener takes deleted nodes out of the
// lists.
void releaseCharacterSet(CharacterSet* set)
{
    set->release();
}

// Subtree cloning: the clone of a driven node gets a copy of the set,
// bound to the clones of the set's nodes; false fails the whole clone.
bool cloneCharacterSet(TransformGroup* source, TransformGroup*, CloneNodeMap& nodeMap)
{
    CharacterSet* set = source->getCharacterSet();
    std::vector<TransformGroup*> mapped;
    // Keeps the order of the set's nodes, so that mapped[i] pairs with the i-th source place when
    // the copy is bound. Stopping at the first node without a clone leaves the list short, which
    // the size check below detects.
    for (TransformGroup* node : set->getNodes()) {
        auto it = nodeMap.find(node);
        if (it == nodeMap.end())
            break;
        mapped.push_back(it->second);
    }
    CharacterSet* copy = new CharacterSet(*set);
    // The list holds live nodes only, so a set that lost some of its nodes
    // clones the ones it has left.
    if (mapped.size() != set->getNodes().size()) {
        Log::getInstance() << "CharacterSet cloning failed. Not all transforms have been cloned: " << set->getName()
                           << "\n";
        // No node holds the copy yet, so it is deleted directly and not released.
        delete copy;
        return false;
    }
    // Binding makes each clone hold the copy (releasing an earlier copy).
    if (!copy->bindClonedTransforms(*set, mapped.data(), static_cast<int>(mapped.size())) &&
        copy->getRefCount() == 0)
        delete copy;
    return true;
}

// The node code cannot link this library, so the first set installs the
// release of the nodes' counted references and the cloning step.
void installNodeHooks()
{
    // Each constructed set writes the same two pointers again, so repeating this changes nothing.
    RawTransformGroup::characterSetReleaser = &releaseCharacterSet;
    TransformGroup::characterSetCloneStep = &cloneCharacterSet;
}

}  // namespace

CharacterSet::CharacterSetSource::~CharacterSetSource()
{
    // The source owns the clips given to addClip.
    for (Clip* clip : clips_)
        delete clip;
}

void CharacterSet::CharacterSetSource::addClip(Clip* clip)
{
    clips_.push_back(clip);
    // The mask is the union of the channels of all clips added. The clip is dereferenced, so it
    // must not be null.
    channelMask_ |= clip->getChannelMask();
}

CharacterSet::CharacterSet(const std::string& name, CharacterSetSource* source)
    : Entity(name, true), source_(source != nullptr ? source : new CharacterSetSource())
{
    // Runs before any node can be bound, so a node never holds a set without the hook that
    // releases it.
    installNodeHooks();
    // The set's own hold on the source, given back in the destructor; sets sharing a source each
    // take one.
    source_->addRef();
    addKindBits(EntityKind::CHARACTER_SET);
    UpdateableList::add(this);
}

// Shares the other set's source, and so its clips and rest pose. Bound nodes and track settings
// are not carried over; cloning binds the nodes afterwards.
CharacterSet::CharacterSet(const CharacterSet& other) : CharacterSet(other.getName(), other.source_) {}

CharacterSet::~CharacterSet()
{
    // The listener is a member of this set, so no node may still refer to it once the set is gone.
    // The list holds live nodes only, which makes the calls valid.
    for (TransformGroup* node : nodes_)
        node->removeListener(&nodeListener_);
    UpdateableList::remove(this);
    source_->release();
}

const char* CharacterSet::getClassName() const
{
    return "CharacterSet";
}

bool CharacterSet::bindNode(TransformGroup* node, int sourceIndex)
{
    // A node being destroyed refuses the listener: bound without it, the
    // set would pose it after it is gone.
    if (node == nullptr || (node->getKindBits() & EntityKind::TRANSFORM_GROUP) == 0 ||
        !node->addListener(&nodeListener_)) {
        Log::getInstance() << "CharacterSet binding failed: " << (node != nullptr ? node->getName() : "") << "\n";
        return false;
    }
    // The two lists run in parallel: sourceIndices_[n] is the place in the rest pose and in each
    // clip's tracks that drives nodes_[n].
    nodes_.push_back(node);
    sourceIndices_.push_back(sourceIndex);
    // One reference per bound node, taken before the node is given the set so that the count
    // already covers it.
    addRef();
    node->setCharacterSet(this);
    return true;
}

bool CharacterSet::checkClipTracks() const
{
    // One more than the highest place in use: places 0 and 3 need 4 tracks in every clip, even
    // though only two nodes are bound. poseNodes indexes the tracks by place without a check of
    // its own and relies on this one.
    size_t needed = 0;
    for (int index : sourceIndices_)
        needed = std::max(needed, static_cast<size_t>(index) + 1);
    for (const Clip* clip : source_->getClips()) {
        if (needed > clip->getTracks().size()) {
            Log::getInstance()
                << "CharacterSet clip failure. All clips must contain the same number of transformations.\n";
            return false;
        }
    }
    return true;
}

bool CharacterSet::bindTransforms(TransformGroup* const* nodes, int count)
{
    for (int i = 0; i < count; ++i) {
        TransformGroup* node = nodes[i];
        // Places go on from earlier calls: after three nodes have taken 0 to 2, the next call
        // starts at 3.
        const int index = nextSourceIndex_;
        if (!bindNode(node, index))
            return false;
        ++nextSourceIndex_;
        // The first binding of a source records its rest pose; a set that
        // shares the source poses from that record. The getters derive the
        // values from the local matrix when stale.
        if (static_cast<size_t>(index) >= source_->restTranslations_.size()) {
            source_->restTranslations_.push_back(node->getTranslation());
            source_->restRotations_.push_back(node->getRotation());
            source_->restScales_.push_back(node->getScale());
            source_->restVisibilities_.push_back(node->isVisible());
        }
    }
    if (!checkClipTracks())
        return false;
    bound_ = true;
    dirty_ = true;
    return true;
}

bool CharacterSet::bindClonedTransforms(const CharacterSet& other, TransformGroup* const* nodes, int count)
{
    const std::vector<int>& places = other.sourceIndices_;
    for (int i = 0; i < count; ++i) {
        // Every place must already have a rest pose in the source, since nothing is recorded here,
        // unlike in bindTransforms.
        if (static_cast<size_t>(i) >= places.size() ||
            static_cast<size_t>(places[i]) >= source_->restTranslations_.size()) {
            Log::getInstance() << "CharacterSet binding failed: " << (nodes[i] != nullptr ? nodes[i]->getName() : "")
                               << "\n";
            return false;
        }
        // Takes over the other set's places instead of numbering afresh. If that set lost the
        // middle one of three nodes, its places are 0 and 2, and the second clone must still
        // follow track 2, not 1.
        if (!bindNode(nodes[i], places[i]))
            return false;
    }
    // Keeps a later bindTransforms from reusing a place, including that of a node the other set
    // has lost.
    nextSourceIndex_ = std::max(nextSourceIndex_, other.nextSourceIndex_);
    if (!checkClipTracks())
        return false;
    bound_ = true;
    dirty_ = true;
    return true;
}

Clip* CharacterSet::activeClip(const Track& track) const
{
    if (!track.clipAssigned || !track.enabled)
        return nullptr;
    const std::vector<Clip*>& clips = source_->getClips();
    // assignAnimTrackClip stores any number, so the range is checked here at each use; an index
    // outside it makes the track contribute nothing.
    if (track.clipIndex < 0 || static_cast<size_t>(track.clipIndex) >= clips.size())
        return nullptr;
    return clips[track.clipIndex];
}

void CharacterSet::update(float frameTimeMs)
{
    if (!bound_)
        return;
    for (Track& track : tracks_) {
        Clip* clip = activeClip(track);
        // Written as a negated comparison so that a NaN speed is skipped as well as 0. A track
        // skipped here keeps its time but still takes part in the pose.
        if (clip == nullptr || !(std::fabs(track.speed) > 0.0f))
            continue;
        const float oldTime = track.time;
        track.time += track.speed * frameTimeMs;
        const float duration = clip->getDuration();
        // A looping track always needs a new pose; another one only while its step touches the
        // clip. With a duration of 1000, a step from 990 to 1006 still marks the set dirty, so the
        // end pose is reached; the step after it starts at 1006 and does not.
        if (track.loop || (track.speed > 0.0f && oldTime < duration && track.time > 0.0f) ||
            (track.speed < 0.0f && oldTime > 0.0f && track.time < duration))
            dirty_ = true;
    }
    if (!dirty_)
        return;
    poseNodes();
    dirty_ = false;
}

void CharacterSet::poseNodes()
{
    // Each node starts from its rest pose, and every active track adds its weighted difference
    // from that pose. The touched flags record which channels any track supplied; the others are
    // left as the node has them.
    for (size_t n = 0; n < nodes_.size(); ++n) {
        const size_t place = static_cast<size_t>(sourceIndices_[n]);
        const Vector3& restTranslation = source_->restTranslations_[place];
        const Vector3& restRotation = source_->restRotations_[place];
        const Vector3& restScale = source_->restScales_[place];
        Vector3 translation = restTranslation;
        Vector3 rotation = restRotation;
        Vector3 scale = restScale;
        bool visible = source_->restVisibilities_[place];
        bool touchedTranslation = false, touchedRotation = false, touchedScale = false, touchedVisibility = false;

        for (const Track& track : tracks_) {
            Clip* clip = activeClip(track);
            if (clip == nullptr)
                continue;
            // The clip itself holds the playback position that the keyframes are read at. Two
            // tracks, or two sets sharing the source, may use one clip at different times, so the
            // time is set again right before each read.
            clip->setTime(track.time, track.loop);
            const Keyframes* keys = clip->getTracks()[place];
            const Keyframe* previous = keys->getPrevious();
            const Keyframe* next = keys->getNext();
            // Without a key on both sides the track adds nothing and leaves the touched flags
            // alone.
            if (previous == nullptr || next == nullptr)
                continue;
            const uint32_t mask = keys->getChannelMask();
            const float weight = track.blendWeight;
            Vector3 value;
            if (mask & Keyframe::TRANSLATION) {
                MathUtil::lerp(value, previous->translation_, next->translation_, 1.0f - keys->getTranslationFactor());
                // Weights are not normalised. With a rest x of 1, a track at 3 with weight 0.5 and
                // one at 5 with weight 0.25 give 1 + 1 + 1 = 3. A weight of 0 adds nothing but
                // still marks the channel touched, which puts the node at its rest value.
                translation += (value - restTranslation) * weight;
                touchedTranslation = true;
            }
            if (mask & Keyframe::ROTATION) {
                MathUtil::lerpAngles(value, previous->rotation_, next->rotation_, 1.0f - keys->getRotationFactor());
                rotation += (value - restRotation) * weight;
                touchedRotation = true;
            }
            if (mask & Keyframe::SCALE) {
                MathUtil::lerp(value, previous->scale_, next->scale_, 1.0f - keys->getScaleFactor());
                scale += (value - restScale) * weight;
                touchedScale = true;
            }
            if (mask & Keyframe::VISIBILITY) {
                // Visibility cannot be blended: the last track with a weight above 0.5 decides,
                // and if there is none the rest visibility is applied.
                if (weight > 0.5f)
                    visible = previous->visibility_;
                touchedVisibility = true;
            }
        }

        TransformGroup* node = nodes_[n];
        // The getters re-derive a stale node from its local matrix, so the
        // untouched channels keep what the node shows now.
        const Vector3 newTranslation = touchedTranslation ? translation : node->getTranslation();
        const Vector3 newRotation = touchedRotation ? rotation : node->getRotation();
        const Vector3 newScale = touchedScale ? scale : node->getScale();
        if (touchedVisibility)
            node->setVisible(visible);
        // Writes all three channels with one rebuild of the matrix. It also clears the stale flag,
        // so the untouched channels had to be read through the getters first.
        node->setTRS(newTranslation, newRotation, newScale);
    }
}

void CharacterSet::NodeDeleteListener::onAction(Entity* sender, int eventId, void*, void*)
{
    if (eventId != Entity::getDeletedEventId())
        return;
    // The node has dropped this listener from its list: its entry and its
    // source place leave the lists together, so readers never meet a hole.
    std::vector<TransformGroup*>& nodes = set_.nodes_;
    // Removing the same position from both lists keeps the other pairs intact: nodes a, b, c at
    // places 0, 1, 2 become a, c at 0, 2 when b goes.
    for (size_t n = 0; n < nodes.size(); ++n) {
        if (static_cast<Entity*>(nodes[n]) == sender) {
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(n));
            set_.sourceIndices_.erase(set_.sourceIndices_.begin() + static_cast<std::ptrdiff_t>(n));
            break;
        }
    }
}

bool CharacterSet::checkTrack(int track) const
{
    // Valid tracks are 0 to NUM_TRACKS - 1. Any other number is logged, after which setters change
    // nothing and getters return false or 0.
    if (track >= 0 && track < NUM_TRACKS)
        return true;
    Log::getInstance() << "Error: CharacterSet " << getName() << ": no animation track " << track << "\n";
    return false;
}

void CharacterSet::enableAnimTrack(int track)
{
    if (!checkTrack(track))
        return;
    // Only a real change marks the set dirty, so enabling a track again every frame does not force
    // a new pose.
    if (!tracks_[track].enabled)
        dirty_ = true;
    tracks_[track].enabled = true;
}

void CharacterSet::disableAnimTrack(int track)
{
    if (!checkTrack(track))
        return;
    // The next update poses without this track. Channels that no other track supplies stay where
    // they are and do not return to the rest pose.
    if (tracks_[track].enabled)
        dirty_ = true;
    tracks_[track].enabled = false;
}

bool CharacterSet::isAnimTrackEnabled(int track) const
{
    return checkTrack(track) && tracks_[track].enabled;
}

void CharacterSet::setAnimTrackSpeedScale(int track, float speed)
{
    if (checkTrack(track))
        tracks_[track].speed = speed;
}

void CharacterSet::setAnimTrackLoopState(int track, bool loop)
{
    if (checkTrack(track))
        tracks_[track].loop = loop;
}

void CharacterSet::setAnimTrackTime(int track, float time, bool updateNow)
{
    if (!checkTrack(track))
        return;
    if (tracks_[track].time != time)
        dirty_ = true;
    tracks_[track].time = time;
    // A frame time of 0 poses at once without advancing any track. On a set not yet bound, update
    // returns early and the change stays pending.
    if (updateNow)
        update(0.0f);
}

float CharacterSet::getAnimTrackTime(int track) const
{
    return checkTrack(track) ? tracks_[track].time : 0.0f;
}

void CharacterSet::setAnimTrackBlendWeight(int track, float weight)
{
    if (!checkTrack(track))
        return;
    if (tracks_[track].blendWeight != weight)
        dirty_ = true;
    tracks_[track].blendWeight = weight;
}

float CharacterSet::getAnimTrackBlendWeight(int track) const
{
    return checkTrack(track) ? tracks_[track].blendWeight : 0.0f;
}

void CharacterSet::assignAnimTrackClip(int track, int clipIndex)
{
    if (!checkTrack(track))
        return;
    Track& entry = tracks_[track];
    // Assigning the same clip again is no change. The track's time is kept, so a new clip starts
    // from wherever the track stands.
    if (!(entry.clipAssigned && entry.clipIndex == clipIndex))
        dirty_ = true;
    entry.clipIndex = clipIndex;
    entry.clipAssigned = true;
}

bool CharacterSet::isAnimTrackClipAssigned(int track) const
{
    return checkTrack(track) && tracks_[track].clipAssigned;
}

int CharacterSet::getAnimTrackAssignedClip(int track) const
{
    // The index survives clearAnimTrackClip, and 0 is also the answer for an invalid track;
    // isAnimTrackClipAssigned tells whether a clip is in use.
    return checkTrack(track) ? tracks_[track].clipIndex : 0;
}

void CharacterSet::clearAnimTrackClip(int track)
{
    if (!checkTrack(track))
        return;
    if (tracks_[track].clipAssigned)
        dirty_ = true;
    // Only the flag is cleared, so assigning the same index later counts as a change and poses
    // again.
    tracks_[track].clipAssigned = false;
}

int CharacterSet::getAnimClipIndex(const char* name) const
{
    const std::vector<Clip*>& clips = source_->getClips();
    for (size_t i = 0; i < clips.size(); ++i) {
        // A null name matches nothing and gives -1; among clips of equal name the first one added
        // is found.
        if (name != nullptr && std::strcmp(clips[i]->getName(), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int CharacterSet::getAnimNumOfClips() const
{
    return static_cast<int>(source_->getClips().size());
}

float CharacterSet::getAnimClipDuration(int clipIndex) const
{
    const std::vector<Clip*>& clips = source_->getClips();
    // An unknown clip has duration 0, so callers can pass the -1 of a failed name lookup.
    if (clipIndex < 0 || static_cast<size_t>(clipIndex) >= clips.size() || clips[clipIndex] == nullptr)
        return 0.0f;
    return clips[clipIndex]->getDuration();
}
