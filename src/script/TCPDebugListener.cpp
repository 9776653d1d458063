// The remote debugger's TCP connection: message sending with whole frames,
// the receive loop and the command handlers.
#include "script/TCPDebugListener.h"

#include "base/log/Log.h"
#include "base/net/SocketUtil.h"
#include "script/DebugMessage.h"
#include "script/IScriptSystem.h"

#include <cstring>
#include <sys/socket.h>

namespace {

// The receive buffer holds the longest frame there is.
const size_t RECEIVE_BUFFER_SIZE = DebugMessage::FRAME_HEADER + DebugMessage::MAX_PAYLOAD;
// How long the receive thread waits for data before it looks at its stop
// request again.
const int RECEIVE_WAIT_MS = 20;
// A debugger that takes no data for this long is given up.
const int SEND_TIMEOUT_MS = 2000;

// Reads a 16-bit count and then that many values into path. On failure path may be left partly
// filled, so the caller must drop the whole message, as handleMessage does.
bool readPath(BitStream& stream, std::vector<DebugValue>& path)
{
    // The count comes from the network and is checked against the bytes left before anything is
    // allocated. With 16 unread bits, 16 / 8 = 2, so a count of 3 is refused before the resize.
    uint16_t count = 0;
    // Each path value takes at least its type byte.
    if (!stream.readUInt16(count) || count > stream.getNumberOfUnreadBits() / 8) {
        return false;
    }
    path.resize(count);
    for (DebugValue& value : path) {
        if (!DebugMessage::readValue(stream, value)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The receive buffer gets its full size once and never grows; receiveMessages relies on that size
// to know how much room is left behind pending_.
TCPDebugListener::TCPDebugListener() : socket_(SocketUtil::NO_SOCKET), receiveBuffer_(RECEIVE_BUFFER_SIZE)
{
}

TCPDebugListener::~TCPDebugListener()
{
    // connect sets inLog_ only after joining the sinks, so a listener that never connected has
    // nothing to leave.
    if (inLog_) {
        Log::getInstance().removeSink(this);
    }
    // The guard is local to the body, so it releases the lock before the member lock_ is
    // destroyed.
    OsMutexLock guard(lock_);
    closeSocket();
}

bool TCPDebugListener::connect(const char* host, int port)
{
    {
        OsMutexLock guard(lock_);
        // The test is on the descriptor, not on connected_: after disconnect() a new connect still
        // fails until the receive thread has closed the old socket.
        if (socket_ != SocketUtil::NO_SOCKET) {
            return false;
        }
        SocketUtil::startup();
        // The new descriptor stays in a local until the connection stands. A failed attempt closes
        // it here and leaves the members untouched.
        int socket = SocketUtil::NO_SOCKET;
        if (!SocketUtil::createTcp(socket)) {
            return false;
        }
        if (!SocketUtil::connect(host, socket, port)) {
            SocketUtil::close(socket);
            return false;
        }
        socket_ = socket;
        connected_ = true;
        // Bytes of an earlier connection must not be taken for the start of this one's first
        // frame.
        pending_ = 0;
    }
    Log::getInstance().addSink(this);
    inLog_ = true;
    return true;
}

// Turns false as soon as the connection is broken, which can be before the receive thread has
// closed the descriptor.
bool TCPDebugListener::isConnected()
{
    OsMutexLock guard(lock_);
    return connected_;
}

void TCPDebugListener::disconnect()
{
    OsMutexLock guard(lock_);
    breakConnection();
}

void TCPDebugListener::breakConnection()
{
    // Testing connected_ makes a second call harmless: the socket is shut down once per
    // connection.
    if (connected_ && socket_ != SocketUtil::NO_SOCKET) {
        ::shutdown(socket_, SHUT_RDWR);
    }
    connected_ = false;
}

// Resets pending_ together with the socket, so a caller that was working through the buffer must
// not use its old offset afterwards; handleFrames checks for this.
void TCPDebugListener::closeSocket()
{
    breakConnection();
    SocketUtil::close(socket_);
    socket_ = SocketUtil::NO_SOCKET;
    pending_ = 0;
}

// --- sending -------------------------------------------------------------------

void TCPDebugListener::send(const BitStream& stream)
{
    // Held from framing to the last byte, so that frames sent by different threads cannot mix on
    // the wire. The oversize warning below comes back into this method through write, which needs
    // the lock to be recursive.
    OsMutexLock guard(lock_);
    std::vector<uint8_t> frame;
    if (!DebugMessage::toFrame(stream, frame)) {
        // Reaches the debugger as a message of its own, through this sink.
        Log::getInstance() << "Warning: ignoring oversized packet\n";
        return;
    }
    if (connected_ && !sendAll(frame.data(), frame.size())) {
        // A frame cut short would leave the debugger reading garbage as
        // lengths: the connection ends instead.
        breakConnection();
    }
}

// Lock held. Repeats partial sends until every byte is out; false means the frame may have been
// cut short, and send then ends the connection.
bool TCPDebugListener::sendAll(const uint8_t* data, size_t size)
{
    while (size > 0) {
        long sent = SocketUtil::send(socket_, data, size);
        // Tested before the general failure below, so that a full send buffer is waited out rather
        // than taken for a lost connection. The time limit applies to each wait, not to the whole
        // frame, and other users of the lock wait as long.
        if (sent == SocketUtil::RESULT_WOULD_BLOCK) {
            if (!SocketUtil::waitWritable(socket_, SEND_TIMEOUT_MS)) {
                return false;
            }
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void TCPDebugListener::sendText(const char* text)
{
    BitStream stream = DebugMessage::create(DBG_LOG);
    DebugMessage::writeText(stream, text != nullptr ? text : "");
    send(stream);
}

// The line crosses the wire as its unsigned bit pattern: -1 is sent as 0xFFFFFFFF.
void TCPDebugListener::onBreak(const std::string& file, int32_t line)
{
    BitStream stream = DebugMessage::create(DBG_BREAK);
    DebugMessage::writeText(stream, file);
    stream.writeUInt32(static_cast<uint32_t>(line));
    send(stream);
}

// The count goes first so the debugger knows how many variables follow. The report is one message:
// if it does not fit a frame, send drops all of it rather than the tail.
void TCPDebugListener::onLocals(uint32_t count, const DebugVariable* variables)
{
    BitStream stream = DebugMessage::create(DBG_LOCALS);
    stream.writeUInt32(count);
    for (uint32_t i = 0; i < count; ++i) {
        DebugMessage::writeVariable(stream, variables[i]);
    }
    send(stream);
}

// Each entry is written as line, source, function; the debugger has to read the fields in that
// same order.
void TCPDebugListener::onCallstack(uint32_t count, const DebugStackEntry* entries)
{
    BitStream stream = DebugMessage::create(DBG_CALLSTACK);
    stream.writeUInt32(count);
    for (uint32_t i = 0; i < count; ++i) {
        stream.writeUInt32(static_cast<uint32_t>(entries[i].line));
        DebugMessage::writeText(stream, entries[i].source);
        DebugMessage::writeText(stream, entries[i].function);
    }
    send(stream);
}

void TCPDebugListener::onGlobals(uint32_t count, const DebugVariable* variables)
{
    BitStream stream = DebugMessage::create(DBG_GLOBALS);
    stream.writeUInt32(count);
    for (uint32_t i = 0; i < count; ++i) {
        DebugMessage::writeVariable(stream, variables[i]);
    }
    send(stream);
}

void TCPDebugListener::onReportTooLarge(uint8_t)
{
    // What the debugger has always been told of a report too long to send.
    Log::getInstance() << "Warning: ignoring oversized packet\n";
}

void TCPDebugListener::onRefused(const std::string& reason)
{
    // Not a log line: the answer is the debugger's, like the full-log one.
    sendText((reason + "\n").c_str());
}

// The listener stays among the sinks after the connection ends; send then drops the text because
// connected_ is false.
void TCPDebugListener::write(const char* text)
{
    sendText(text);
}

// --- receiving -------------------------------------------------------------------

void TCPDebugListener::runReceiveLoop(const std::atomic<bool>& stopRequested)
{
    // Since each wait is bounded by RECEIVE_WAIT_MS, a stop request is noticed even when the
    // debugger sends nothing.
    while (!stopRequested.load()) {
        int socket = SocketUtil::NO_SOCKET;
        {
            OsMutexLock guard(lock_);
            // Leaves the loop instead of returning, so that the cleanup below it also runs for a
            // broken connection.
            if (!connected_) {
                break;
            }
            socket = socket_;
        }
        // Only this thread closes the descriptor, so it stays valid here.
        if (SocketUtil::waitReadable(socket, RECEIVE_WAIT_MS)) {
            receiveMessages();
        }
    }

    // Both ways out of the loop come here. The lock covers the detach as well, in keeping with the
    // order of listener lock before debug lock.
    OsMutexLock guard(lock_);
    closeSocket();
    if (scriptSystem_ != nullptr) {
        // Also ends a stop: the script runs on.
        scriptSystem_->detach();
        scriptSystem_ = nullptr;
    }
}

// There is always room to receive into: the buffer fits the longest frame, and handleFrames
// removes every complete one, so what remains is shorter than the buffer. Without that, a
// zero-sized receive could look like a closed connection.
void TCPDebugListener::receiveMessages()
{
    OsMutexLock guard(lock_);
    while (connected_) {
        long received = SocketUtil::receive(socket_, receiveBuffer_.data() + pending_,
                                            receiveBuffer_.size() - pending_);
        if (received == SocketUtil::RESULT_WOULD_BLOCK) {
            return;
        }
        // Zero means the debugger closed its end, a negative value an error; both end the
        // connection.
        if (received <= 0) {
            closeSocket();
            return;
        }
        pending_ += static_cast<size_t>(received);
        handleFrames();
    }
}

// Lock held. Works through the complete frames in the buffer, then moves the incomplete rest to
// the front, where the next receive continues it.
void TCPDebugListener::handleFrames()
{
    size_t offset = 0;
    // connected_ is tested first: once a handler has closed the socket pending_ is 0, and
    // subtracting offset from it would wrap around.
    while (connected_ && pending_ - offset >= DebugMessage::FRAME_HEADER) {
        const uint8_t* header = receiveBuffer_.data() + offset;
        // The payload length is little-endian: header bytes 0x2C and 0x01 give 44 + 256 = 300. It
        // does not include the header itself.
        const size_t length = static_cast<size_t>(header[0]) | (static_cast<size_t>(header[1]) << 8);
        if (length > DebugMessage::MAX_PAYLOAD) {
            // Longer than the buffer can ever hold: the stream cannot be
            // followed any further.
            closeSocket();
            return;
        }
        // The frame has not fully arrived; its bytes stay until more data comes.
        if (pending_ - offset < DebugMessage::FRAME_HEADER + length) {
            break;
        }
        BitStream stream(header + DebugMessage::FRAME_HEADER, length);
        offset += DebugMessage::FRAME_HEADER + length;
        handleMessage(stream);
    }
    // Here pending_ is already 0, so the size passed to memmove would wrap to a huge number.
    if (socket_ == SocketUtil::NO_SOCKET) {
        return;  // a handler closed the connection
    }
    // memmove because the two ranges may overlap.
    std::memmove(receiveBuffer_.data(), receiveBuffer_.data() + offset, pending_ - offset);
    pending_ -= offset;
}

// Carries out one command. The first byte selects it, and a message too short for its fields is
// dropped without an answer, leaving the connection open.
void TCPDebugListener::handleMessage(BitStream& stream)
{
    OsMutexLock guard(lock_);
    uint8_t id = 0;
    if (!stream.readUInt8(id)) {
        return;
    }
    // May be null while no script system is attached. Simple commands are then ignored, while
    // requests for locals and variable changes are answered with a refusal.
    IScriptSystem* system = scriptSystem_;
    switch (id) {
    case DBG_ADD_BREAKPOINT:
    case DBG_REMOVE_BREAKPOINT: {
        std::string file;
        uint32_t line = 0;
        if (!DebugMessage::readText(stream, file) || !stream.readUInt32(line) || system == nullptr) {
            return;
        }
        if (id == DBG_ADD_BREAKPOINT) {
            system->addBreakpoint(file, static_cast<int32_t>(line));
        } else {
            system->removeBreakpoint(file, static_cast<int32_t>(line));
        }
        return;
    }
    case DBG_CONTINUE:
        if (system != nullptr) {
            system->resume();
        }
        return;
    case DBG_PAUSE:
        if (system != nullptr) {
            system->pause();
        }
        return;
    case DBG_DETACH:
        if (system != nullptr) {
            system->detach();
        }
        // The pointer to the system stays set here; runReceiveLoop sees the ended connection,
        // calls detach once more and clears it.
        closeSocket();
        return;
    case DBG_STOP:
        if (system != nullptr) {
            system->stopDebugging();
        }
        closeSocket();
        return;
    case DBG_STEP_INTO:
        if (system != nullptr) {
            system->stepInto();
        }
        return;
    case DBG_STEP_OVER:
        if (system != nullptr) {
            system->stepOver();
        }
        return;
    case DBG_STEP_OUT:
        if (system != nullptr) {
            system->stepOut();
        }
        return;
    case DBG_GET_LOCALS: {
        uint32_t level = 0;
        if (!stream.readUInt32(level)) {
            return;
        }
        if (system == nullptr) {
            onRefused("no script system");
            return;
        }
        system->requestVariables(level);
        return;
    }
    case DBG_NOP:
        if (system != nullptr) {
            system->noOperation();
        }
        return;
    case DBG_SET_LOCAL:
    case DBG_SET_GLOBAL: {
        // Only DBG_SET_LOCAL carries a level, as 16 bits where DBG_GET_LOCALS uses 32. For a
        // global the next field is already the variable, so reading a level would shift everything
        // after it.
        uint16_t level = 0;
        DebugVariable variable;
        std::vector<DebugValue> path;
        if (id == DBG_SET_LOCAL && !stream.readUInt16(level)) {
            return;
        }
        if (!DebugMessage::readVariable(stream, variable) || !readPath(stream, path)) {
            return;
        }
        if (system == nullptr) {
            onRefused("no script system");
            return;
        }
        // The cast loses nothing, as the count was read from 16 bits. For an empty path data() may
        // be null, so the count decides whether there is anything to read.
        const uint32_t pathCount = static_cast<uint32_t>(path.size());
        if (id == DBG_SET_LOCAL) {
            system->setLocalVariable(level, variable, pathCount, path.data());
        } else {
            system->setGlobalVariable(variable, pathCount, path.data());
        }
        return;
    }
    case DBG_GET_FULL_LOG:
        // Answered to the debugger only, not written to the log.
        sendText("TODO: getFullLog\n");
        return;
    // Unknown ids are skipped; the frame length has already carried the reader past their payload.
    default:
        return;
    }
}
