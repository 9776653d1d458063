// The engine's end of the remote script debugger: a TCP client that sends what
// the script system reports and every piece of log text, and carries out the
// debugger's commands on the receive thread.
#pragma once

#include "base/log/ILogSink.h"
#include "base/net/BitStream.h"
#include "platform/os/OsMutex.h"
#include "script/ScriptDebugListener.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IScriptSystem;

class TCPDebugListener : public ScriptDebugListener, public ILogSink {
public:
    TCPDebugListener();
    // Scripts' thread only, after the receive thread ended: leaves the log's
    // sinks (the log takes no lock, so only that thread may change them) and
    // closes the socket.
    ~TCPDebugListener() override;

    TCPDebugListener(const TCPDebugListener&) = delete;
    TCPDebugListener& operator=(const TCPDebugListener&) = delete;

    // Connects (false at once when a socket is held) and, on success, joins
    // the log's sinks.
    bool connect(const char* host, int port);

    // Reports of the script system: messages 1 to 4.
    void onBreak(const std::string& file, int32_t line) override;
    void onLocals(uint32_t count, const DebugVariable* variables) override;
    void onCallstack(uint32_t count, const DebugStackEntry* entries) override;
    void onGlobals(uint32_t count, const DebugVariable* variables) override;
    void onReportTooLarge(uint8_t messageId) override;
    // To the debugger only, as a message 18 of the reason and "\n".
    void onRefused(const std::string& reason) override;
    // Log sink: each piece becomes one message 18.
    void write(const char* text) override;

    // The receive thread's body: waits for data without holding the lock and
    // drains the socket under it, until the connection ends or stopRequested
    // turns true. On the way out the socket is closed and the script system
    // detached.
    void runReceiveLoop(const std::atomic<bool>& stopRequested);
    // Drains what the socket holds and handles every complete frame; returns
    // at the first would-block. Takes the lock.
    void receiveMessages();
    void handleMessage(BitStream& stream);

    // Ends the connection from any thread; the receive thread closes the
    // socket when it notices.
    void disconnect();
    bool isConnected();

    // The listener lock. It guards the socket, the attached script system and
    // every send; it is taken before a script system's debug lock, never
    // after it. Recursive, so a handler may send while holding it.
    OsMutex& getLock() { return lock_; }
    // Under the lock.
    IScriptSystem* getScriptSystem() const { return scriptSystem_; }
    void setScriptSystem(IScriptSystem* system) { scriptSystem_ = system; }

private:
    // Frames the stream and sends it whole; a message too long for a frame
    // is dropped with a warning.
    void send(const BitStream& stream);
    bool sendAll(const uint8_t* data, size_t size);
    void sendText(const char* text);
    // Lock held. Shuts the connection down; the descriptor stays open so the
    // receive thread, which waits on it without the lock, never waits on a
    // number the system has given to another file.
    void breakConnection();
    // Lock held, receive thread (or destructor) only.
    void closeSocket();
    void handleFrames();

    // The listener lock (see getLock): first in the lock order, before any
    // script system's debug lock.
    OsMutex lock_;
    int socket_;
    // False once the connection ended, even while the descriptor is open.
    bool connected_ = false;
    // Not owned; forgotten before the system is deleted.
    IScriptSystem* scriptSystem_ = nullptr;
    bool inLog_ = false;
    // Bytes received but not yet handled: the start of an incomplete frame.
    std::vector<uint8_t> receiveBuffer_;
    size_t pending_ = 0;
};
