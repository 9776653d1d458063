// The remote debugger's process-wide record. start, stop, the reaping of an
// ended connection and the system replacement all run on the scripts' thread;
// the receive thread only uses the listener, which this thread destroys after
// joining it.
#include "script/ScriptDebugger.h"

#include "base/log/Log.h"
#include "platform/os/OsThread.h"
#include "script/LuaScriptSystem.h"
#include "script/TCPDebugListener.h"

#include <atomic>
#include <memory>

namespace {

const char* const DEBUGGER_HOST = "127.0.0.1";

struct DebuggerRecord;

// The record while it exists: a script system deleted at process exit, after
// the record, must not bring it back.
DebuggerRecord* liveRecord = nullptr;

void detach(TCPDebugListener& listener);

struct DebuggerRecord {
    DebuggerRecord()
    {
        // The log must outlive this record, whose end leaves the log's sinks.
        Log::getInstance();
        liveRecord = this;
    }
    ~DebuggerRecord()
    {
        stop();
        liveRecord = nullptr;
    }

    void stop()
    {
        if (listener) {
            // Wakes the receive thread at once; it closes the socket and
            // detaches the script system on its way out.
            listener->disconnect();
        }
        stopRequested.store(true);
        thread.join();
        if (listener) {
            detach(*listener);
            listener.reset();
        }
    }

    // Declared before the thread: the thread is joined before the listener
    // it uses can go.
    std::unique_ptr<TCPDebugListener> listener;
    OsThread thread;
    std::atomic<bool> stopRequested{false};
    int port = ScriptDebugger::DEFAULT_PORT;
};

// Lock order: the listener's lock, then (inside the calls) the system's.
void attach(TCPDebugListener& listener, IScriptSystem* system)
{
    OsMutexLock guard(listener.getLock());
    if (IScriptSystem* old = listener.getScriptSystem()) {
        old->setDebugListener(nullptr);
    }
    // A connection that already ended must not take a system: its receive
    // thread may be past the point where it detaches one.
    if (!listener.isConnected()) {
        system = nullptr;
    }
    if (system != nullptr) {
        system->setDebugListener(&listener);
    }
    listener.setScriptSystem(system);
}

void detach(TCPDebugListener& listener)
{
    OsMutexLock guard(listener.getLock());
    if (IScriptSystem* system = listener.getScriptSystem()) {
        system->setDebugListener(nullptr);
        listener.setScriptSystem(nullptr);
    }
}

DebuggerRecord& record()
{
    static DebuggerRecord instance;
    return instance;
}

}  // namespace

bool ScriptDebugger::start()
{
    DebuggerRecord& debugger = record();
    reapEndedConnection();
    if (debugger.listener) {
        return true;  // one connection at a time
    }

    auto listener = std::make_unique<TCPDebugListener>();
    bool connected = listener->connect(DEBUGGER_HOST, debugger.port);
    // Once connected the listener is already a sink, so the debugger's first
    // messages are the pieces of this line.
    Log::getInstance() << "Remote Debugger: " << (connected ? "connected" : "connection failed") << " ("
                       << DEBUGGER_HOST << ":" << debugger.port << ")"
                       << "\n";
    if (!connected) {
        return false;
    }

    attach(*listener, IScriptSystem::getInstance());
    debugger.stopRequested.store(false);
    TCPDebugListener* receiver = listener.get();
    std::atomic<bool>* stopRequested = &debugger.stopRequested;
    if (!debugger.thread.start([receiver, stopRequested] { receiver->runReceiveLoop(*stopRequested); })) {
        detach(*listener);
        return false;
    }
    debugger.listener = std::move(listener);
    return true;
}

void ScriptDebugger::stop()
{
    record().stop();
}

void ScriptDebugger::reapEndedConnection()
{
    DebuggerRecord& debugger = record();
    if (debugger.listener && !debugger.listener->isConnected()) {
        stop();
    }
}

bool ScriptDebugger::isConnected()
{
    DebuggerRecord& debugger = record();
    return debugger.listener && debugger.listener->isConnected();
}

void ScriptDebugger::setPort(int port)
{
    record().port = port;
}

int ScriptDebugger::getPort()
{
    return record().port;
}

IScriptSystem* ScriptDebugger::recreateScriptSystem(IScriptSystem*& scriptSystemPointer, bool saveCompiledScripts)
{
    DebuggerRecord& debugger = record();
    reapEndedConnection();
    if (debugger.listener) {
        detach(*debugger.listener);
    }
    delete scriptSystemPointer;
    scriptSystemPointer = nullptr;
    scriptSystemPointer = new LuaScriptSystem(saveCompiledScripts);
    if (debugger.listener) {
        attach(*debugger.listener, scriptSystemPointer);
    }
    return scriptSystemPointer;
}

void ScriptDebugger::detachScriptSystem()
{
    DebuggerRecord& debugger = record();
    if (debugger.listener) {
        detach(*debugger.listener);
    }
}

void ScriptDebugger::forgetScriptSystem(IScriptSystem* system)
{
    if (liveRecord == nullptr || !liveRecord->listener) {
        return;
    }
    TCPDebugListener& listener = *liveRecord->listener;
    OsMutexLock guard(listener.getLock());
    if (listener.getScriptSystem() == system) {
        listener.setScriptSystem(nullptr);
    }
}
