// A minimal blocking HTTP/1.1 GET client for "http://" URLs. The caller
// waits until the response is complete, the server closes, or a time limit
// passes. Bodies are binary-safe and every size the server announces is
// bounded, so a hostile or broken server can neither hang nor exhaust us.
#pragma once

#include "base/net/SocketUtil.h"

#include <cstddef>
#include <string>

class HttpClient {
public:
    static const char* const USER_AGENT;
    static constexpr size_t MAX_URL_LENGTH = 1536;
    static constexpr size_t MAX_HOST_PART_LENGTH = 255;
    static constexpr size_t RECEIVE_BUFFER_SIZE = 4096;
    // The status line and header fields (and a chunked body's trailer).
    static constexpr size_t MAX_HEADER_SIZE = 64 * 1024;
    static constexpr size_t DEFAULT_MAX_BODY_SIZE = 64 * 1024 * 1024;

    struct Url {
        std::string hostName;
        int port = 80;
        std::string path;  // from the first "/" after the host, query included
    };

    enum ChunkStatus { CHUNKS_INCOMPLETE, CHUNKS_COMPLETE, CHUNKS_MALFORMED, CHUNKS_TOO_LARGE };

    // Splits an "http://host[:port]/path" URL. False for a URL over 1536
    // characters, another scheme, no path, a host part over 255 characters,
    // or a carriage return or line feed anywhere (they would add header lines).
    static bool parseUrl(const std::string& url, Url& out);

    // Applies to the connect, to sending the request and to receiving the
    // whole response, each on its own.
    void setTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }
    int getTimeoutMs() const { return timeoutMs_; }
    void setMaxBodySize(size_t bytes) { maxBodySize_ = bytes; }
    size_t getMaxBodySize() const { return maxBodySize_; }

    // The body of the response to a GET of the URL, whatever its status.
    // False (body empty) for an unusable URL, a failure, or an empty body.
    bool get(const std::string& url, std::string& body) const;

    // False without sending when the socket is -1, or when the request could
    // not be sent whole within the time limit.
    bool sendRequest(const std::string& hostName, const std::string& path, int socket) const;
    // Collects the response on a non-blocking socket and extracts the body:
    // chunked, by Content-Length, or up to the close of the connection.
    bool receive(int socket, std::string& body) const;

    // Decodes the whole chunks of a chunked body found in data from position
    // on, appending their bytes to body and moving position past them. The
    // chunk sizes are checked against the room maxBodySize leaves in body.
    static ChunkStatus dechunk(const std::string& data, size_t& position, std::string& body,
                               size_t maxBodySize);

private:
    int timeoutMs_ = SocketUtil::DEFAULT_TIMEOUT_MS;
    size_t maxBodySize_ = DEFAULT_MAX_BODY_SIZE;
};
