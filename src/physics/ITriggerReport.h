// Receives trigger events from the physics context, during the fetch of a
// simulation step on the main thread.
#pragma once

class RawTransformGroup;

class ITriggerReport {
public:
    // Status bits, combinable.
    static constexpr unsigned int TRIGGER_ENTER = 1;
    static constexpr unsigned int TRIGGER_LEAVE = 2;
    static constexpr unsigned int TRIGGER_STAY = 4;

    virtual ~ITriggerReport() = default;

    // triggerNode owns the trigger shape's actor, otherNode the actor that
    // touched it; otherShapeNode is the touching shape's node, which is
    // otherNode itself when that actor has a single shape. Any node may be
    // null when its actor names none.
    virtual void onTrigger(RawTransformGroup* triggerNode, RawTransformGroup* otherNode,
                           RawTransformGroup* otherShapeNode, unsigned int status) = 0;
};
