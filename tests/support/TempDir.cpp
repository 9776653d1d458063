// Temporary test folders.
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Folder names carry the process id of their maker, and that is what makes the cleanup possible.
// The first TempDir of a process sweeps the temporary folder, parsing each name with ownerOf and
// removing those whose process isRunning no longer finds. Names that do not parse give 0 and are
// left alone.
const char PREFIX[] = "orvane-test-";

// The process id in a folder name "orvane-test-<pid>-XXXXXX", or 0.
pid_t ownerOf(const std::string& name)
{
    if (name.compare(0, sizeof(PREFIX) - 1, PREFIX) != 0)
        return 0;
    const std::string rest = name.substr(sizeof(PREFIX) - 1);
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos)
        return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        // The limit is tested before the multiplication, so the largest result is 1000000009,
        // which fits a 32-bit pid_t. For "412-a1b2c3" the id grows 4, 41, 412.
        if (rest[i] < '0' || rest[i] > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

bool isRunning(pid_t pid)
{
    // Signal 0 only checks that the process exists. EPERM means it does, but belongs to another
    // user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

void TempDir::removeFoldersOfEndedRuns(const std::string& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = ownerOf(it->path().filename().string());
        if (owner > 0 && owner != ::getpid() && !isRunning(owner)) {
            // A separate error code, so one folder that cannot be removed does not end the loop
            // through ec.
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

TempDir::TempDir()
{
    const fs::path temp = fs::temp_directory_path();
    static std::once_flag swept;
    // A killed run could not remove its folders.
    std::call_once(swept, [&temp] { removeFoldersOfEndedRuns(temp.string()); });
    std::string pattern = (temp / (PREFIX + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp creates the folder and replaces the X characters in place, so pattern then holds the
    // real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::writeFile(const std::string& name, const std::string& bytes) const
{
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::readFile(const std::string& name) const
{
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
