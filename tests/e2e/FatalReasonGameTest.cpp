// The reason a game dies for is in its log file, not only on the terminal:
// here the engine runs out of memory after its script took what the
// process may have (an address-space limit set on the running game).
#include "GameRun.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// The process's address-space size in bytes, 0 when unknown.
rlim_t addressSpaceOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    }
    return 0;
}

TEST(FatalReasonGameTest, OutOfMemoryIsInTheLogFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
#endif
    GameRun game;
    game.writeGameXml(false, true);
    const std::string flag = game.profileRoot() + "limited";
    // Once the limit is on, each frame keeps a few more megabytes until the
    // state cannot grow (its errors are logged) and the engine's own
    // allocations fail.
    game.writeGameFile("scripts/hoard.lua", "hoard = {}\n"
                                            "function init() testLog('ready') end\n"
                                            "function update()\n"
                                            "    if not io.open('" + flag + "') then return end\n"
                                            "    for i = 1, 16 do\n"
                                            "        hoard[#hoard + 1] = string.rep('x', 262144) .. #hoard\n"
                                            "    end\n"
                                            "end\n");
    const pid_t child = game.start({"-script", "scripts/hoard.lua"}, {"ALSOFT_DRIVERS=null"});
    ASSERT_GT(child, 0);
    const auto readyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (game.readLog().find("Test: ready\n") == std::string::npos &&
           std::chrono::steady_clock::now() < readyDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(std::string::npos, game.readLog().find("Test: ready\n")) << game.readLog();

    const rlim_t size = addressSpaceOf(child);
    ASSERT_GT(size, 0u);
    const struct rlimit limit = {size + (256u << 20), size + (256u << 20)};
    ASSERT_EQ(0, prlimit(child, RLIMIT_AS, &limit, nullptr));
    std::ofstream(flag) << "on\n";

    RunResult result = game.wait(child, 120.0);
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("not enough memory")) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(-1000, result.exitCode) << "the game did not end";
    // What the terminal says is in the log as well.
    const size_t fatal = result.output.rfind("std bad alloc exception: ");
    const size_t uncaught = result.output.rfind("Fatal error: ");
    ASSERT_TRUE(fatal != std::string::npos || uncaught != std::string::npos)
        << result.exitCode << "\n" << result.output.substr(result.output.size() > 4000 ? result.output.size() - 4000 : 0);
    const std::string reason = result.output.substr(fatal != std::string::npos ? fatal : uncaught);
    const std::string reasonLine = reason.substr(0, reason.find('\n') + 1);
    std::printf("exit code %d, reason: %s", result.exitCode, reasonLine.c_str());
    EXPECT_NE(std::string::npos, log.find(reasonLine)) << reasonLine << "\n"
                                                       << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

} // namespace
