// The response is read in pieces of at most 4096 bytes; header fields are
// looked up in the header block alone, never in body bytes.
#include "base/net/HttpClient.h"

#include "base/log/Log.h"

#include <chrono>
#include <cstdio>
#include <vector>

// Fetches the body of an HTTP response in one blocking call. get splits the URL, connects, hands
// the socket to sendRequest and then to receive, and closes it before returning. receive gathers
// raw bytes in one string until the header block is whole, lets parseHeader find how the body is
// delimited, then takes it as chunks through dechunk, by length, or up to the close. dechunk keeps
// no state of its own: position and the decoded body carry the progress from call to call.
const char* const HttpClient::USER_AGENT = "Unknown";

namespace {

using Clock = std::chrono::steady_clock;

// A chunk-size line longer than this is not a chunk-size line.
const size_t MAX_CHUNK_LINE_LENGTH = 1024;

// Rounded down to whole milliseconds and never negative. With 0.9 ms left the result is 0, which
// sendRequest and receive treat as timed out.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

char toLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    }
    // The loop stops at the end of the shorter text, so both must end together: "content" does not
    // equal "content-length".
    return i == a.size() && !b[i];
}

// Lowers only text, so a pattern with capital letters can never match.
bool containsNoCase(const std::string& text, const char* pattern)
{
    std::string lower;
    for (char c : text)
        lower += toLower(c);
    return lower.find(pattern) != std::string::npos;
}

// What receive needs to find the end of the body. contentLength counts only when hasContentLength
// is set, which keeps an announced length of 0 apart from no length at all.
struct ResponseHeader {
    bool chunked = false;
    bool hasContentLength = false;
    size_t contentLength = 0;
};

enum HeaderStatus { HEADER_OK, HEADER_MALFORMED, HEADER_TOO_LARGE };

// Field names compare without regard to case, as HTTP defines them.
HeaderStatus parseHeader(const std::string& header, size_t maxBodySize, ResponseHeader& out)
{
    size_t lineStart = header.find("\r\n");  // skip the status line
    // One field line per pass. The block ends before the blank line, so the last field has no line
    // break: lineEnd is npos, the line takes the rest and the loop ends.
    while (lineStart != std::string::npos) {
        lineStart += 2;
        size_t lineEnd = header.find("\r\n", lineStart);
        const std::string line =
            header.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        // Set before the checks, because the continue for a line without a colon would otherwise
        // start the next pass inside the same line.
        lineStart = lineEnd;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            ++v;
        if (equalsNoCase(name, "transfer-encoding")) {
            if (containsNoCase(line.substr(v), "chunked"))
                out.chunked = true;
        } else if (equalsNoCase(name, "content-length") && !out.hasContentLength) {
            // Only the first Content-Length is parsed. An empty value or a sign is refused here.
            if (v >= line.size() || line[v] < '0' || line[v] > '9')
                return HEADER_MALFORMED;
            size_t length = 0;
            for (; v < line.size() && line[v] >= '0' && line[v] <= '9'; ++v) {
                // Checked before multiplying so that length cannot overflow. With a limit of 1000,
                // "1001" passes here at 100 and is refused after the addition, while "10000" is
                // refused here at 1000.
                if (length > maxBodySize / 10)
                    return HEADER_TOO_LARGE;
                length = length * 10 + static_cast<size_t>(line[v] - '0');
                if (length > maxBodySize)
                    return HEADER_TOO_LARGE;
            }
            out.hasContentLength = true;
            out.contentLength = length;
        }
    }
    return HEADER_OK;
}

// Returns false so that receive can log, drop any body and leave in one statement.
bool fail(std::string& body, const char* message)
{
    Log::getInstance() << message;
    body.clear();
    return false;
}

}  // namespace

// All checks come before the first write to out, so a refused URL leaves it as it was.
bool HttpClient::parseUrl(const std::string& url, Url& out)
{
    static const std::string scheme = "http://";
    if (url.size() > MAX_URL_LENGTH || url.compare(0, scheme.size(), scheme) != 0)
        return false;
    if (url.find_first_of("\r\n") != std::string::npos)
        return false;
    const size_t slash = url.find('/', scheme.size());
    if (slash == std::string::npos)
        return false;
    const std::string hostPart = url.substr(scheme.size(), slash - scheme.size());
    if (hostPart.size() > MAX_HOST_PART_LENGTH)
        return false;

    const size_t colon = hostPart.rfind(':');
    if (colon == std::string::npos) {
        out.hostName = hostPart;
        out.port = 80;
    } else {
        out.hostName = hostPart.substr(0, colon);
        // Digits are read up to the first other character; with none after the colon the port is
        // 0. Taking the remainder at each digit keeps the value within 16 bits: 65616 becomes 80.
        unsigned port = 0;
        for (size_t i = colon + 1; i < hostPart.size() && hostPart[i] >= '0' && hostPart[i] <= '9'; ++i)
            port = (port * 10 + static_cast<unsigned>(hostPart[i] - '0')) % 65536u;
        out.port = static_cast<int>(port);
    }
    out.path = url.substr(slash);
    return true;
}

bool HttpClient::get(const std::string& url, std::string& body) const
{
    body.clear();
    Url parts;
    if (!parseUrl(url, parts))
        return false;

    SocketUtil::startup();
    int socket = SocketUtil::NO_SOCKET;
    // createTcp leaves -1 when it fails and close ignores that value, so one branch serves both
    // failures.
    if (!SocketUtil::createTcp(socket) ||
        !SocketUtil::connect(parts.hostName.c_str(), socket, parts.port, timeoutMs_)) {
        SocketUtil::close(socket);
        Log::getInstance() << "Error: Could not connect to: " << parts.hostName << " (HTTP)\n";
        return false;
    }
    if (!sendRequest(parts.hostName, parts.path, socket)) {
        SocketUtil::close(socket);
        return false;
    }
    const bool received = receive(socket, body);
    SocketUtil::close(socket);
    // receive succeeds on a complete response with Content-Length 0, so emptiness needs its own
    // test.
    if (!received || body.empty()) {
        body.clear();
        return false;
    }
    return true;
}

bool HttpClient::sendRequest(const std::string& hostName, const std::string& path, int socket) const
{
    if (socket == SocketUtil::NO_SOCKET)
        return false;
    // "Connection: close" asks the server to close after this response. Without it, a body with
    // neither chunks nor a length would have no end, and receive would wait until its time limit.
    const std::string request = "GET " + path + " HTTP/1.1\r\nUser-Agent: " + USER_AGENT +
                                "\r\nAccept: */*\r\nHost: " + hostName + "\r\nConnection: close\r\n\r\n";

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    size_t sent = 0;
    while (sent < request.size()) {
        const long result = SocketUtil::send(socket, request.data() + sent, request.size() - sent);
        if (result == SocketUtil::RESULT_ERROR)
            return false;
        // A send may take only part of the request. If 60 of 100 bytes are taken, the next call
        // offers the last 40; only when nothing was taken does the loop wait.
        if (result > 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        const int left = millisecondsLeft(deadline);
        if (left == 0 || !SocketUtil::waitWritable(socket, left))
            return false;
    }
    return true;
}

bool HttpClient::receive(int socket, std::string& body) const
{
    body.clear();
    if (socket == SocketUtil::NO_SOCKET)
        return false;

    // Set once for the whole response, so each wait gets only the time still left and pieces that
    // trickle in do not renew it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    std::vector<char> buffer(RECEIVE_BUFFER_SIZE);
    std::string response;
    size_t bodyStart = std::string::npos;
    ResponseHeader header;
    size_t chunkPosition = 0;
    std::string decoded;

    for (;;) {
        const long received = SocketUtil::receive(socket, buffer.data(), buffer.size());
        if (received == SocketUtil::RESULT_WOULD_BLOCK) {
            const int left = millisecondsLeft(deadline);
            if (left == 0 || !SocketUtil::waitReadable(socket, left))
                return fail(body, "Error: Timed out waiting for the response (HTTP)\n");
            continue;
        }
        if (received == SocketUtil::RESULT_ERROR)
            return fail(body, "Error: Could receive response (HTTP)\n");
        // The pass goes on after a close, because a body without chunks or length is finished
        // further down. Appending zero bytes changes nothing.
        const bool closed = received == 0;
        // The four-byte header end may be split between two pieces, so the search steps back three
        // bytes. If 100 bytes are held and the last three begin the mark, it starts at 97 and
        // finds the mark once the fourth byte arrives.
        const size_t searchFrom = response.size() < 3 ? 0 : response.size() - 3;
        response.append(buffer.data(), static_cast<size_t>(received));

        if (bodyStart == std::string::npos) {
            const size_t headerEnd = response.find("\r\n\r\n", searchFrom);
            if (headerEnd == std::string::npos) {
                if (response.size() > MAX_HEADER_SIZE)
                    return fail(body, "Error: Response header too large (HTTP)\n");
                if (closed)
                    return fail(body, "Error: Connection closed before the response was complete (HTTP)\n");
                continue;
            }
            // The size test above runs only while no header end is found. A piece that brings the
            // end and also passes the limit is caught here.
            if (headerEnd > MAX_HEADER_SIZE)
                return fail(body, "Error: Response header too large (HTTP)\n");
            const HeaderStatus status = parseHeader(response.substr(0, headerEnd), maxBodySize_, header);
            if (status == HEADER_TOO_LARGE)
                return fail(body, "Error: Response too large (HTTP)\n");
            if (status == HEADER_MALFORMED)
                return fail(body, "Error: Malformed response (HTTP)\n");
            // Skips the four bytes of the mark. Bytes that came behind it in the same piece are
            // already body, so they are handled now, without another receive.
            bodyStart = headerEnd + 4;
            chunkPosition = bodyStart;
        }

        // Chunked is tested first, so it decides when a length was sent as well.
        if (header.chunked) {
            const ChunkStatus status = dechunk(response, chunkPosition, decoded, maxBodySize_);
            if (status == CHUNKS_COMPLETE) {
                body.swap(decoded);
                return true;
            }
            if (status == CHUNKS_TOO_LARGE)
                return fail(body, "Error: Response too large (HTTP)\n");
            if (status == CHUNKS_MALFORMED)
                return fail(body, "Error: Malformed response (HTTP)\n");
            // Decoded chunks are no longer needed in the raw text.
            response.erase(bodyStart, chunkPosition - bodyStart);
            // The erase moved the undecoded rest down, and the position must follow. With
            // bodyStart 200 and chunkPosition 1200, 1000 bytes go and decoding resumes at 200.
            chunkPosition = bodyStart;
        } else if (header.hasContentLength) {
            // Bytes beyond the announced length are left out. parseHeader has already held the
            // length to maxBodySize_, so no size check is needed here.
            if (response.size() - bodyStart >= header.contentLength) {
                body.assign(response, bodyStart, header.contentLength);
                return true;
            }
        } else {
            // Neither chunked nor sized: the body ends where the server closes.
            if (response.size() - bodyStart > maxBodySize_)
                return fail(body, "Error: Response too large (HTTP)\n");
            if (closed) {
                body.assign(response, bodyStart, std::string::npos);
                return true;
            }
        }
        if (closed)
            return fail(body, "Error: Connection closed before the response was complete (HTTP)\n");
    }
}

// Takes whole chunks only. An incomplete chunk leaves position at its size line, so the next call
// parses it again with more data. position must not lie past the end of data, because lengths are
// found by subtracting it.
HttpClient::ChunkStatus HttpClient::dechunk(const std::string& data, size_t& position, std::string& body,
                                            size_t maxBodySize)
{
    for (;;) {
        const size_t lineEnd = data.find('\n', position);
        if (lineEnd == std::string::npos)
            return data.size() - position > MAX_CHUNK_LINE_LENGTH ? CHUNKS_MALFORMED : CHUNKS_INCOMPLETE;
        if (lineEnd - position > MAX_CHUNK_LINE_LENGTH)
            return CHUNKS_MALFORMED;

        // A hexadecimal size; a chunk extension after it is ignored.
        const size_t room = body.size() < maxBodySize ? maxBodySize - body.size() : 0;
        size_t size = 0;
        size_t i = position;
        for (; i < lineEnd; ++i) {
            const char c = toLower(data[i]);
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                break;
            // Checked before multiplying so that size cannot overflow. With room for 100 bytes,
            // "64" gives 6, then 100, and fits; "65" gives 101 and is refused by the next check.
            if (size > room / 16)
                return CHUNKS_TOO_LARGE;
            size = size * 16 + static_cast<size_t>(digit);
            if (size > room)
                return CHUNKS_TOO_LARGE;
        }
        // No digit was read: an empty line or other text stands where a size must be.
        if (i == position)
            return CHUNKS_MALFORMED;

        // position stays at the size line until the empty line is found, so an unfinished trailer
        // is read again from its start. "0\r\n\r\n" read from 0 ends with position 5.
        if (size == 0) {
            // The last chunk: skip trailer fields up to the empty line.
            size_t lineStart = lineEnd + 1;
            for (;;) {
                const size_t end = data.find('\n', lineStart);
                if (end == std::string::npos)
                    return data.size() - position > MAX_HEADER_SIZE ? CHUNKS_MALFORMED : CHUNKS_INCOMPLETE;
                const bool empty = end == lineStart || (end == lineStart + 1 && data[lineStart] == '\r');
                lineStart = end + 1;
                if (empty) {
                    position = lineStart;
                    return CHUNKS_COMPLETE;
                }
                if (lineStart - position > MAX_HEADER_SIZE)
                    return CHUNKS_MALFORMED;
            }
        }

        const size_t dataStart = lineEnd + 1;
        const size_t dataEnd = dataStart + size;
        if (data.size() < dataEnd + 1)
            return CHUNKS_INCOMPLETE;
        size_t next;
        // A bare line feed is accepted as well as the usual pair. For "5\r\nhello\r\n" read from
        // 0, dataStart is 3, dataEnd is 8 and next is 10.
        if (data[dataEnd] == '\n') {
            next = dataEnd + 1;
        } else if (data[dataEnd] == '\r') {
            if (data.size() < dataEnd + 2)
                return CHUNKS_INCOMPLETE;
            if (data[dataEnd + 1] != '\n')
                return CHUNKS_MALFORMED;
            next = dataEnd + 2;
        } else {
            return CHUNKS_MALFORMED;
        }
        // Done last, once the line end is checked. Appending earlier would add the same bytes
        // twice when an incomplete chunk is parsed again.
        body.append(data, dataStart, size);
        position = next;
    }
}
