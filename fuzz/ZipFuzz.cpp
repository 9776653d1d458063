// Zip archives through the archive loader: the input is written as one
// archive in a scratch folder, its entries are listed, and every listed
// name (and a few that are not there) is opened through the loader and read
// to the end, the way game data comes out of a mod's zip.
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/FileArchive.h"
#include "base/io/ZIPFileArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <cerrno>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <unzip.h>

namespace {

// The loader finds archives by path: one scratch folder a process,
// orv-fuzz-zip-<process id>, holding pack.zip while an input runs. In memory
// where the system has a memory-backed temporary folder, as the file is
// rewritten on every execution. A run that ends on a finding skips the
// destructor, so folders of ended processes are removed when the next starts.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            removeFoldersOfEndedRuns(base);
            const std::string made = std::string(base) + "/orv-fuzz-zip-" + std::to_string(getpid());
            // A folder of this process id is left from an ended run.
            if (mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) {
                path = made + "/";
                return;
            }
        }
    }
    ~ScratchFolder()
    {
        if (path.empty())
            return;
        std::remove((path + "pack.zip").c_str());
        rmdir(path.c_str());
    }
    static void removeFoldersOfEndedRuns(const std::string& base)
    {
        DIR* folder = opendir(base.c_str());
        if (!folder)
            return;
        while (const dirent* entry = readdir(folder)) {
            int pid = 0;
            char rest = 0;
            if (std::sscanf(entry->d_name, "orv-fuzz-zip-%d%c", &pid, &rest) != 1 || pid <= 0)
                continue;
            if (kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            const std::string stale = base + "/" + entry->d_name;
            std::remove((stale + "/pack.zip").c_str());
            rmdir(stale.c_str());
        }
        closedir(folder);
    }
};

const std::string& scratchFolder()
{
    static const ScratchFolder folder;
    return folder.path;
}

// The unzip library is not built with coverage, so its answers are turned
// into branches here: an input that makes it take a new way through a
// header or an entry shows up as new coverage.
volatile unsigned feedbackSink = 0;
void feedback(int step, long value)
{
    switch (step * 16 + int(value < -8 ? -8 : value > 7 ? 7 : value) + 8) {
#define ORV_CASE(n) \
    case n:         \
        feedbackSink = feedbackSink + n; \
        break;
        ORV_CASE(0) ORV_CASE(1) ORV_CASE(2) ORV_CASE(3) ORV_CASE(4) ORV_CASE(5) ORV_CASE(6) ORV_CASE(7)
        ORV_CASE(8) ORV_CASE(9) ORV_CASE(10) ORV_CASE(11) ORV_CASE(12) ORV_CASE(13) ORV_CASE(14) ORV_CASE(15)
        ORV_CASE(16) ORV_CASE(17) ORV_CASE(18) ORV_CASE(19) ORV_CASE(20) ORV_CASE(21) ORV_CASE(22) ORV_CASE(23)
        ORV_CASE(24) ORV_CASE(25) ORV_CASE(26) ORV_CASE(27) ORV_CASE(28) ORV_CASE(29) ORV_CASE(30) ORV_CASE(31)
        ORV_CASE(32) ORV_CASE(33) ORV_CASE(34) ORV_CASE(35) ORV_CASE(36) ORV_CASE(37) ORV_CASE(38) ORV_CASE(39)
        ORV_CASE(40) ORV_CASE(41) ORV_CASE(42) ORV_CASE(43) ORV_CASE(44) ORV_CASE(45) ORV_CASE(46) ORV_CASE(47)
        ORV_CASE(48) ORV_CASE(49) ORV_CASE(50) ORV_CASE(51) ORV_CASE(52) ORV_CASE(53) ORV_CASE(54) ORV_CASE(55)
        ORV_CASE(56) ORV_CASE(57) ORV_CASE(58) ORV_CASE(59) ORV_CASE(60) ORV_CASE(61) ORV_CASE(62) ORV_CASE(63)
        ORV_CASE(64) ORV_CASE(65) ORV_CASE(66) ORV_CASE(67) ORV_CASE(68) ORV_CASE(69) ORV_CASE(70) ORV_CASE(71)
        ORV_CASE(72) ORV_CASE(73) ORV_CASE(74) ORV_CASE(75) ORV_CASE(76) ORV_CASE(77) ORV_CASE(78) ORV_CASE(79)
        ORV_CASE(80) ORV_CASE(81) ORV_CASE(82) ORV_CASE(83) ORV_CASE(84) ORV_CASE(85) ORV_CASE(86) ORV_CASE(87)
        ORV_CASE(88) ORV_CASE(89) ORV_CASE(90) ORV_CASE(91) ORV_CASE(92) ORV_CASE(93) ORV_CASE(94) ORV_CASE(95)
#undef ORV_CASE
    default:
        break;
    }
}

enum Step { kGlobalInfo, kComment, kEntryInfo, kMethod, kFlags, kSizes, kNext, kOpened, kRead, kClosed };

struct Listed {
    std::string name;
    unsigned long size = 0;
};

// Every entry's name as the directory holds it, with the library's view of
// the entry turned into feedback; at most 64, so a long directory stays quick.
std::vector<Listed> listEntries(const std::string& path)
{
    std::vector<Listed> listed;
    unzFile zip = unzOpen(path.c_str());
    feedback(kGlobalInfo, zip ? 1 : 0);
    if (!zip)
        return listed;
    unz_global_info global;
    feedback(kGlobalInfo, unzGetGlobalInfo(zip, &global));
    char comment[128];
    feedback(kComment, unzGetGlobalComment(zip, comment, sizeof comment) > 0 ? 1 : 0);
    int at = unzGoToFirstFile(zip);
    while (at == UNZ_OK && listed.size() < 64) {
        unz_file_info info;
        char name[512];
        unsigned char extra[64];
        char note[64];
        int got = unzGetCurrentFileInfo(zip, &info, name, sizeof name - 1, extra, sizeof extra, note, sizeof note);
        feedback(kEntryInfo, got);
        if (got != UNZ_OK)
            break;
        name[info.size_filename < sizeof name - 1 ? info.size_filename : sizeof name - 1] = '\0';
        feedback(kMethod, long(info.compression_method));
        feedback(kFlags, long(info.flag & 0xf));
        feedback(kSizes, info.uncompressed_size == 0 ? 0 : info.compressed_size > info.uncompressed_size ? 1 : 2);
        feedback(kSizes, info.size_file_extra == 0 ? 3 : 4);
        // Read the entry with the library too, so its result codes on the
        // data (not only on the headers) steer the fuzzer.
        int opened = unzOpenCurrentFile(zip);
        feedback(kOpened, opened);
        if (opened == UNZ_OK) {
            char chunk[4096];
            int read;
            long total = 0;
            while ((read = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0 && total < (64l << 20))
                total += read;
            feedback(kRead, read);
            feedback(kClosed, unzCloseCurrentFile(zip));
        }
        listed.push_back({name, info.uncompressed_size});
        at = unzGoToNextFile(zip);
        feedback(kNext, at);
    }
    unzClose(zip);
    return listed;
}

// Reads the file to its end; a read that hands out fewer bytes than the
// file's size is a fault of the reader.
void readWhole(File* opened)
{
    std::unique_ptr<File> file(opened);
    if (!file)
        return;
    std::vector<uint8_t> content(size_t(file->size()) + 1);
    int want = int(file->size());
    if (file->read(content.data(), want) != want)
        __builtin_trap();
    if (file->read(content.data(), 1) != 0)
        __builtin_trap();
    volatile uint8_t sink = 0;
    for (int i = 0; i < want; ++i)
        sink = sink ^ content[size_t(i)];
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// Lists the archive at path, then opens and reads what it lists (and a few
// names it does not hold) through the loader and through the archive itself.
void runInput(const std::string& folder, const std::string& path)
{
    const std::vector<Listed> listed = listEntries(path);

    // The engine's way in: a fresh loader over the scratch folder (a loader
    // remembers the archives it opened), asked for pack/<entry>.
    ArchiveFileLoader loader(folder);
    for (const Listed& entry : listed) {
        readWhole(loader.open(("pack/" + entry.name).c_str(), File::MODE_READ, false));
        readWhole(loader.open(("pack/" + upper(entry.name)).c_str(), File::MODE_READ, false));
    }
    for (const char* missing : {"pack/missing.txt", "pack/a/b/c.png", "pack/", "pack/.."})
        readWhole(loader.open(missing, File::MODE_READ, false));
    readWhole(loader.open(("pack/" + std::string(300, 'n')).c_str(), File::MODE_READ, false));

    // Names as stored, past the loader's path clean-up (a stored name may
    // hold backslashes, "..", a leading slash or nothing at all).
    ZIPFileArchive archive(path);
    if (archive.isOpen()) {
        for (const Listed& entry : listed) {
            std::unique_ptr<File> file(archive.openFile(entry.name.c_str()));
            // An entry served is served whole at the size its header gives
            // (the first entry of that name ignoring case is the one found).
            const Listed* first = &entry;
            for (const Listed& other : listed)
                if (upper(other.name) == upper(entry.name)) {
                    first = &other;
                    break;
                }
            // (A zip64 marker stands in for sizes the engine reads itself.)
            if (file && first->size != 0xFFFFFFFFul && (unsigned long)file->size() != first->size)
                __builtin_trap();
            readWhole(file.release());
        }
        readWhole(archive.openFile(""));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = scratchFolder();
    if (folder.empty())
        return 0;
    const std::string path = folder + "pack.zip";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    runInput(folder, path);
    std::remove(path.c_str());
    return 0;
}
