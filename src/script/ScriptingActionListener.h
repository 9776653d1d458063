// Calls a script function when an engine event comes: the base of script
// delete listeners and script timers, and the registry that hands out their
// ids (one counter for both kinds, so ids never collide).
#pragma once

#include "base/util/ActionListener.h"

#include <map>
#include <string>

class Entity;
struct ScriptCallFrame;

class ScriptingActionListener : public ActionListener {
public:
    // The registry records which kind each listener is, so that an id of one
    // kind handed to a function of the other is refused, not acted on.
    enum Kind { KIND_DELETE_LISTENER, KIND_TIMER };

    // A delete listener. Copies the name, takes over the reference box (a
    // registry reference to the target table, or null for a global
    // function) and registers under the next id.
    ScriptingActionListener(const char* functionName, int* reference);
    // Gives the reference back and leaves the registry. It does not detach
    // itself from an object's listener list or the timer queue: whoever
    // destroys a listener detaches it first.
    ~ScriptingActionListener() override;

    ScriptingActionListener(const ScriptingActionListener&) = delete;
    ScriptingActionListener& operator=(const ScriptingActionListener&) = delete;

    // Calls the function with no arguments; the event itself is not passed.
    // Told of its object's destruction, the listener deletes itself after
    // the call: the object has dropped it and its id could no longer be
    // removed by anyone.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;
    bool runsScript() const override { return true; }

    int getId() const { return id_; }
    Kind getKind() const { return kind_; }
    const std::string& getFunctionName() const { return functionName_; }
    const int* getReference() const { return reference_; }

    // The entity whose delete-listener list this listener was added to (its
    // id, which is never reused; 0 for none).
    void setOwnerId(int entityId) { ownerId_ = entityId; }
    int getOwnerId() const { return ownerId_; }

    // Deletes the listener now or, when its own callback is running (a
    // script removing its own timer or listener), as soon as that callback
    // returns; it is never called again either way.
    void destroy();
    bool isCancelled() const { return cancelled_; }

    // The listener under an id, or null.
    static ScriptingActionListener* findListener(int id);
    // The listener under an id when it is of the kind the caller works on.
    // An id of the other kind is refused with a log line naming the caller;
    // an unknown id gives null silently. A listener waiting for its deferred
    // deletion counts as unknown.
    static ScriptingActionListener* findListener(int id, Kind kind, const char* caller);
    static const std::map<int, ScriptingActionListener*>& getRegistry();
    // At exit: forgets every listener without deleting it.
    static void clearRegistry();

protected:
    ScriptingActionListener(const char* functionName, int* reference, Kind kind);

    // Calls the script function with frame's first numArgs slots and asks
    // for numResults results. False when the listener was destroyed during
    // the call: it has been deleted then, and the caller must not touch it.
    bool callScript(ScriptCallFrame& frame, int numArgs, int numResults);
    // After callScript: whether its function was missing (no function of
    // that name, or no table to find it in).
    bool wasFunctionMissing() const { return functionMissing_; }
    // The log line for a call that found no function.
    void reportMissingFunction() const;

private:
    std::string functionName_;
    int* reference_;
    int id_;
    Kind kind_;
    int ownerId_ = 0;
    int callDepth_ = 0;
    bool cancelled_ = false;
    bool functionMissing_ = false;
};
