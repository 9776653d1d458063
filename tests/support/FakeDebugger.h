// A stand-in for the script debugger tool: a TCP server on the loopback
// address, on a port the system picks, that the engine connects to. It reads
// and writes frames with blocking calls bounded by time limits.
#pragma once

#include "base/net/BitStream.h"
#include "script/DebugMessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Holds one listening socket for its whole life and at most one client connection at a time. A
// test hands port() to the engine and calls accept() before it sends or reads. Received bytes
// gather in buffer_, from which nextFrame() cuts whole frames.
class FakeDebugger {
public:
    static constexpr int WAIT_MS = 5000;

    FakeDebugger()
    {
        server_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(server_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        // Port 0 lets the system choose, so the real number is read back after listen() succeeds.
        // If bind or listen fails, port_ stays 0.
        if (::bind(server_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(server_, 4) == 0) {
            socklen_t length = sizeof(address);
            ::getsockname(server_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
    }
    ~FakeDebugger()
    {
        closeConnection();
        if (server_ >= 0) {
            ::close(server_);
        }
    }
    // Not copyable, since two objects would close the same descriptors.
    FakeDebugger(const FakeDebugger&) = delete;
    FakeDebugger& operator=(const FakeDebugger&) = delete;

    int port() const { return port_; }

    // Takes the next connection in place of the current one.
    bool accept(int timeoutMs = WAIT_MS)
    {
        // The old connection and its unread bytes go first, so half a frame from it cannot be
        // taken for the start of the new stream. After a time-out there is no connection at all.
        closeConnection();
        closed_ = false;
        buffer_.clear();
        if (!waitFor(server_, POLLIN, timeoutMs)) {
            return false;
        }
        client_ = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

    void closeConnection()
    {
        if (client_ >= 0) {
            ::close(client_);
            // Makes a second call harmless and lets readMore() fail at once. closed_ stays as it
            // is, because it records only an end seen by reading.
            client_ = -1;
        }
    }

    bool sendRaw(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
            // to a closed connection into an error instead of a SIGPIPE that would end the test
            // process.
            ssize_t sent = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    static std::vector<uint8_t> frameOf(const BitStream& stream)
    {
        std::vector<uint8_t> frame;
        DebugMessage::toFrame(stream, frame);
        return frame;
    }

    bool send(const BitStream& stream) { return sendRaw(frameOf(stream)); }

    bool sendCommand(DebugMessageId id) { return send(DebugMessage::create(id)); }

    // The payload of the next frame; false on a time-out or when the engine
    // closed the connection.
    bool nextFrame(std::vector<uint8_t>& payload, int timeoutMs = WAIT_MS)
    {
        // One deadline covers the whole frame, however many pieces it arrives in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (buffer_.size() >= 2) {
                // The length prefix is 16 bits, low byte first, and does not count itself: bytes 5
                // and 1 mean 5 + 256 = 261, so the frame is complete at 263 buffered bytes.
                size_t length = buffer_[0] | (static_cast<size_t>(buffer_[1]) << 8);
                if (buffer_.size() >= 2 + length) {
                    payload.assign(buffer_.begin() + 2, buffer_.begin() + 2 + static_cast<long>(length));
                    // Bytes behind the frame stay for the next call, as one read may bring several
                    // frames.
                    buffer_.erase(buffer_.begin(), buffer_.begin() + 2 + static_cast<long>(length));
                    return true;
                }
            }
            if (!readMore(deadline)) {
                return false;
            }
        }
    }

    // Skips frames until one with the id arrives.
    bool waitFor(DebugMessageId id, std::vector<uint8_t>& payload, int timeoutMs = WAIT_MS)
    {
        // The time limit starts afresh with each frame skipped.
        while (nextFrame(payload, timeoutMs)) {
            if (!payload.empty() && payload[0] == id) {
                return true;
            }
        }
        return false;
    }

    // Skips frames until a log message with exactly that text arrives.
    bool waitForLog(const std::string& text, int timeoutMs = WAIT_MS)
    {
        std::vector<uint8_t> payload;
        while (waitFor(DBG_LOG, payload, timeoutMs)) {
            if (logText(payload) == text) {
                return true;
            }
        }
        return false;
    }

    static std::string logText(const std::vector<uint8_t>& payload)
    {
        // The id byte has to be read first to bring the stream to the text.
        BitStream stream(payload.data(), payload.size());
        uint8_t id = 0;
        std::string text;
        stream.readUInt8(id);
        DebugMessage::readText(stream, text);
        return text;
    }

    // True when the engine closed the connection (end of stream) in time.
    bool waitForClose(int timeoutMs = WAIT_MS)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Reading ends on a time-out as well as on a close, and closed_ tells the two apart.
        // Frames that arrive meanwhile stay in buffer_ for nextFrame().
        while (readMore(deadline)) {
        }
        return closed_;
    }

private:
    static bool waitFor(int socket, short events, int timeoutMs)
    {
        pollfd entry{socket, events, 0};
        return ::poll(&entry, 1, timeoutMs) > 0;
    }

    bool readMore(std::chrono::steady_clock::time_point deadline)
    {
        if (client_ < 0 || closed_) {
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // An expired deadline is caught here, because poll() would take a negative time as no
        // limit.
        if (left.count() <= 0 || !waitFor(client_, POLLIN, static_cast<int>(left.count()))) {
            return false;
        }
        uint8_t chunk[65536];
        ssize_t received = ::recv(client_, chunk, sizeof(chunk), 0);
        // Zero is the end of the stream and a negative result an error; both count as closed.
        if (received <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.insert(buffer_.end(), chunk, chunk + received);
        return true;
    }

    int server_ = -1;
    int client_ = -1;
    int port_ = 0;
    bool closed_ = false;
    std::vector<uint8_t> buffer_;
};
