// Receives trigger-shape events; called on the caller's thread inside
// NxScene::fetchResults.
#pragma once

class NxShape;

// Shape flags that make a shape a trigger, and the status bits of a report.
enum NxTriggerFlag {
    NX_TRIGGER_ON_ENTER = 1 << 0,
    NX_TRIGGER_ON_LEAVE = 1 << 1,
    NX_TRIGGER_ON_STAY = 1 << 2,
    NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY
};

class NxUserTriggerReport {
public:
    // status holds exactly one of enter, leave or stay.
    virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;
    virtual ~NxUserTriggerReport() {}
};
