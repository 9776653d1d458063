// The remote debugger end to end: the engine connects to a fake debugger on
// the loopback address and both speak the protocol in golden frames.
#include "script/ScriptDebugger.h"

#include "base/log/Log.h"
#include "platform/os/OsSignals.h"
#include "script/DebugMessage.h"
#include "script/LuaScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/TCPDebugListener.h"
#include "support/Eventually.h"
#include "support/FakeDebugger.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds text the way the protocol carries it: a two-byte length, low byte first, then the
// characters with no terminator. "\n" becomes 01 00 0A. The prefix holds 16 bits, so the expected
// bytes are only right for texts up to 65535 characters.
Bytes text(const std::string& value)
{
    Bytes bytes(2 + value.size());
    bytes[0] = static_cast<uint8_t>(value.size());
    bytes[1] = static_cast<uint8_t>(value.size() >> 8);
    std::copy(value.begin(), value.end(), bytes.begin() + 2);
    return bytes;
}

// Low byte first, whatever the byte order of the machine: 13 becomes 0D 00 00 00.
Bytes u32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// Joins pieces into one expected payload. A single byte such as a message id is passed as a braced
// list, so {{DBG_BREAK}, text("debug.lua"), u32(8)} reads in wire order.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Serves both adding and removing, since the two messages differ only in their id. Lines count
// from 0 here, as in the numbers beside the test scripts.
BitStream breakpointMessage(DebugMessageId id, const std::string& file, uint32_t line)
{
    BitStream stream = DebugMessage::create(id);
    DebugMessage::writeText(stream, file);
    stream.writeUInt32(line);
    return stream;
}

// The level travels as 32 bits here but as 16 bits in setLocalMessage; the two must not be given a
// common writer.
BitStream getLocalsMessage(uint32_t level)
{
    BitStream stream = DebugMessage::create(DBG_GET_LOCALS);
    stream.writeUInt32(level);
    return stream;
}

// The path names the tables to walk through before the assignment. An empty path sets the local
// itself; the variable n with the path {"s"} sets the field n of the table held by the local s.
BitStream setLocalMessage(uint16_t level, const DebugVariable& variable, const std::vector<DebugValue>& path)
{
    BitStream stream = DebugMessage::create(DBG_SET_LOCAL);
    stream.writeUInt16(level);
    DebugMessage::writeVariable(stream, variable);
    stream.writeUInt16(static_cast<uint16_t>(path.size()));
    for (const DebugValue& value : path) {
        DebugMessage::writeValue(stream, value);
    }
    return stream;
}

BitStream setGlobalMessage(const DebugVariable& variable)
{
    BitStream stream = DebugMessage::create(DBG_SET_GLOBAL);
    DebugMessage::writeVariable(stream, variable);
    // An empty path: the variable is set directly among the globals. Unlike a local's message,
    // this one carries no level.
    stream.writeUInt16(0);
    return stream;
}

DebugVariable variable(const std::string& name, DebugValue value)
{
    DebugVariable result;
    result.key = DebugValue::makeString(name);
    result.value = std::move(value);
    return result;
}

// Decodes a locals or globals report: the id byte, a 32-bit count, then that many variables. The
// id is read only to get past it, so the caller must already know which report it has. A payload
// that ends early gives the variables read up to there, and a missing name then fails the test's
// own checks.
std::vector<DebugVariable> readVariables(const Bytes& payload)
{
    BitStream stream(payload.data(), payload.size());
    uint8_t id = 0;
    uint32_t count = 0;
    std::vector<DebugVariable> variables;
    if (!stream.readUInt8(id) || !stream.readUInt32(count)) {
        return variables;
    }
    for (uint32_t i = 0; i < count; ++i) {
        DebugVariable read;
        if (!DebugMessage::readVariable(stream, read)) {
            break;
        }
        variables.push_back(read);
    }
    return variables;
}

// The result points into the given vector. It may be used on a temporary only within the same full
// expression; tests that look at several variables keep the vector in a local first.
const DebugVariable* find(const std::vector<DebugVariable>& variables, const std::string& name)
{
    for (const DebugVariable& v : variables) {
        if (v.key.text == name) {
            return &v;
        }
    }
    return nullptr;
}

// Takes the line out of a DBG_BREAK payload, which holds the id, the file and the line. The file
// has to be read to reach the line behind it. Signed, so that it compares with plain literals and
// the breakpoint sets.
int32_t breakLine(const Bytes& payload)
{
    BitStream stream(payload.data(), payload.size());
    uint8_t id = 0;
    std::string file;
    uint32_t line = 0;
    stream.readUInt8(id);
    DebugMessage::readText(stream, file);
    stream.readUInt32(line);
    return static_cast<int32_t>(line);
}

// Entries of a /proc/self folder: open descriptors or running threads.
size_t countEntries(const char* folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

// Each test plays both ends: the engine runs scripts on the test's thread, where a breakpoint
// blocks it, so whatever answers a stop has to run on a second thread that drives fake_. TearDown
// compares sinks, descriptors and threads with the counts from SetUp, which makes every test a
// leak check as well.
class RemoteDebuggerTest : public ::testing::Test {
protected:
    // A sanitizer's runtime starts a helper thread of its own with the
    // process's first thread; that one must not count as left behind.
    static void SetUpTestSuite() { std::thread([] {}).join(); }

    void SetUp() override
    {
        ASSERT_NE(fake_.port(), 0);
        ScriptDebugger::setPort(fake_.port());
        // A fresh system for each test, so that globals, breakpoints and hooks of an earlier one
        // cannot show up here.
        system_ = static_cast<LuaScriptSystem*>(
            ScriptDebugger::recreateScriptSystem(IScriptSystem::instancePointer(), false));
        // The baselines come last, after the fake debugger and the new system exist but before any
        // connection does. Taken earlier, they would miss what the set-up itself opens; taken
        // later, they would hide what a connection leaves.
        baseSinks_ = Log::getInstance().getSinkCount();
        baseDescriptors_ = countEntries("/proc/self/fd");
        baseThreads_ = countEntries("/proc/self/task");
    }
    void TearDown() override
    {
        // The debugger is stopped while the script system still exists, so the connection's end
        // can still reach it.
        ScriptDebugger::stop();
        // Asks for the current instance rather than using system_, because a test may have deleted
        // the system itself and set system_ to null.
        delete IScriptSystem::instancePointer();
        // The port is shared by the whole process, so it is put back for whatever runs afterwards.
        ScriptDebugger::setPort(ScriptDebugger::DEFAULT_PORT);
        EXPECT_EQ(Log::getInstance().getSinkCount(), baseSinks_);
        // Nothing of the connection is left behind.
        fake_.closeConnection();
        EXPECT_EQ(countEntries("/proc/self/fd"), baseDescriptors_);
        // A joined thread can stay listed for a moment after its end.
        EXPECT_TRUE(eventually([this] { return countEntries("/proc/self/task") == baseThreads_; }));
    }

    // Connects and reads the connection line.
    void connect()
    {
        ASSERT_TRUE(ScriptDebugger::start());
        ASSERT_TRUE(fake_.accept());
        ASSERT_TRUE(fake_.waitForLog("\n"));
    }

    // Every message sent before this one has been handled once it returns.
    void sync()
    {
        ASSERT_TRUE(fake_.sendCommand(DBG_GET_FULL_LOG));
        ASSERT_TRUE(fake_.waitForLog("TODO: getFullLog\n"));
    }

    // Returns 0 when the chunk ran through. The chunk name is what breakpoints are matched against
    // and what break messages report, and the call does not return while the script is held at a
    // stop.
    int run(const std::string& code, const char* chunkName)
    {
        return system_->loadBuffer(code.data(), code.size(), chunkName, nullptr);
    }
    // A global that is missing or not a number reads as 0, so tests expect values other than 0.
    // Call it only when no script is running, after the driver thread has been joined.
    double number(const char* name)
    {
        lua_getglobal(system_->getState(), name);
        double value = lua_tonumber(system_->getState(), -1);
        lua_pop(system_->getState(), 1);
        return value;
    }
    std::string string(const char* name)
    {
        lua_getglobal(system_->getState(), name);
        const char* value = lua_tostring(system_->getState(), -1);
        // Copied before the pop, since Lua may free the characters once the value has left the
        // stack. A missing global gives an empty string.
        std::string result = value != nullptr ? value : "";
        lua_pop(system_->getState(), 1);
        return result;
    }

    // Skips the call stack, locals and globals of a stop; returns the globals.
    Bytes skipReports()
    {
        Bytes payload;
        EXPECT_TRUE(fake_.waitFor(DBG_GLOBALS, payload));
        return payload;
    }

    FakeDebugger fake_;
    LuaScriptSystem* system_ = nullptr;
    // The counts from SetUp that TearDown expects to find again.
    size_t baseSinks_ = 0;
    size_t baseDescriptors_ = 0;
    size_t baseThreads_ = 0;
};

const char* const SESSION_SCRIPT =
    "shared = {n = 1}\n"          // 0
    "local function inner(v)\n"   // 1
    "  local w = v + 1\n"         // 2
    "  return w\n"                // 3
    "end\n"                       // 4
    "local function outer()\n"    // 5
    "  local s = shared\n"        // 6
    "  local alias = shared\n"    // 7
    "  local r = inner(1)\n"      // 8
    "  local after = r\n"         // 9
    "  return after\n"            // 10
    "end\n"                       // 11
    "alias = shared\n"            // 12
    "result = outer()\n"          // 13
    "finished = 1\n";             // 14

}  // namespace

TEST_F(RemoteDebuggerTest, ConnectionLineIsTheFirstThingSent)
{
    ASSERT_TRUE(ScriptDebugger::start());
    ASSERT_TRUE(fake_.accept());
    EXPECT_TRUE(ScriptDebugger::isConnected());
    // The connection puts exactly one sink into the log; through it the log's output reaches the
    // debugger.
    EXPECT_EQ(Log::getInstance().getSinkCount(), baseSinks_ + 1);
    EXPECT_TRUE(system_->isDebugHookInstalled());

    Bytes payload;
    ASSERT_TRUE(fake_.nextFrame(payload));
    // Checks the raw frame once, length included: the id, the two-byte text length and 17
    // characters make 20, which is 14 00 on the wire. The other checks compare payloads, which
    // come without that length.
    EXPECT_EQ(FakeDebugger::frameOf(BitStream(payload.data(), payload.size())),
              concat({{0x14, 0x00, 0x12}, text("Remote Debugger: ")}));
    // Each piece streamed into the log is a message of its own, so the line arrives in seven more
    // frames after the first.
    const std::vector<std::string> pieces = {"connected", " (", "127.0.0.1", ":", std::to_string(fake_.port()), ")",
                                             "\n"};
    for (const std::string& piece : pieces) {
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text(piece)}));
    }

    // One connection at a time.
    EXPECT_TRUE(ScriptDebugger::start());
    EXPECT_FALSE(fake_.accept(200));
}

// One whole session against SESSION_SCRIPT: stop at 8, step over to 9, change values, step out to
// 14, then continue and detach.
TEST_F(RemoteDebuggerTest, FullSession)
{
    connect();
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "debug.lua", 8)));
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "debug.lua", 2)));
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_REMOVE_BREAKPOINT, "debug.lua", 2)));
    sync();
    EXPECT_EQ(system_->getBreakpoints("debug.lua"), (std::set<int32_t>{8}));

    // Written by the driver thread and read only after the join, so it needs no lock. A failed
    // ASSERT inside the lambda only returns from the lambda; the flag stays false and shows that
    // the session was cut short.
    bool driverDone = false;
    std::thread driver([&] {
        Bytes payload;
        // The stop at the breakpoint: break, call stack, locals, globals.
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_BREAK}, text("debug.lua"), u32(8)}));
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_CALLSTACK}, u32(2), u32(8), text("debug.lua"), text("outer"), u32(13),
                                   text("debug.lua"), text("")}));
        ASSERT_TRUE(fake_.nextFrame(payload));
        // s is the table (id 0, n = 1 as a compressed 1), alias refers to it.
        EXPECT_EQ(payload, concat({{DBG_LOCALS}, u32(2), {DV_STRING}, text("s"), {DV_TABLE}, u32(1), {DV_STRING},
                                   text("n"), {DV_INT, 0xF1}, {DV_STRING}, text("alias"), {DV_TABLE_REF}, u32(0)}));
        ASSERT_TRUE(fake_.nextFrame(payload));
        ASSERT_EQ(payload[0], DBG_GLOBALS);
        std::vector<DebugVariable> globals = readVariables(payload);
        const DebugVariable* shared = find(globals, "shared");
        const DebugVariable* alias = find(globals, "alias");
        ASSERT_TRUE(shared != nullptr && alias != nullptr);
        // The order in which Lua walks the globals is not fixed, so either name may come first.
        // Whichever does must carry the table, and the other must refer to it by id.
        const DebugVariable* first = shared->value.type == DV_TABLE ? shared : alias;
        const DebugVariable* second = first == shared ? alias : shared;
        EXPECT_EQ(first->value.type, DV_TABLE);
        EXPECT_EQ(second->value.type, DV_TABLE_REF);
        EXPECT_EQ(second->value.tableId, 0u);
        // Lua's own library function is a global too, but it is left out of the report.
        EXPECT_EQ(find(globals, "print"), nullptr);

        // Over the call to inner: the next line of outer.
        ASSERT_TRUE(fake_.sendCommand(DBG_STEP_OVER));
        ASSERT_TRUE(fake_.waitFor(DBG_BREAK, payload));
        EXPECT_EQ(breakLine(payload), 9);
        skipReports();

        ASSERT_TRUE(fake_.send(setLocalMessage(0, variable("r", DebugValue::makeInt(100)), {})));
        // The path leads through the local s to the table it shares with the global shared, so the
        // change must also be seen as shared.n once the script has ended.
        ASSERT_TRUE(fake_.send(
            setLocalMessage(0, variable("n", DebugValue::makeInt(42)), {DebugValue::makeString("s")})));
        ASSERT_TRUE(fake_.send(setGlobalMessage(variable("fromDebugger", DebugValue::makeString("yes")))));
        ASSERT_TRUE(fake_.send(getLocalsMessage(0)));
        // Each request is answered in turn: the level's locals after each
        // local's assignment, the globals after the global's, then the
        // locals asked for.
        ASSERT_TRUE(fake_.waitFor(DBG_LOCALS, payload));
        ASSERT_NE(find(readVariables(payload), "r"), nullptr);
        EXPECT_EQ(find(readVariables(payload), "r")->value.intValue, 100);
        // The report that follows the change to n. It has to be taken here, or the last wait below
        // would find it instead of the answer to getLocalsMessage.
        ASSERT_TRUE(fake_.waitFor(DBG_LOCALS, payload));
        ASSERT_TRUE(fake_.waitFor(DBG_GLOBALS, payload));
        ASSERT_NE(find(readVariables(payload), "fromDebugger"), nullptr);
        EXPECT_EQ(find(readVariables(payload), "fromDebugger")->value.text, "yes");
        ASSERT_TRUE(fake_.waitFor(DBG_LOCALS, payload));
        std::vector<DebugVariable> locals = readVariables(payload);
        ASSERT_NE(find(locals, "r"), nullptr);
        EXPECT_EQ(find(locals, "r")->value.intValue, 100);
        ASSERT_NE(find(locals, "s"), nullptr);
        ASSERT_EQ(find(locals, "s")->value.entries.size(), 1u);
        EXPECT_EQ(find(locals, "s")->value.entries[0].value.intValue, 42);

        // Out of outer: the line after the call.
        ASSERT_TRUE(fake_.sendCommand(DBG_STEP_OUT));
        ASSERT_TRUE(fake_.waitFor(DBG_BREAK, payload));
        EXPECT_EQ(breakLine(payload), 14);
        skipReports();

        // A level the stack does not have is answered with why.
        ASSERT_TRUE(fake_.send(getLocalsMessage(5)));
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text("no stack level 5\n")}));
        ASSERT_TRUE(fake_.sendCommand(DBG_GET_FULL_LOG));
        // Read with nextFrame, which takes whatever comes next, so an unexpected locals report
        // after the refusal would be noticed.
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text("TODO: getFullLog\n")}));

        ASSERT_TRUE(fake_.sendCommand(DBG_CONTINUE));
        ASSERT_TRUE(fake_.sendCommand(DBG_DETACH));
        EXPECT_TRUE(fake_.waitForClose());
        driverDone = true;
    });
    // Runs on this thread and blocks at each stop until the driver lets it go on, so it returns
    // only after the driver's DBG_CONTINUE.
    ASSERT_EQ(run(SESSION_SCRIPT, "debug.lua"), 0);
    driver.join();
    if (!driverDone) {
        fake_.closeConnection();
    }
    EXPECT_TRUE(driverDone);

    EXPECT_EQ(number("result"), 100);
    EXPECT_EQ(number("finished"), 1);
    EXPECT_EQ(string("fromDebugger"), "yes");
    // number() reads globals only, so the table's field is copied into one first.
    ASSERT_EQ(system_->loadString("sharedN = shared.n"), 0);
    EXPECT_EQ(number("sharedN"), 42);

    // Detached: the connection is gone and the hook leaves at the next event.
    EXPECT_TRUE(eventually([] { return !ScriptDebugger::isConnected(); }));
    ASSERT_EQ(system_->loadString("x = 1"), 0);
    EXPECT_FALSE(system_->isDebugHookInstalled());
}

TEST_F(RemoteDebuggerTest, ACallbackStoppedAtABreakpointShowsOnlyTheGamesFrames)
{
    // The engine calls update, update calls compute, which stops: the call
    // stack holds compute and update, and no level below them answers.
    connect();
    // The chunk is run once just to define the functions; the breakpoint is set afterwards and met
    // only through callFunction.
    ASSERT_EQ(run("function compute(v)\n"   // 0
                  "  local c = v * 2\n"      // 1
                  "  return c\n"             // 2
                  "end\n"                    // 3
                  "function update()\n"      // 4
                  "  local u = compute(3)\n" // 5
                  "  result = u\n"           // 6
                  "end\n",
                  "game.lua"),
              0);
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "game.lua", 2)));
    sync();

    bool driverDone = false;
    std::thread driver([&] {
        Bytes payload;
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_BREAK}, text("game.lua"), u32(2)}));
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_CALLSTACK}, u32(2), u32(2), text("game.lua"), text("compute"), u32(5),
                                   text("game.lua"), text("update")}));
        skipReports();
        // Level 1 is update's; there is no level 2.
        ASSERT_TRUE(fake_.send(getLocalsMessage(2)));
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text("no stack level 2\n")}));
        ASSERT_TRUE(fake_.sendCommand(DBG_GET_FULL_LOG));
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text("TODO: getFullLog\n")}));
        ASSERT_TRUE(fake_.sendCommand(DBG_CONTINUE));
        ASSERT_TRUE(fake_.sendCommand(DBG_DETACH));
        EXPECT_TRUE(fake_.waitForClose());
        driverDone = true;
    });
    ScriptCallFrame frame;
    frame.clear();
    EXPECT_TRUE(system_->callFunction("update", frame, 0, 0, nullptr));
    driver.join();
    if (!driverDone) {
        fake_.closeConnection();
    }
    EXPECT_TRUE(driverDone);
    // compute(3) gives 6, so the script was carried on to its end after the stop.
    EXPECT_EQ(number("result"), 6);
}

// Nobody sends DBG_CONTINUE here: run can return only because the lost connection itself ends the
// stop.
TEST_F(RemoteDebuggerTest, DroppedConnectionDuringAStopLetsTheScriptRunOn)
{
    connect();
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "drop.lua", 0)));
    sync();
    std::thread driver([&] {
        Bytes payload;
        // An EXPECT, so that the connection is closed even if the wait fails; the script is
        // released by that close.
        EXPECT_TRUE(fake_.waitFor(DBG_BREAK, payload));
        fake_.closeConnection();
    });
    ASSERT_EQ(run("ran = 1\n", "drop.lua"), 0);
    driver.join();
    EXPECT_EQ(number("ran"), 1);
    // The main thread keeps logging while the connection ends under it.
    for (int i = 0; i < 100; ++i) {
        Log::getInstance() << "still logging " << i << "\n";
    }
    EXPECT_TRUE(eventually([] { return !ScriptDebugger::isConnected(); }));
    // The ended connection's listener leaves the log on this thread.
    ScriptDebugger::stop();
    EXPECT_EQ(Log::getInstance().getSinkCount(), baseSinks_);

    // And F10 connects again.
    ASSERT_TRUE(ScriptDebugger::start());
    EXPECT_TRUE(fake_.accept());
}

// The opposite of a detach during a stop: DBG_STOP arrives while no script runs. Waiting for the
// close takes the place of sync(), as there is no connection left to answer one.
TEST_F(RemoteDebuggerTest, StopMessageRemovesTheHookAndEndsTheConnection)
{
    connect();
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "stop.lua", 0)));
    ASSERT_TRUE(fake_.sendCommand(DBG_STOP));
    EXPECT_TRUE(fake_.waitForClose());
    EXPECT_TRUE(eventually([] { return !ScriptDebugger::isConnected(); }));
    // The breakpoint no longer stops anything.
    ASSERT_EQ(run("ran = 1\n", "stop.lua"), 0);
    EXPECT_EQ(number("ran"), 1);
    EXPECT_FALSE(system_->isDebugHookInstalled());
}

TEST_F(RemoteDebuggerTest, NoDebuggerListening)
{
    int port = 0;
    {
        // Lives only for this block: it supplies a port number that was free a moment ago, and
        // once it is gone nothing listens there, so the connection is refused.
        FakeDebugger gone;
        port = gone.port();
    }
    ScriptDebugger::setPort(port);
    // Made before start() so that it catches the failure message. It goes out of scope before
    // TearDown compares the number of sinks.
    RecordingLogSink log;
    EXPECT_FALSE(ScriptDebugger::start());
    EXPECT_EQ(log.text(), "Remote Debugger: connection failed (127.0.0.1:" + std::to_string(port) + ")\n");
    EXPECT_FALSE(ScriptDebugger::isConnected());
    EXPECT_FALSE(system_->isDebugHookInstalled());
    EXPECT_EQ(Log::getInstance().getSinkCount(), baseSinks_ + 1);  // only the recording sink
}

// TCP keeps the order of bytes but not the borders between sends, so the engine has to find the
// frames itself from their lengths.
TEST_F(RemoteDebuggerTest, FramesJoinedAndSplitAreEachHandledOnce)
{
    connect();
    RecordingLogSink log;
    const Bytes request = FakeDebugger::frameOf(DebugMessage::create(DBG_GET_FULL_LOG));
    const Bytes answer = concat({{DBG_LOG}, text("TODO: getFullLog\n")});

    // Two frames in one piece, then one frame in two pieces with a pause
    // (the engine sees would-block) between them.
    ASSERT_TRUE(fake_.sendRaw(concat({request, request})));
    // The cut falls inside the two-byte length: the engine first gets only its low byte and must
    // keep it until the rest arrives.
    ASSERT_TRUE(fake_.sendRaw(Bytes(request.begin(), request.begin() + 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(fake_.sendRaw(Bytes(request.begin() + 1, request.end())));
    // Frames the engine never answers: no id, an unknown id, its own log id.
    ASSERT_TRUE(fake_.sendRaw({0x00, 0x00, 0x01, 0x00, 0x63, 0x03, 0x00, 0x12, 0x00, 0x00}));
    ASSERT_TRUE(fake_.sendRaw(request));

    Bytes payload;
    // Four answers: two for the joined frames, one for the split frame and one for the request
    // after the ignored ones. The read after the loop shows there is no fifth.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(fake_.nextFrame(payload)) << i;
        EXPECT_EQ(payload, answer) << i;
    }
    EXPECT_FALSE(fake_.nextFrame(payload, 100));
    // The answers went to the debugger only.
    EXPECT_FALSE(log.contains("TODO"));
}

TEST_F(RemoteDebuggerTest, EachLogPieceIsOneMessage)
{
    connect();
    // Pieces are neither joined up to the line break nor sent without it; literals and strings are
    // treated alike.
    Log::getInstance() << "Error: " << std::string("name") << "\n";
    Bytes payload;
    for (const char* piece : {"Error: ", "name", "\n"}) {
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text(piece)}));
    }
}

TEST_F(RemoteDebuggerTest, OversizedPieceIsDroppedWithAWarning)
{
    connect();
    // With the id and the two-byte length, 65531 characters make a payload of 65534, just too long
    // to send. 70000 would not even fit the 16-bit length of the text.
    for (size_t size : {size_t(65531), size_t(70000)}) {
        Log::getInstance() << std::string(size, 'x') << "after";
        Bytes payload;
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text("Warning: ignoring oversized packet\n")})) << size;
        // The stream stays in step.
        ASSERT_TRUE(fake_.nextFrame(payload));
        EXPECT_EQ(payload, concat({{DBG_LOG}, text("after")})) << size;
    }
    // The largest message that fits still goes out.
    Log::getInstance() << std::string(DebugMessage::MAX_PAYLOAD - 3, 'y');
    Bytes payload;
    ASSERT_TRUE(fake_.nextFrame(payload));
    EXPECT_EQ(payload.size(), DebugMessage::MAX_PAYLOAD);
}

TEST_F(RemoteDebuggerTest, ImpossibleFrameLengthClosesTheConnection)
{
    // Lengths 65534 and 65535, low byte first. The frame is never completed, so the engine must
    // decide from the length alone and not wait for the payload.
    for (uint8_t low : {uint8_t(0xFE), uint8_t(0xFF)}) {
        connect();
        ASSERT_TRUE(fake_.sendRaw({low, 0xFF, DBG_GET_FULL_LOG}));
        EXPECT_TRUE(fake_.waitForClose()) << int(low);
        EXPECT_TRUE(eventually([] { return !ScriptDebugger::isConnected(); }));
        // Clears away the ended connection on this thread, including its log sink, before the next
        // round connects again.
        ScriptDebugger::stop();
    }
}

// 100 messages of 60000 characters are about 6 MB, sent while nobody reads for 300 ms. Sends that
// are only partly taken must be finished later, or the frames after them would be out of step.
TEST_F(RemoteDebuggerTest, FramesCompleteForASlowReader)
{
    connect();
    const int count = 100;
    const size_t size = 60000;
    bool intact = true;
    std::thread reader([&] {
        // The engine's sends meet a full socket meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Bytes payload;
        for (int i = 0; i < count && intact; ++i) {
            // The letter changes with every message (message 27 is all 'b'), so a lost, repeated
            // or mixed frame shows up as a wrong payload and not just as a wrong count.
            intact = fake_.nextFrame(payload) &&
                     payload == concat({{DBG_LOG}, text(std::string(size, static_cast<char>('a' + i % 26)))});
        }
    });
    for (int i = 0; i < count; ++i) {
        Log::getInstance() << std::string(size, static_cast<char>('a' + i % 26));
    }
    reader.join();
    EXPECT_TRUE(intact);
    // A full socket is a reason to wait and must not be taken for a failed connection.
    EXPECT_TRUE(ScriptDebugger::isConnected());
}

TEST_F(RemoteDebuggerTest, FailedSendEndsTheConnection)
{
    // No receive thread here: only the send can notice.
    TCPDebugListener listener;
    ASSERT_TRUE(listener.connect("127.0.0.1", fake_.port()));
    ASSERT_TRUE(fake_.accept());
    fake_.closeConnection();
    EXPECT_TRUE(eventually([&] {
        // Written again on each try: the first send after the other side has closed can still
        // succeed, because the system accepts the bytes before it learns that the connection is
        // gone.
        listener.write("ping");
        return !listener.isConnected();
    }));
}

TEST_F(RemoteDebuggerTest, RecreatingTheSystemMovesTheDebugger)
{
    connect();
    LuaScriptSystem* old = system_;
    EXPECT_TRUE(old->isDebugHookInstalled());
    // The connection made before stays in use. The hook and later breakpoints must be found on the
    // new system without another start().
    system_ = static_cast<LuaScriptSystem*>(
        ScriptDebugger::recreateScriptSystem(IScriptSystem::instancePointer(), false));
    EXPECT_TRUE(system_->isDebugHookInstalled());
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "moved.lua", 4)));
    sync();
    EXPECT_EQ(system_->getBreakpoints("moved.lua"), (std::set<int32_t>{4}));

    // Shut-down order: detach, then delete; the connection stays for the log.
    ScriptDebugger::detachScriptSystem();
    EXPECT_FALSE(system_->isDebugHookInstalled());
    delete system_;
    system_ = nullptr;
    EXPECT_TRUE(ScriptDebugger::isConnected());
    ASSERT_TRUE(fake_.sendCommand(DBG_CONTINUE));  // no system: ignored
    // An answer here shows that the connection still handles messages with no script system behind
    // it.
    sync();
}

namespace {

// Two coroutines made (and left suspended) before the debugger connects,
// one by create and one by wrap, resumed each frame by update.
const char* const COROUTINE_SCRIPT =
    "worker = coroutine.create(function()\n"  // 0
    "  while true do\n"                        // 1
    "    local inside = 1\n"                   // 2
    "    coroutine.yield(inside)\n"            // 3
    "  end\n"                                  // 4
    "end)\n"                                   // 5
    "wrapped = coroutine.wrap(function()\n"    // 6
    "  while true do\n"                        // 7
    "    local w = 2\n"                        // 8
    "    coroutine.yield(w)\n"                 // 9
    "  end\n"                                  // 10
    "end)\n"                                   // 11
    "function update()\n"                      // 12
    "  coroutine.resume(worker)\n"             // 13
    "  wrapped()\n"                            // 14
    "  frames = (frames or 0) + 1\n"           // 15
    "end\n";                                   // 16

}  // namespace

TEST_F(RemoteDebuggerTest, CoroutinesMadeBeforeTheDebuggerConnectedStopAndAreSteppedInto)
{
    ASSERT_EQ(run(COROUTINE_SCRIPT, "co.lua"), 0);
    ScriptCallFrame frame;
    frame.clear();
    ASSERT_TRUE(system_->callFunction("update", frame, 0, 0, nullptr));
    connect();
    // Connecting reaches the suspended coroutines as well. Lua keeps a hook for each coroutine, so
    // one on the main state alone would not stop inside them.
    EXPECT_EQ(system_->countHookedCoroutines(), 2u);
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "co.lua", 8)));
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "co.lua", 13)));
    sync();

    std::vector<int32_t> lines;
    bool driverDone = false;
    std::thread driver([&] {
        Bytes payload;
        // Records a stop and reads past its reports. A failed wait leaves only this inner
        // function, and the missing line then shows in the final comparison.
        auto stop = [&] {
            ASSERT_TRUE(fake_.waitFor(DBG_BREAK, payload));
            lines.push_back(breakLine(payload));
            skipReports();
        };
        // Frame 2: update's line 13, a step into worker (no breakpoint
        // there), then the breakpoint in wrap's coroutine.
        stop();
        ASSERT_TRUE(fake_.sendCommand(DBG_STEP_INTO));
        stop();
        ASSERT_TRUE(fake_.sendCommand(DBG_CONTINUE));
        stop();
        // Frame 3: a breakpoint inside worker.
        ASSERT_TRUE(fake_.send(breakpointMessage(DBG_REMOVE_BREAKPOINT, "co.lua", 8)));
        ASSERT_TRUE(fake_.send(breakpointMessage(DBG_REMOVE_BREAKPOINT, "co.lua", 13)));
        ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "co.lua", 2)));
        ASSERT_TRUE(fake_.sendCommand(DBG_CONTINUE));
        stop();
        // Sent without a continue: detaching has to release the held script by itself, or
        // callFunction would not return.
        ASSERT_TRUE(fake_.sendCommand(DBG_DETACH));
        EXPECT_TRUE(fake_.waitForClose());
        driverDone = true;
    });
    EXPECT_TRUE(system_->callFunction("update", frame, 0, 0, nullptr));
    EXPECT_TRUE(system_->callFunction("update", frame, 0, 0, nullptr));
    driver.join();
    if (!driverDone) {
        fake_.closeConnection();
    }
    EXPECT_TRUE(driverDone);
    // Step-into went on inside worker after its yield (the loop's next
    // line).
    EXPECT_EQ(lines, (std::vector<int32_t>{13, 2, 8, 2}));
    // Frame 1 ran before the connection and frames 2 and 3 under the debugger, and all of them
    // reached the end of update.
    EXPECT_EQ(number("frames"), 3);
}

TEST_F(RemoteDebuggerTest, CoroutinesMadeWhileConnectedAreHookedToo)
{
    connect();
    ASSERT_EQ(run(COROUTINE_SCRIPT, "co.lua"), 0);
    EXPECT_EQ(system_->countHookedCoroutines(), 2u);
    // Hooked from a coroutine that lost its hook, the new one still gets it.
    ASSERT_EQ(run("maker = coroutine.create(function() made = coroutine.create(function() end) end)\n"
                  "debug.sethook(maker)\n"
                  "coroutine.resume(maker)\n",
                  "maker.lua"),
              0);
    // worker, wrapped and made; maker is not counted, since its hook was removed.
    EXPECT_EQ(system_->countHookedCoroutines(), 3u);
}

TEST_F(RemoteDebuggerTest, VariableRequestsWhileRunningAreAnsweredNotPaused)
{
    connect();
    const Bytes notPaused = concat({{DBG_LOG}, text("not paused\n")});
    ASSERT_TRUE(fake_.send(getLocalsMessage(0)));
    ASSERT_TRUE(fake_.send(setLocalMessage(0, variable("x", DebugValue::makeInt(1)), {})));
    ASSERT_TRUE(fake_.send(setGlobalMessage(variable("g", DebugValue::makeInt(1)))));
    Bytes payload;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fake_.nextFrame(payload)) << i;
        EXPECT_EQ(payload, notPaused) << i;
    }
    // Nothing was assigned, and nothing went to the log.
    EXPECT_EQ(string("g"), "");

    // Without a script system (the shut-down detached it) there is no
    // value either.
    ScriptDebugger::detachScriptSystem();
    // The same request now gets another answer: the missing system is reported instead of the
    // script not being paused.
    ASSERT_TRUE(fake_.send(getLocalsMessage(0)));
    ASSERT_TRUE(fake_.nextFrame(payload));
    EXPECT_EQ(payload, concat({{DBG_LOG}, text("no script system\n")}));
    sync();
}

// The loop in update never ends by itself, so callFunction can return only if the script is broken
// into.
TEST_F(RemoteDebuggerTest, AQuitSignalEndsAStopAndBreaksIntoTheStoppedScript)
{
    // SIGINT while a debugger holds the game at a breakpoint: the stop
    // ends without the debugger's word and the script is broken into, so
    // the game can end.
    connect();
    ASSERT_EQ(run("function update()\n"  // 0
                  "  local n = 0\n"      // 1
                  "  while true do\n"    // 2
                  "    n = n + 1\n"      // 3
                  "  end\n"              // 4
                  "end\n",
                  "held.lua"),
              0);
    ASSERT_TRUE(fake_.send(breakpointMessage(DBG_ADD_BREAKPOINT, "held.lua", 3)));
    sync();
    std::thread driver([&] {
        Bytes payload;
        // An EXPECT, so that the signal is sent even when the wait fails; nothing else here would
        // end the loop.
        EXPECT_TRUE(fake_.waitFor(DBG_BREAK, payload));
        skipReports();
        OsSignals::simulateQuitSignal(SIGINT);
    });
    RecordingLogSink log;
    ScriptCallFrame frame;
    frame.clear();
    EXPECT_FALSE(system_->callFunction("update", frame, 0, 0, nullptr));
    driver.join();
    // The request is kept for the whole process and would break into later scripts too. It is
    // cleared only after the join, when the driver can no longer raise it.
    OsSignals::clearQuitRequest();
    EXPECT_TRUE(log.contains("Error running lua function: update\n")) << log.text();
    EXPECT_TRUE(log.contains(":4: interrupted (SIGINT)\nstack traceback:\n")) << log.text();
    EXPECT_FALSE(system_->isPaused());
    // The debugger's hook is back for what runs next.
    EXPECT_TRUE(system_->isDebugHookInstalled());
}
