// Generated debugger sessions: random commands and variable requests sent
// while the game runs, stops at breakpoints, steps, and runs inside a
// coroutine made before the debugger connected. The oracle is the protocol
// itself, read by a model of the debugger's own: a request made while the
// debugger knows the game is stopped (it saw the stop and sent nothing that
// lets it go on) is answered with its value, by the stack depth the stop's
// call stack showed; one made otherwise may be answered "not paused" or,
// when the game stopped meanwhile, after that stop's reports. Each request
// gets exactly one answer (a full-log request after it fences off any
// second one), and the game runs on once the debugger lets it go.
#include "script/ScriptDebugger.h"

#include "script/DebugMessage.h"
#include "script/LuaScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "support/FakeDebugger.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char* const GAME_SCRIPT =
    "local worker = coroutine.create(function()\n"  // 0
    "  local count = 0\n"                            // 1
    "  while true do\n"                              // 2
    "    count = count + 1\n"                        // 3
    "    local inside = count * 2\n"                 // 4
    "    coroutine.yield(inside)\n"                  // 5
    "  end\n"                                        // 6
    "end)\n"                                         // 7
    "local function helper(v)\n"                     // 8
    "  local doubled = v * 2\n"                      // 9
    "  return doubled\n"                             // 10
    "end\n"                                          // 11
    "function update()\n"                            // 12
    "  local ok, got = coroutine.resume(worker)\n"   // 13
    "  local h = helper(got)\n"                      // 14
    "  shown = h\n"                                  // 15
    "end\n";                                         // 16
const int SCRIPT_LINES = 17;

const char* const LOCAL_NAMES[] = {"count", "inside", "v", "doubled", "ok", "got", "h", "missing"};
const char* const GLOBAL_NAMES[] = {"shown", "fromDebugger", "other"};

enum ActionKind {
    ADD_BREAKPOINT,
    REMOVE_BREAKPOINT,
    CONTINUE,
    PAUSE,
    STEP_INTO,
    STEP_OVER,
    STEP_OUT,
    NOP,
    GET_LOCALS,
    SET_LOCAL,
    SET_GLOBAL,
    // Lets the game run until it reports a stop (or 100 ms passed):
    // so that many requests meet a stopped game.
    WAIT_FOR_STOP,
    ACTION_KINDS
};

// Lines that run every frame: in the coroutine, in helper, in update.
const std::vector<int> LINES_THAT_RUN = {3, 4, 5, 9, 10, 13, 14, 15};

struct Action {
    ActionKind kind = NOP;
    int line = 0;
    uint32_t level = 0;
    int name = 0;
    int32_t value = 0;
};

void showValue(const Action& action, std::ostream& out)
{
    out << "{kind " << int(action.kind) << ", line " << action.line << ", level " << action.level << ", name "
        << action.name << ", value " << action.value << "}";
}

rc::Gen<Action> genAction()
{
    return rc::gen::exec([] {
        Action action;
        // Requests and waits for a stop twice as often as the commands.
        const int draw = *rc::gen::inRange(0, int(ACTION_KINDS) + 4 + 2);
        action.kind = draw < int(ACTION_KINDS)            ? static_cast<ActionKind>(draw)
                      : draw < int(ACTION_KINDS) + 4      ? static_cast<ActionKind>(GET_LOCALS + draw % 3)
                                                          : WAIT_FOR_STOP;
        action.line = *rc::gen::inRange(0, 4) != 0 ? *rc::gen::elementOf(LINES_THAT_RUN)
                                                    : *rc::gen::inRange(0, SCRIPT_LINES);
        action.level = static_cast<uint32_t>(*rc::gen::inRange(0, 5));
        action.name = *rc::gen::inRange(0, 8);
        action.value = *rc::gen::inRange(-1000, 1000);
        return action;
    });
}

bool isRequest(ActionKind kind)
{
    return kind == GET_LOCALS || kind == SET_LOCAL || kind == SET_GLOBAL;
}

DebugVariable variable(const std::string& name, int32_t value)
{
    DebugVariable result;
    result.key = DebugValue::makeString(name);
    result.value = DebugValue::makeInt(value);
    return result;
}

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

uint32_t readCount(const Bytes& payload)
{
    BitStream stream(payload.data(), payload.size());
    uint8_t id = 0;
    uint32_t count = 0;
    stream.readUInt8(id);
    stream.readUInt32(count);
    return count;
}

const DebugVariable* find(const std::vector<DebugVariable>& variables, const std::string& name)
{
    for (const DebugVariable& v : variables) {
        if (v.key.type == DV_STRING && v.key.text == name) {
            return &v;
        }
    }
    return nullptr;
}

// What the debugger knows, from what it sent and what it read. A command
// that lets the game go on is fenced by a full-log request: a stop read
// after the fence's answer was reported after the command took effect, so
// the game is stopped there now (knownPaused); one read before it may be
// the stop the command ended (windowStop).
struct Model {
    bool knownPaused = false;
    bool windowStop = false;
    uint32_t stackDepth = 0;
    std::set<std::string> levelZeroLocals;
    // The reports of a stop still to come, in their order.
    std::vector<uint8_t> groupLeft;
};

// One message that is no part of a stop: an answer, or a log piece.
struct Reply {
    Bytes payload;
};

// How long an answer may take before it counts as never sent: only against
// a lost answer (one comes within milliseconds), and short enough that
// shrinking a failure stays quick.
const int ANSWER_WAIT_MS = 3000;

// Reads frames until one answer arrives (true) or the time is up; stop
// reports on the way update the model.
bool readReply(FakeDebugger& fake, Model& model, Reply& reply, bool& fenceSeen)
{
    Bytes payload;
    fenceSeen = false;
    while (fake.nextFrame(payload, ANSWER_WAIT_MS)) {
        if (payload.empty()) {
            continue;
        }
        const uint8_t id = payload[0];
        if (id == DBG_BREAK) {
            model.knownPaused = true;
            model.groupLeft = {DBG_CALLSTACK, DBG_LOCALS, DBG_GLOBALS};
            continue;
        }
        if (!model.groupLeft.empty() && id == model.groupLeft.front()) {
            model.groupLeft.erase(model.groupLeft.begin());
            if (id == DBG_CALLSTACK) {
                model.stackDepth = readCount(payload);
            } else if (id == DBG_LOCALS) {
                model.levelZeroLocals.clear();
                for (const DebugVariable& v : readVariables(payload)) {
                    model.levelZeroLocals.insert(v.key.text);
                }
            }
            continue;
        }
        if (id == DBG_LOG) {
            const std::string text = FakeDebugger::logText(payload);
            if (text == "TODO: getFullLog\n") {
                fenceSeen = true;
                return false;
            }
            if (text != "not paused\n" && text.rfind("no stack level ", 0) != 0) {
                continue;  // a piece of the log
            }
        }
        reply.payload = payload;
        return true;
    }
    return false;
}

class GameThread {
public:
    explicit GameThread(LuaScriptSystem& system) : system_(system), thread_([this] { run(); }) {}
    ~GameThread()
    {
        stop_ = true;
        thread_.join();
    }
    long frames() const { return frames_.load(); }
    long failures() const { return failures_.load(); }

private:
    void run()
    {
        while (!stop_) {
            ScriptCallFrame frame;
            frame.clear();
            if (!system_.callFunction("update", frame, 0, 0, nullptr)) {
                ++failures_;
            }
            ++frames_;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    LuaScriptSystem& system_;
    std::atomic<bool> stop_{false};
    std::atomic<long> frames_{0};
    std::atomic<long> failures_{0};
    std::thread thread_;
};

BitStream breakpointMessage(DebugMessageId id, int line)
{
    BitStream stream = DebugMessage::create(id);
    DebugMessage::writeText(stream, "game.lua");
    stream.writeUInt32(static_cast<uint32_t>(line));
    return stream;
}

BitStream requestMessage(const Action& action)
{
    BitStream stream = DebugMessage::create(action.kind == GET_LOCALS  ? DBG_GET_LOCALS
                                            : action.kind == SET_LOCAL ? DBG_SET_LOCAL
                                                                       : DBG_SET_GLOBAL);
    if (action.kind == GET_LOCALS) {
        stream.writeUInt32(action.level);
        return stream;
    }
    if (action.kind == SET_LOCAL) {
        stream.writeUInt16(static_cast<uint16_t>(action.level));
        DebugMessage::writeVariable(stream, variable(LOCAL_NAMES[action.name], action.value));
    } else {
        DebugMessage::writeVariable(stream, variable(GLOBAL_NAMES[action.name % 3], action.value));
    }
    stream.writeUInt16(0);
    return stream;
}

// Judges one answer by what the model knew when it arrived.
void checkReply(const Action& action, const Model& now, const Reply& reply)
{
    const Bytes& payload = reply.payload;
    const bool refusedNotPaused = payload[0] == DBG_LOG && FakeDebugger::logText(payload) == "not paused\n";
    if (refusedNotPaused) {
        // A game the debugger knows stopped cannot be running.
        RC_ASSERT(!now.knownPaused);
        return;
    }
    // A value: a stop was reported before it (its reports come first).
    RC_ASSERT(now.knownPaused || now.windowStop);
    if (action.kind == SET_GLOBAL) {
        RC_ASSERT(payload[0] == uint8_t(DBG_GLOBALS));
        const std::vector<DebugVariable> globals = readVariables(payload);
        const DebugVariable* set = find(globals, GLOBAL_NAMES[action.name % 3]);
        RC_ASSERT(set != nullptr);
        RC_ASSERT(set->value.type == uint32_t(DV_INT));
        RC_ASSERT(set->value.intValue == action.value);
        return;
    }
    if (action.level >= now.stackDepth) {
        RC_ASSERT(payload[0] == uint8_t(DBG_LOG));
        RC_ASSERT(FakeDebugger::logText(payload) == "no stack level " + std::to_string(action.level) + "\n");
        return;
    }
    RC_ASSERT(payload[0] == uint8_t(DBG_LOCALS));
    const std::string name = LOCAL_NAMES[action.name];
    if (action.kind == SET_LOCAL && action.level == 0 && now.levelZeroLocals.count(name) != 0) {
        const std::vector<DebugVariable> locals = readVariables(payload);
        const DebugVariable* set = find(locals, name);
        RC_ASSERT(set != nullptr);
        RC_ASSERT(set->value.type == uint32_t(DV_INT));
        RC_ASSERT(set->value.intValue == action.value);
    }
}

}  // namespace

namespace rc {
template <>
struct Arbitrary<Action> {
    static Gen<Action> arbitrary() { return genAction(); }
};
}  // namespace rc

RC_GTEST_PROP(RemoteDebuggerGeneratedTest, EveryRequestGetsExactlyOneAnswerAndTheGameRunsOn, ())
{
    const int count = *rc::gen::inRange(1, 40);
    const std::vector<Action> actions = *rc::gen::container<std::vector<Action>>(count, genAction());

    FakeDebugger fake;
    RC_ASSERT(fake.port() != 0);
    ScriptDebugger::setPort(fake.port());
    auto* system =
        static_cast<LuaScriptSystem*>(ScriptDebugger::recreateScriptSystem(IScriptSystem::instancePointer(), false));
    // Also when a check fails: the next case (and the shrinking) starts
    // from nothing.
    struct Cleanup {
        ~Cleanup()
        {
            ScriptDebugger::stop();
            delete IScriptSystem::instancePointer();
            ScriptDebugger::setPort(ScriptDebugger::DEFAULT_PORT);
        }
    } cleanup;
    RC_ASSERT(system->loadBuffer(GAME_SCRIPT, std::strlen(GAME_SCRIPT), "game.lua", nullptr) == 0);
    // The coroutine exists and is suspended before the debugger connects.
    ScriptCallFrame frame;
    frame.clear();
    RC_ASSERT(system->callFunction("update", frame, 0, 0, nullptr));
    RC_ASSERT(ScriptDebugger::start());
    RC_ASSERT(fake.accept());
    RC_ASSERT(fake.waitForLog("\n"));

    Model model;
    std::set<int> breakpoints;
    bool stopAsked = false;
    bool ok = true;
    {
        GameThread game(*system);
        // Gone before the game thread is joined: a closed connection ends
        // any stop, so the join never waits on a stopped script.
        struct Release {
            FakeDebugger& fake;
            ~Release() { fake.closeConnection(); }
        } release{fake};
        for (const Action& action : actions) {
            switch (action.kind) {
            case ADD_BREAKPOINT:
            case REMOVE_BREAKPOINT:
                fake.send(breakpointMessage(action.kind == ADD_BREAKPOINT ? DBG_ADD_BREAKPOINT : DBG_REMOVE_BREAKPOINT,
                                            action.line));
                if (action.kind == ADD_BREAKPOINT) {
                    breakpoints.insert(action.line);
                } else {
                    breakpoints.erase(action.line);
                }
                break;
            case NOP:
                fake.sendCommand(DBG_NOP);
                break;
            case WAIT_FOR_STOP: {
                // Whatever arrives is read as usual; a stop read now is
                // after the last fence, so the game is stopped there.
                // Only when something can stop it: a breakpoint, a step or
                // a pause since the last continue.
                if (breakpoints.empty() && !stopAsked) {
                    break;
                }
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                while (!model.knownPaused && std::chrono::steady_clock::now() < until) {
                    Reply stray;
                    bool fence = false;
                    RC_ASSERT(fake.sendCommand(DBG_GET_FULL_LOG));
                    RC_ASSERT(!readReply(fake, model, stray, fence));
                    RC_ASSERT(fence);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                break;
            }
            case CONTINUE:
            case PAUSE:
            case STEP_INTO:
            case STEP_OVER:
            case STEP_OUT: {
                const DebugMessageId id = action.kind == CONTINUE    ? DBG_CONTINUE
                                          : action.kind == PAUSE     ? DBG_PAUSE
                                          : action.kind == STEP_INTO ? DBG_STEP_INTO
                                          : action.kind == STEP_OVER ? DBG_STEP_OVER
                                                                     : DBG_STEP_OUT;
                fake.sendCommand(id);
                stopAsked = action.kind != CONTINUE;
                // Each of these lets a stopped game go on (a pause too: it
                // stops again at the next line).
                RC_ASSERT(fake.sendCommand(DBG_GET_FULL_LOG));
                model.knownPaused = false;
                model.windowStop = false;
                Reply stray;
                bool fence = false;
                RC_ASSERT(!readReply(fake, model, stray, fence));
                RC_ASSERT(fence);
                model.windowStop = model.knownPaused;
                model.knownPaused = false;
                break;
            }
            default:
                break;
            }
            if (!isRequest(action.kind)) {
                continue;
            }
            RC_ASSERT(fake.send(requestMessage(action)));
            Reply reply;
            bool fence = false;
            const bool answered = readReply(fake, model, reply, fence);
            if (!answered) {
                RC_LOG() << "no answer to ";
                showValue(action, RC_LOG());
                ok = false;
                break;
            }
            checkReply(action, model, reply);
            // Nothing more answers it: everything up to the full log's
            // answer is stop reports or log pieces.
            RC_ASSERT(fake.sendCommand(DBG_GET_FULL_LOG));
            Reply extra;
            const bool second = readReply(fake, model, extra, fence);
            RC_ASSERT(!second);
            RC_ASSERT(fence);
        }

        // Let it go: no breakpoint, no step, no pause; then it runs on.
        for (int line : breakpoints) {
            fake.send(breakpointMessage(DBG_REMOVE_BREAKPOINT, line));
        }
        fake.sendCommand(DBG_CONTINUE);
        fake.sendCommand(DBG_GET_FULL_LOG);
        fake.waitForLog("TODO: getFullLog\n");
        const long framesThen = game.frames();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (game.frames() < framesThen + 5 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool ranOn = game.frames() >= framesThen + 5;
        fake.sendCommand(DBG_DETACH);
        fake.waitForClose();
        RC_ASSERT(ranOn);
        RC_ASSERT(game.failures() == 0L);
    }
    RC_ASSERT(ok);
}
