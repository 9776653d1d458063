// The socket helpers on the loopback address: bounded waits, end of stream,
// and sends to a closed peer that must not raise SIGPIPE.
#include "base/net/SocketUtil.h"

#include "support/Eventually.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SocketUtilTest, ConnectRefusesMissingSocketAndLongNames)
{
    SocketUtil::startup();
    EXPECT_FALSE(SocketUtil::connect("127.0.0.1", SocketUtil::NO_SOCKET, 80));
    int socket = SocketUtil::NO_SOCKET;
    ASSERT_TRUE(SocketUtil::createTcp(socket));
    // The socket is a real one here, so this refusal cannot come from NO_SOCKET as the one above
    // does.
    EXPECT_FALSE(SocketUtil::connect(std::string(257, 'a').c_str(), socket, 80));
    SocketUtil::close(socket);
    SocketUtil::close(SocketUtil::NO_SOCKET);  // does nothing
}

TEST(SocketUtilTest, ReceiveWaitsReadsAndSeesTheClose)
{
    ScriptedHttpServer server({{"pong", 200}});
    int socket = SocketUtil::NO_SOCKET;
    ASSERT_TRUE(SocketUtil::createTcp(socket));
    ASSERT_TRUE(SocketUtil::connect("localhost", socket, server.port(), 2000));

    char buffer[16];
    // The peer has not been asked for anything yet, so receive must come back at once with
    // RESULT_WOULD_BLOCK, which is distinct from the 0 that marks end of stream.
    EXPECT_EQ(SocketUtil::receive(socket, buffer, sizeof(buffer)), SocketUtil::RESULT_WOULD_BLOCK);
    const std::string request = "ping\r\n\r\n";
    EXPECT_EQ(SocketUtil::send(socket, request.data(), request.size()), static_cast<long>(request.size()));
    // The short wait has to run out before the scripted reply arrives; the longer one on the next
    // line ends when it does.
    EXPECT_FALSE(SocketUtil::waitReadable(socket, 20));
    ASSERT_TRUE(SocketUtil::waitReadable(socket, 3000));
    // The buffer holds 16 bytes, but receive returns the 4 that arrived instead of waiting to fill
    // it.
    ASSERT_EQ(SocketUtil::receive(socket, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    // A closed connection also counts as readable, which is why a successful wait can be followed
    // by a receive of 0.
    ASSERT_TRUE(SocketUtil::waitReadable(socket, 3000));
    EXPECT_EQ(SocketUtil::receive(socket, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(server.request(), request);
    SocketUtil::close(socket);
}

TEST(SocketUtilTest, SendingToAClosedPeerFailsWithoutASignal)
{
    ScriptedHttpServer server({});
    int socket = SocketUtil::NO_SOCKET;
    ASSERT_TRUE(SocketUtil::createTcp(socket));
    ASSERT_TRUE(SocketUtil::connect("127.0.0.1", socket, server.port(), 2000));
    const std::string request = "bye\r\n\r\n";
    SocketUtil::send(socket, request.data(), request.size());
    char buffer[4];
    // No reply is scripted, so what makes the socket readable here is the peer's close.
    ASSERT_TRUE(SocketUtil::waitReadable(socket, 3000));
    ASSERT_EQ(SocketUtil::receive(socket, buffer, sizeof(buffer)), 0);

    // The first send may still be queued; the peer's reset makes a later one fail.
    long result = 0;
    // The result is captured by reference so that the value of the last attempt is still there for
    // the check after the loop. An unhandled SIGPIPE would end the whole test process instead of
    // giving RESULT_ERROR.
    EXPECT_TRUE(eventually([&] {
        result = SocketUtil::send(socket, "x", 1);
        return result == SocketUtil::RESULT_ERROR;
    }));
    EXPECT_EQ(result, SocketUtil::RESULT_ERROR);
    SocketUtil::close(socket);
}

TEST(SocketUtilTest, ConnectToAClosedPortFails)
{
    RefusingPort port;
    int socket = SocketUtil::NO_SOCKET;
    ASSERT_TRUE(SocketUtil::createTcp(socket));
    EXPECT_FALSE(SocketUtil::connect("127.0.0.1", socket, port.port(), 2000));
    // A failed connect leaves the socket for the caller to close.
    SocketUtil::close(socket);
}

}  // namespace
