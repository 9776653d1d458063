// A one-connection HTTP server on 127.0.0.1 for the client tests: it reads
// one request, then plays back a script of byte pieces and pauses, and then
// closes or stalls. It stops by itself after a few seconds at most.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the server side of one HTTP exchange on a background thread, so a test can run its client
// in the foreground. The constructor binds and listens before starting the thread, so port() and
// url() hold at once and early connects queue. run() then accepts one client, publishes the
// request, plays the steps and ends. The mutex guards stop_, requestDone_ and request_, and wake_
// announces changes to them in both directions.
class ScriptedHttpServer {
public:
    // The pause comes before the bytes, so a step with empty bytes is a pure delay.
    struct Step {
        std::string bytes;
        int delayMsBefore = 0;
    };
    enum Ending { CLOSE, STALL };

    ScriptedHttpServer(std::vector<Step> steps, Ending ending = CLOSE);
    ~ScriptedHttpServer();

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // The request as received (waits for the server to have read it).
    std::string request();

private:
    void run();

    std::vector<Step> steps_;
    Ending ending_;
    int listenSocket_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool requestDone_ = false;
    std::string request_;
    std::thread thread_;
};

// A port on 127.0.0.1 that is bound but not listening, so connects are refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// --- Implementation ------------------------------------------------------

namespace scripted_http_detail {

const int ACCEPT_WAIT_MS = 5000;
const int REQUEST_WAIT_MS = 5000;
const int STALL_LIMIT_MS = 10000;

// Port 0 lets the kernel pick a free port, which getsockname then reads back, so parallel test
// binaries do not collide. On failure the result is -1 and port is left as it was.
inline int bindLoopback(int& port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return s;
}

inline bool waitReadable(int s, int ms)
{
    pollfd entry{s, POLLIN, 0};
    return ::poll(&entry, 1, ms) > 0;
}

}  // namespace scripted_http_detail


inline ScriptedHttpServer::ScriptedHttpServer(std::vector<Step> steps, Ending ending)
    : steps_(std::move(steps)), ending_(ending)
{
    listenSocket_ = scripted_http_detail::bindLoopback(port_);
    if (listenSocket_ >= 0 && ::listen(listenSocket_, 1) != 0) {
        ::close(listenSocket_);
        // With -1 here run() returns at once, but the thread is still started, so the destructor
        // can join it in either case.
        listenSocket_ = -1;
    }
    // Started last, since run() reads the socket, the steps and the ending without the lock.
    thread_ = std::thread(&ScriptedHttpServer::run, this);
}

inline ScriptedHttpServer::~ScriptedHttpServer()
{
    {
        // Setting the flag under the mutex keeps run() from missing the wake-up between testing
        // stop_ and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The join comes before the close, as run() may still be polling the listening socket.
    thread_.join();
    if (listenSocket_ >= 0)
        ::close(listenSocket_);
}

inline std::string ScriptedHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

inline std::string ScriptedHttpServer::request()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate lets a call made after the request arrived return at once. If no client was
    // served in time, the result is an empty string.
    wake_.wait_for(lock, std::chrono::milliseconds(scripted_http_detail::REQUEST_WAIT_MS), [this] { return requestDone_; });
    return request_;
}

inline void ScriptedHttpServer::run()
{
    if (listenSocket_ < 0)
        return;
    // Short polls, so that a test whose client never connects ends at once.
    bool pending = false;
    // 5000 ms in steps of 20 ms gives up to 250 polls, and stop_ is seen within about one step.
    for (int waited = 0; !pending && waited < scripted_http_detail::ACCEPT_WAIT_MS; waited += 20) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
        }
        pending = scripted_http_detail::waitReadable(listenSocket_, 20);
    }
    if (!pending)
        return;
    const int client = ::accept(listenSocket_, nullptr, nullptr);
    if (client < 0)
        return;

    std::string received;
    char buffer[1024];
    // The search covers everything received so far, so a blank line split over two reads is still
    // found. Reading ends with the headers: body bytes are kept only if they came in with them. A
    // timeout or a closed connection publishes what there is.
    while (received.find("\r\n\r\n") == std::string::npos && scripted_http_detail::waitReadable(client, scripted_http_detail::REQUEST_WAIT_MS)) {
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = received;
        requestDone_ = true;
    }
    wake_.notify_all();

    for (const Step& step : steps_) {
        if (step.delayMsBefore > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            // True means that stop_ was set during the pause, and the remaining steps are dropped;
            // a pause that ran its full length gives false.
            if (wake_.wait_for(lock, std::chrono::milliseconds(step.delayMsBefore), [this] { return stop_; }))
                break;
        }
        size_t sent = 0;
        while (sent < step.bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error result instead of a SIGPIPE that would end the test
            // binary.
            const ssize_t n = ::send(client, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    }
    // A stall keeps the connection open without sending, until the destructor wakes it or the
    // limit passes.
    if (ending_ == STALL) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(scripted_http_detail::STALL_LIMIT_MS), [this] { return stop_; });
    }
    ::close(client);
}

inline RefusingPort::RefusingPort()
{
    // Holding the socket for the object's lifetime keeps the kernel from giving the port to
    // someone who would listen on it.
    socket_ = scripted_http_detail::bindLoopback(port_);
}

inline RefusingPort::~RefusingPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}
