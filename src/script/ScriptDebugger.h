// The process-wide record of the remote script debugger: the connection to
// the debugger tool, its receive thread, and the script system's replacement,
// which moves an attached debugger over to the new system.
#pragma once

class IScriptSystem;

class ScriptDebugger {
public:
    static constexpr int DEFAULT_PORT = 61407;

    // Connects to the debugger on the loopback address (F10) and attaches it
    // to the process-wide script system; nothing when a connection is
    // already up. Logs "Remote Debugger: connected" or "connection failed"
    // with the host and port. True when connected afterwards.
    static bool start();
    // Ends the connection, waits for the receive thread and destroys the
    // listener; the script system is detached. Also runs at process exit.
    static void stop();
    static bool isConnected();

    // The port start() connects to; DEFAULT_PORT unless set.
    static void setPort(int port);
    static int getPort();

    // Deletes the system in scriptSystemPointer (when there is one), stores a
    // new LuaScriptSystem there and returns it; a connected debugger is
    // detached from the old system and attached to the new one.
    static IScriptSystem* recreateScriptSystem(IScriptSystem*& scriptSystemPointer, bool saveCompiledScripts);
    // Detaches the debugger from its script system, which is about to go
    // (shut-down); the connection stays and still carries the log.
    static void detachScriptSystem();
    // Called by a script system being deleted, so the debugger drops it.
    static void forgetScriptSystem(IScriptSystem* system);

private:
    // Destroys the listener of a connection that ended, on this thread.
    static void reapEndedConnection();
};
