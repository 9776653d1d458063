#include "support/XvfbDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void setTestEnvironment(const std::string& display)
{
    setenv("DISPLAY", display.c_str(), 1);
    // Without these SDL 1.2 falls back to drawing ASCII art into the
    // terminal, and OpenAL tries sound cards the machine may not have.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
}

bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start(std::string* error)
{
    if (const char* given = getenv("ORV_TEST_DISPLAY"); given && *given) {
        display_ = given;
        setTestEnvironment(display_);
        return true;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail(error, std::string("pipe: ") + strerror(errno));

    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return fail(error, std::string("fork: ") + strerror(errno));
    }
    if (child == 0) {
        // The server must not outlive a test binary that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int writeFd = dup(fds[1]);  // without O_CLOEXEC, so Xvfb inherits it
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        std::string fdText = std::to_string(writeFd);
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pid_ = child;

    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;  // the server exited before it was ready
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);

    if (number.find('\n') == std::string::npos) {
        stop();
        return fail(error, "Xvfb did not start (is the xvfb package installed?)");
    }
    number.erase(number.find('\n'));
    display_ = ":" + number;
    setTestEnvironment(display_);
    return true;
}

void XvfbDisplay::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
}
