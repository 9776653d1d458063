// The HTTP client against a scripted server on the loopback address: body
// framings, servers that close early or stall, and sizes beyond the limits.
#include "base/net/HttpClient.h"

#include "support/ScriptedHttpServer.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Step = ScriptedHttpServer::Step;

// The fields must bring their own line ends, since only the blank line that closes the header is
// added here. With empty fields the body follows the status line and that blank line, giving a
// response without any length.
std::string withHeader(const std::string& fields, const std::string& body)
{
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + body;
}

// --- URLs -------------------------------------------------------------------

struct UrlCase {
    const char* name;
    std::string url;
    // When this is false the host, port and path of the case are not looked at.
    bool accepted;
    std::string host;
    int port;
    std::string path;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class HttpUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlTest, SplitsOrRefuses)
{
    const UrlCase& c = GetParam();
    HttpClient::Url url;
    // A mismatch ends the test here, so the parts of a URL that was wrongly refused are not
    // compared.
    ASSERT_EQ(HttpClient::parseUrl(c.url, url), c.accepted);
    if (!c.accepted)
        return;
    EXPECT_EQ(url.hostName, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
}

const UrlCase urlCases[] = {
    {"PortAndQuery", "http://h:8080/a?b=1", true, "h", 8080, "/a?b=1"},
    {"DefaultPort", "http://example.org/x/y.txt", true, "example.org", 80, "/x/y.txt"},
    {"LastColonEndsTheHost", "http://a:b:81/", true, "a:b", 81, "/"},
    {"PortWrapsAt65536", "http://h:65617/", true, "h", 81, "/"},
    {"CapitalScheme", "HTTP://h/", false, "", 0, ""},
    {"Https", "https://h/", false, "", 0, ""},
    {"NoPath", "http://h", false, "", 0, ""},
    {"CarriageReturnInPath", "http://h/a\r\nX-Injected: 1", false, "", 0, ""},
    {"LineFeedInHost", "http://h\nx/", false, "", 0, ""},
    {"HostPartTooLong", "http://" + std::string(256, 'h') + "/", false, "", 0, ""},
    {"LongestHostPart", "http://" + std::string(255, 'h') + "/", true, std::string(255, 'h'), 80, "/"},
    {"UrlTooLong", "http://h/" + std::string(1528, 'p'), false, "", 0, ""},
    {"LongestUrl", "http://h/" + std::string(1527, 'p'), true, "h", 80, "/" + std::string(1527, 'p')},
};

INSTANTIATE_TEST_SUITE_P(Urls, HttpUrlTest, ::testing::ValuesIn(urlCases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(HttpClientTest, RefusedUrlGivesNothingAndLogsNothing)
{
    RecordingLogSink log;
    HttpClient client;
    // The old text shows that even a URL refused by the parser empties the caller's body.
    std::string body = "stale";
    EXPECT_FALSE(client.get("https://127.0.0.1/", body));
    EXPECT_FALSE(client.get("http://127.0.0.1/a\r\nHost: evil", body));
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(log.text(), "");
}

// --- Exchanges with the scripted server -------------------------------------

TEST(HttpClientTest, SendsTheRequestAndReadsAContentLengthBody)
{
    ScriptedHttpServer server({{withHeader("Content-Length: 5\r\n", "hello")}});
    HttpClient client;
    std::string body;
    ASSERT_TRUE(client.get(server.url("/a?b=1"), body));
    EXPECT_EQ(body, "hello");
    // The whole request is compared as text, so the order of the fields matters too. The Host
    // field is expected to carry the address without a port.
    EXPECT_EQ(server.request(),
              "GET /a?b=1 HTTP/1.1\r\nUser-Agent: Unknown\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
              "Connection: close\r\n\r\n");
}

struct ExchangeCase {
    const char* name;
    std::vector<Step> steps;
    // With STALL the connection stays open after the last step, so a success shows that the client
    // found the end of the body from its framing. With CLOSE the close itself marks the end, or
    // cuts the response short.
    ScriptedHttpServer::Ending ending;
    bool succeeds;
    std::string body;
    const char* logged;  // a piece of the expected log text, or empty
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class HttpExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

// The client must return the exact body or false with an empty one. Partial data that arrived
// before a failure must not reach the caller.
TEST_P(HttpExchangeTest, GivesTheBodyOrFails)
{
    const ExchangeCase& c = GetParam();
    RecordingLogSink log;
    ScriptedHttpServer server(c.steps, c.ending);
    HttpClient client;
    // A client that misjudges the end of a body would wait on a stalling server. The time limit
    // turns that into a failed case instead of a test that hangs.
    client.setTimeoutMs(2000);
    // The table is built around this limit: bodies of 1000 bytes pass and 1001 are refused. In the
    // hexadecimal chunk sizes 3E9 is 1001, and 1F4 + 1F5 is 500 + 501 = 1001.
    client.setMaxBodySize(1000);
    std::string body = "stale";
    EXPECT_EQ(client.get(server.url("/"), body), c.succeeds);
    EXPECT_EQ(body, c.body);
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
    // Finding the expected piece does not show that nothing else was logged, so a success is held
    // to an empty log as well.
    if (c.succeeds) {
        EXPECT_EQ(log.text(), "");
    }
}

// The length has to be given, because a string built from the literal alone would stop at the
// first zero byte and hold just "a".
const std::string binaryBody("a\0b\0\0c", 6);

// The size cases send a length or chunk size over the limit with little or no data behind it and
// then stall. "Response too large" must therefore come from the announced number alone, before the
// body arrives. Sizes with too many digits for an integer must end the same way, not wrap to a
// small number. In the chunk that looks like the end, the size 9 covers "ab", a line end, "0" and
// two more line ends.
const ExchangeCase exchangeCases[] = {
    {"HeaderAndBodyInPieces",
     {{"HTTP/1.1 200 OK\r\nConte"}, {"nt-Length: 11\r\n\r", 30}, {"\nhello", 30}, {" world", 30}},
     ScriptedHttpServer::STALL, true, "hello world", ""},
    {"BodyWithZeroBytes", {{withHeader("Content-Length: 6\r\n", binaryBody)}}, ScriptedHttpServer::STALL, true,
     binaryBody, ""},
    {"BytesBeyondTheContentLengthAreDropped", {{withHeader("Content-Length: 3\r\n", "abcdef")}},
     ScriptedHttpServer::CLOSE, true, "abc", ""},
    {"AnyStatusGivesItsBody", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"}},
     ScriptedHttpServer::CLOSE, true, "nope", ""},
    {"LowerCaseFieldName", {{withHeader("content-length: 2\r\n", "ok")}}, ScriptedHttpServer::STALL, true, "ok",
     ""},
    {"Chunked", {{withHeader("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")}},
     ScriptedHttpServer::STALL, true, "hello world", ""},
    {"ChunkDataWithLineBreaks", {{withHeader("Transfer-Encoding: chunked\r\n", "4\r\na\r\nb\r\n0\r\n\r\n")}},
     ScriptedHttpServer::STALL, true, "a\r\nb", ""},
    // The first piece ends in what looks like the last chunk, but is chunk data.
    {"ChunkDataLookingLikeTheEnd",
     {{withHeader("Transfer-Encoding: chunked\r\n", "9\r\nab\r\n0\r\n\r\n")}, {"\r\n3\r\nxyz\r\n0\r\n\r\n", 50}},
     ScriptedHttpServer::STALL, true, "ab\r\n0\r\n\r\nxyz", ""},
    {"ChunkSizesSplitAcrossPieces",
     {{withHeader("Transfer-Encoding: chunked\r\n", "a")}, {";ext=1\r\n0123456789\r", 30}, {"\n0\r\n", 30},
      {"Trailer: x\r\n\r\n", 30}},
     ScriptedHttpServer::STALL, true, "0123456789", ""},
    {"LowerCaseChunkedField", {{withHeader("transfer-encoding: chunked\r\n", "2\r\nok\r\n0\r\n\r\n")}},
     ScriptedHttpServer::STALL, true, "ok", ""},
    // Header text inside a body is body, not header.
    {"FieldNamesInTheBodyAreBody",
     {{withHeader("", "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\nrest")}}, ScriptedHttpServer::CLOSE,
     true, "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\nrest", ""},
    {"BodyUpToTheClose", {{withHeader("", "until")}, {" closed", 30}}, ScriptedHttpServer::CLOSE, true,
     "until closed", ""},
    {"EmptyBodyIsAFailure", {{withHeader("Content-Length: 0\r\n", "")}}, ScriptedHttpServer::STALL, false, "",
     ""},
    {"ClosesBeforeTheContentLength", {{withHeader("Content-Length: 10\r\n", "abc")}}, ScriptedHttpServer::CLOSE,
     false, "", "closed before the response was complete"},
    {"ClosesInTheHeader", {{"HTTP/1.1 200 OK\r\nContent-Le"}}, ScriptedHttpServer::CLOSE, false, "",
     "closed before the response was complete"},
    {"ClosesBeforeTheLastChunk", {{withHeader("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n")}},
     ScriptedHttpServer::CLOSE, false, "", "closed before the response was complete"},
    {"ClosesWithoutAnswering", {}, ScriptedHttpServer::CLOSE, false, "", "closed before the response was complete"},
    {"ContentLengthOverTheLimit", {{withHeader("Content-Length: 1001\r\n", "x")}}, ScriptedHttpServer::STALL,
     false, "", "Response too large"},
    {"ContentLengthBeyondAnyInteger",
     {{withHeader("Content-Length: 99999999999999999999999999\r\n", "x")}}, ScriptedHttpServer::STALL, false, "",
     "Response too large"},
    {"ContentLengthAtTheLimit", {{withHeader("Content-Length: 1000\r\n", std::string(1000, 'z'))}},
     ScriptedHttpServer::STALL, true, std::string(1000, 'z'), ""},
    {"ChunkOverTheLimit", {{withHeader("Transfer-Encoding: chunked\r\n", "3E9\r\n")}}, ScriptedHttpServer::STALL,
     false, "", "Response too large"},
    {"ChunksAddingUpOverTheLimit",
     {{withHeader("Transfer-Encoding: chunked\r\n", "1F4\r\n" + std::string(500, 'a') + "\r\n1F5\r\n")}},
     ScriptedHttpServer::STALL, false, "", "Response too large"},
    {"ChunkSizeBeyondAnyInteger",
     {{withHeader("Transfer-Encoding: chunked\r\n", "FFFFFFFFFFFFFFFFFFFFFFFF\r\n")}}, ScriptedHttpServer::STALL,
     false, "", "Response too large"},
    {"BodyToTheCloseOverTheLimit", {{withHeader("", std::string(1001, 'b'))}}, ScriptedHttpServer::STALL, false,
     "", "Response too large"},
    {"HeaderOverItsLimit", {{"HTTP/1.1 200 OK\r\nX: " + std::string(HttpClient::MAX_HEADER_SIZE, 'h')}},
     ScriptedHttpServer::STALL, false, "", "header too large"},
    {"ChunkSizeNotANumber", {{withHeader("Transfer-Encoding: chunked\r\n", "zz\r\n")}}, ScriptedHttpServer::STALL,
     false, "", "Malformed response"},
    {"ChunkWithoutItsLineEnd", {{withHeader("Transfer-Encoding: chunked\r\n", "2\r\nokX0\r\n\r\n")}},
     ScriptedHttpServer::STALL, false, "", "Malformed response"},
    {"ContentLengthNotANumber", {{withHeader("Content-Length: five\r\n", "hello")}}, ScriptedHttpServer::STALL,
     false, "", "Malformed response"},
};

// The cases run as separate tests, each with its own server and client, so no connection or body
// carries over from one to the next.
INSTANTIATE_TEST_SUITE_P(Exchanges, HttpExchangeTest, ::testing::ValuesIn(exchangeCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

struct StallCase {
    const char* name;
    // What the server sends before it falls silent. Each list stops short of a complete response,
    // so waiting is the only thing left for the client to do.
    std::vector<Step> steps;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class HttpStallTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(HttpStallTest, GivesUpAtTheTimeLimit)
{
    RecordingLogSink log;
    ScriptedHttpServer server(GetParam().steps, ScriptedHttpServer::STALL);
    HttpClient client;
    // A short limit keeps these cases quick, since each one has to wait it out in full.
    client.setTimeoutMs(300);
    std::string body;
    // The steady clock does not jump when the system time is set, so the measured span can be
    // relied on.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.get(server.url("/"), body));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the client really waited and did not fail at once; it lies 50 ms
    // under the limit to allow for coarse timers. The upper bound is wide, so a slow machine does
    // not fail the test.
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
    // In the cases that send part of a body, such as "ab" of 10 bytes, the part received must be
    // dropped.
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(log.contains("Error: Timed out waiting for the response (HTTP)\n")) << log.text();
}

// The cases stop the client at different stages: before the header, inside it, inside a body of
// known length, between chunks, and in a body that has no length at all.
const StallCase stallCases[] = {
    {"NoAnswer", {}},
    {"HalfAHeader", {{"HTTP/1.1 200 OK\r\n"}}},
    {"PartOfTheBody", {{withHeader("Content-Length: 10\r\n", "ab")}}},
    {"ChunkedWithoutTheLastChunk", {{withHeader("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n")}}},
    // Without a length the body runs to the close, which never comes.
    {"NoLengthAndNoClose", {{withHeader("", "partial")}}},
};

INSTANTIATE_TEST_SUITE_P(Stalls, HttpStallTest, ::testing::ValuesIn(stallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

TEST(HttpClientTest, RefusedConnectionIsLogged)
{
    RecordingLogSink log;
    RefusingPort port;
    HttpClient client;
    client.setTimeoutMs(2000);
    std::string body;
    EXPECT_FALSE(client.get("http://127.0.0.1:" + std::to_string(port.port()) + "/", body));
    // The whole log is compared, so the failure must be reported exactly once, with the host but
    // without the port.
    EXPECT_EQ(log.text(), "Error: Could not connect to: 127.0.0.1 (HTTP)\n");
}

TEST(HttpClientTest, SendAndReceiveRefuseTheMissingSocket)
{
    HttpClient client;
    std::string body;
    // Both halves of an exchange are called directly with no connection behind them. Each has to
    // report failure by its result, so a caller that passes on a failed connect gets false.
    EXPECT_FALSE(client.sendRequest("h", "/", SocketUtil::NO_SOCKET));
    EXPECT_FALSE(client.receive(SocketUtil::NO_SOCKET, body));
}

// --- Chunk decoding on its own -----------------------------------------------

TEST(HttpDechunkTest, DecodesWholeChunksAndWaitsForTheRest)
{
    // The text is 20 characters long: 8 for the first chunk with its size line and line end, 7 for
    // the second, and 5 for the last chunk with the closing blank line.
    const std::string full = "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    // Every cut short of the end leaves the decoder waiting, never failing.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        // Position and body carry the decoder's progress between calls, so each cut needs new ones
        // to start from the beginning. The cuts include the empty text and one that lacks just the
        // final line end.
        size_t position = 0;
        std::string body;
        EXPECT_EQ(HttpClient::dechunk(full.substr(0, cut), position, body, 100), HttpClient::CHUNKS_INCOMPLETE)
            << cut;
    }
    size_t position = 0;
    std::string body;
    EXPECT_EQ(HttpClient::dechunk(full, position, body, 100), HttpClient::CHUNKS_COMPLETE);
    EXPECT_EQ(body, "abcde");
    // The position ends behind the closing blank line, not at the start of the last chunk.
    EXPECT_EQ(position, full.size());
}

TEST(HttpDechunkTest, ResumesWhereItStopped)
{
    std::string data = "3\r\nabc\r\n2\r\nd";
    size_t position = 0;
    std::string body;
    EXPECT_EQ(HttpClient::dechunk(data, position, body, 100), HttpClient::CHUNKS_INCOMPLETE);
    // The "d" has already arrived but is not handed out, because its chunk is not complete.
    EXPECT_EQ(body, "abc");
    // The position stays at the size line of the unfinished chunk, just behind the 8 characters of
    // the first. The next call reads that size again and takes the chunk as a whole, so no
    // character is lost or added twice.
    EXPECT_EQ(position, 8u);
    // New data is appended to the same string. The earlier characters must stay in place, since
    // the position counts from the start of the text.
    data += "e\r\n0\r\n\r\n";
    EXPECT_EQ(HttpClient::dechunk(data, position, body, 100), HttpClient::CHUNKS_COMPLETE);
    EXPECT_EQ(body, "abcde");
}

}  // namespace
