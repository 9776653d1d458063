// The script's joint builder (class JointConstructor): two actor nodes, two
// frame nodes, per-axis limits, breaking and collision; finalize queues a
// joint between the actors and gives its id.
#pragma once

#include "script/ScriptObject.h"

class ScenegraphPhysicsContext;

class JointConstructor : public ScriptObject {
public:
    // The nodes are held by entity id and looked up by finalize, so a node
    // deleted meanwhile, or an id of something else than a node, is never
    // handed to physics.
    int actorIds_[2] = {0, 0};
    int frameIds_[2] = {0, 0};
    // Rotation free, translation locked to 0..0 on every axis.
    bool rotationLimited_[3] = {false, false, false};
    float rotationLow_[3] = {0.0f, 0.0f, 0.0f};
    float rotationHigh_[3] = {0.0f, 0.0f, 0.0f};
    bool translationLimited_[3] = {true, true, true};
    float translationLow_[3] = {0.0f, 0.0f, 0.0f};
    float translationHigh_[3] = {0.0f, 0.0f, 0.0f};
    bool breakable_ = false;
    float maxForce_ = 0.0f;
    float maxTorque_ = 0.0f;
    bool collisionEnabled_ = false;

    // Axes outside 0..2 are refused with a line, the record untouched.
    void setRotationLimit(int axis, float low, float high);
    void setTranslationLimit(int axis, bool enabled, float low, float high);
    // Needs all four nodes; queues the joint with each frame node's world
    // position and normalised x and y axes. Gives the joint id, 0 without
    // the nodes or for a joint the context refuses.
    int finalize(ScenegraphPhysicsContext& context) const;
};
