// Script delete listeners and the listener registry.
#include "script/ScriptingActionListener.h"

#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"

#include <algorithm>
#include <vector>

namespace {

int nextListenerId = 0;

// Both live until the process ends and are never destroyed: entities that
// process-wide objects delete at exit (kept resources, cached materials)
// tell their listeners from those objects' destructors, whose order against
// a function-local static here is not defined.
std::map<int, ScriptingActionListener*>& registry()
{
    static auto* listeners = new std::map<int, ScriptingActionListener*>();
    return *listeners;
}

const char* kindName(ScriptingActionListener::Kind kind)
{
    return kind == ScriptingActionListener::KIND_TIMER ? "timer" : "delete listener";
}

}  // namespace

ScriptingActionListener::ScriptingActionListener(const char* functionName, int* reference)
    : ScriptingActionListener(functionName, reference, KIND_DELETE_LISTENER)
{
}

ScriptingActionListener::ScriptingActionListener(const char* functionName, int* reference, Kind kind)
    : functionName_(functionName != nullptr ? functionName : ""), reference_(reference), id_(nextListenerId++),
      kind_(kind)
{
    registry()[id_] = this;
}

ScriptingActionListener::~ScriptingActionListener()
{
    if (reference_ != nullptr) {
        IScriptSystem* system = IScriptSystem::getInstance();
        if (system != nullptr) {
            system->releaseReference(reference_);
        } else {
            delete reference_;  // the state that held the reference is gone
        }
        reference_ = nullptr;
    }
    auto it = registry().find(id_);
    if (it != registry().end() && it->second == this) {
        registry().erase(it);
    }
}

void ScriptingActionListener::onAction(Entity* sender, int eventId, void*, void*)
{
    ScriptCallFrame frame;
    frame.clear();
    // While its script listeners are told, the sender's destruction has
    // begun (Entity::beginDestroy): the engine has let go of it, and a
    // callback can neither reach it through the engine nor destroy it a
    // second time.
    bool dying = sender != nullptr && eventId == Entity::getDeletedEventId();
    bool alive = callScript(frame, 0, 0);
    if (alive && wasFunctionMissing()) {
        reportMissingFunction();
    }
    if (!dying) {
        return;
    }
    // The object has taken this listener off its list and is going: nothing
    // can reach the listener any more, so it goes too instead of leaking.
    if (alive && sender->getId() == ownerId_) {
        destroy();
    }
}

bool ScriptingActionListener::callScript(ScriptCallFrame& frame, int numArgs, int numResults)
{
    if (cancelled_) {
        return false;  // destroyed inside an outer call of its own, which deletes it
    }
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system == nullptr) {
        return true;
    }
    ++callDepth_;
    system->callFunction(functionName_.c_str(), frame, numArgs, numResults, reference_);
    functionMissing_ = !system->wasLastFunctionFound();
    --callDepth_;
    if (cancelled_ && callDepth_ == 0) {
        delete this;
        return false;
    }
    return !cancelled_;
}

void ScriptingActionListener::destroy()
{
    if (callDepth_ > 0) {
        // The callback that is running still uses the name and reference;
        // callScript deletes the listener when it returns.
        cancelled_ = true;
        return;
    }
    delete this;
}

void ScriptingActionListener::reportMissingFunction() const
{
    Log::getInstance() << "Error: " << kindName(kind_) << " " << id_ << ": no function " << functionName_
                       << (reference_ != nullptr ? " in its table" : "") << " to call"
                       << (kind_ == KIND_TIMER ? ", the timer is deleted" : "") << "\n";
}

ScriptingActionListener* ScriptingActionListener::findListener(int id)
{
    auto it = registry().find(id);
    return it != registry().end() ? it->second : nullptr;
}

ScriptingActionListener* ScriptingActionListener::findListener(int id, Kind kind, const char* caller)
{
    ScriptingActionListener* listener = findListener(id);
    if (listener == nullptr || listener->isCancelled()) {
        return nullptr;
    }
    if (listener->getKind() != kind) {
        Log::getInstance() << "Error: " << caller << ": id " << id << " is a " << kindName(listener->getKind())
                           << ", not a " << kindName(kind) << "\n";
        return nullptr;
    }
    return listener;
}

const std::map<int, ScriptingActionListener*>& ScriptingActionListener::getRegistry()
{
    return registry();
}

void ScriptingActionListener::clearRegistry()
{
    registry().clear();
}
