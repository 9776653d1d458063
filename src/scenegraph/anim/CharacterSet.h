// Animates a fixed list of transform nodes by blending up to four clips
// onto them, once per frame. Character sets made by cloning share one
// source: the clips and the rest pose of the first binding.
#pragma once

#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"
#include "base/util/Entity.h"
#include "base/util/RefCounted.h"
#include "base/util/Updateable.h"

#include <cstdint>
#include <string>
#include <vector>

class Clip;
class TransformGroup;

class CharacterSet : public Entity, public RefCounted, public Updateable {
public:
    static constexpr int NUM_TRACKS = 4;

    // The shared part. It owns its clips: nothing else holds them, so they
    // go with the last character set that uses the source.
    class CharacterSetSource : public RefCounted {
    public:
        ~CharacterSetSource() override;

        // Takes ownership; the clip index of the script methods is the
        // position in this list.
        void addClip(Clip* clip);
        const std::vector<Clip*>& getClips() const { return clips_; }
        uint32_t getChannelMask() const { return channelMask_; }

        std::vector<Vector3> restTranslations_;
        std::vector<Vector3> restRotations_;
        std::vector<Vector3> restScales_;
        std::vector<bool> restVisibilities_;

    private:
        uint32_t channelMask_ = 0;
        std::vector<Clip*> clips_;
    };

    // With a null source a new empty one is made. Joins the update list.
    CharacterSet(const std::string& name, CharacterSetSource* source);
    // A set of the same name sharing the other set's source (cloning).
    explicit CharacterSet(const CharacterSet& other);
    ~CharacterSet() override;

    const char* getClassName() const override;

    // Binds the nodes in order and records their rest pose; false (with its
    // log line) when a node is not a transform group or a clip has fewer
    // tracks than nodes, and the set then never animates.
    bool bindTransforms(TransformGroup* const* nodes, int count);
    void update(float frameTimeMs) override;

    CharacterSetSource* getSource() const { return source_; }
    bool isBound() const { return bound_; }
    bool isDirty() const { return dirty_; }
    // The live bound nodes in binding order: a node that is deleted leaves
    // the list, and its rest pose and clip tracks leave with it, so no
    // entry is ever null.
    const std::vector<TransformGroup*>& getNodes() const { return nodes_; }
    // Where the rest pose and the clip tracks of getNodes()[n] lie in the
    // shared source.
    const std::vector<int>& getSourceIndices() const { return sourceIndices_; }
    // Binds the clones of another set's nodes (nodes[n] standing for
    // other.getNodes()[n]) to the same places of the shared source; false
    // (with its log line) as for bindTransforms.
    bool bindClonedTransforms(const CharacterSet& other, TransformGroup* const* nodes, int count);

    // Track operations of the script methods of the same names. A track
    // number outside 0 to 3 is refused with a log line (getters give 0 or
    // false).
    void enableAnimTrack(int track);
    void disableAnimTrack(int track);
    bool isAnimTrackEnabled(int track) const;
    void setAnimTrackSpeedScale(int track, float speed);
    void setAnimTrackLoopState(int track, bool loop);
    void setAnimTrackTime(int track, float time, bool updateNow);
    float getAnimTrackTime(int track) const;
    void setAnimTrackBlendWeight(int track, float weight);
    float getAnimTrackBlendWeight(int track) const;
    void assignAnimTrackClip(int track, int clipIndex);
    bool isAnimTrackClipAssigned(int track) const;
    int getAnimTrackAssignedClip(int track) const;
    void clearAnimTrackClip(int track);
    int getAnimClipIndex(const char* name) const;
    int getAnimNumOfClips() const;
    float getAnimClipDuration(int clipIndex) const;

private:
    struct Track {
        bool clipAssigned = false;
        bool enabled = false;
        int clipIndex = 0;
        bool loop = false;
        float speed = 1.0f;
        float time = 0.0f;
        float blendWeight = 1.0f;
    };

    // Hears of the deletion of bound nodes: the set may outlive a node
    // (other nodes or scripts still hold it) and must not pose freed memory.
    class NodeDeleteListener : public ActionListener {
    public:
        explicit NodeDeleteListener(CharacterSet& set) : set_(set) {}
        void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    private:
        CharacterSet& set_;
    };

    // Binds one node to a place of the source; false (logged) when it is
    // no transform group or will not take the listener.
    bool bindNode(TransformGroup* node, int sourceIndex);
    // Every clip has a track for every bound node; false (logged) if not.
    bool checkClipTracks() const;
    bool checkTrack(int track) const;
    // The track's clip when it is active and its index names a clip.
    Clip* activeClip(const Track& track) const;
    void poseNodes();

    CharacterSetSource* source_;
    bool bound_ = false;
    bool dirty_ = false;
    Track tracks_[NUM_TRACKS];
    // Each entry has nodeListener_ in its listener list, once per entry;
    // sourceIndices_[n] is the source place of nodes_[n].
    std::vector<TransformGroup*> nodes_;
    std::vector<int> sourceIndices_;
    // The source place the next node bound by bindTransforms takes.
    int nextSourceIndex_ = 0;
    NodeDeleteListener nodeListener_{*this};
};
