#include "support/XvfbDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The last few lines of what the server wrote, joined by " | ".
std::string lastLines(FILE* file)
{
    std::string text;
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        if (to > from)
            lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    std::string last;
    for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i)
        last += (last.empty() ? "" : " | ") + lines[i];
    return last;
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

    // A loaded machine (parallel test binaries, builds) can make Xvfb take
    // several seconds, and now and then a start fails outright; one more
    // attempt is cheaper than a whole binary of failed window tests.
    const int attempts = 3;
    std::string why;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (startOnce(&why))
            return true;
        if (attempt < attempts)
            fprintf(stderr, "XvfbDisplay: attempt %d of %d failed, starting Xvfb again: %s\n", attempt, attempts,
                    why.c_str());
    }
    return fail(error, why);
}

bool XvfbDisplay::startOnce(std::string* error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail(error, std::string("pipe: ") + strerror(errno));
    // What the server says goes into an unnamed file, read back only when it
    // does not start; Xvfb's routine notes about displays in use are noise.
    FILE* said = tmpfile();

    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        if (said)
            fclose(said);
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
            dup2(said ? fileno(said) : devNull, STDERR_FILENO);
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
    const int waitSeconds = 30;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    bool exited = false;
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
        if (n <= 0) {
            exited = true;  // the server exited before it was ready
            break;
        }
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);

    if (number.find('\n') == std::string::npos) {
        stop();
        std::string text = exited ? "Xvfb exited before it was ready"
                                  : "Xvfb was not ready after " + std::to_string(waitSeconds) + " s";
        text += " (is the xvfb package installed?)";
        const std::string last = said ? lastLines(said) : std::string();
        if (!last.empty())
            text += "; it said: " + last;
        if (said)
            fclose(said);
        return fail(error, text);
    }
    if (said)
        fclose(said);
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
