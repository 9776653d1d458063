// Tests of the layered file system: loader order and the absolute-path rule.
#include "base/io/FileSystem.h"

#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

namespace {

// One call to open as a loader saw it. All recording loaders of a test write to the same log, so
// the loader field tells whose call an entry was.
struct Request {
    std::string loader;
    std::string path;
    int mode;
    bool absolute;
};

// Records every request and refuses it.
class RecordingLoader : public IFileLoader {
public:
    RecordingLoader(const std::string& name, unsigned int priority, std::vector<Request>& log)
        : name_(name), priority_(priority), log_(log) {}
    File* open(const char* path, int mode, bool absolute) override
    {
        // The path is stored as a std::string, so this loader must not be given a null path.
        log_.push_back(Request{ name_, path, mode, absolute });
        // The null return sends the file system on to the next loader, which is how one open call
        // leaves an entry from every loader.
        return nullptr;
    }
    unsigned int getPriority() const override { return priority_; }

private:
    std::string name_;
    unsigned int priority_;
    // Belongs to the test and must outlive the loader. Being shared, its entry order is the call
    // order across loaders.
    std::vector<Request>& log_;
};

// Reads the whole file in one call, with the size narrowed to int, so it suits small fixtures. The
// file must not be null and stays the caller's.
std::string readAll(File* file)
{
    std::string bytes(static_cast<size_t>(file->size()), '\0');
    file->read(&bytes[0], static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace

TEST(FileSystemTest, SmallestPriorityIsAskedFirst)
{
    TempDir dir;
    // The same name with different contents in two folders, so the text read back shows which
    // loader answered.
    dir.writeFile("exe/both.txt", "exe");
    dir.writeFile("base/both.txt", "base");
    dir.writeFile("base/base-only.txt", "base");
    dir.writeFile("archives/archive-only.txt", "archive");
    FileSystem fs;
    // Registered in the order the program does it.
    fs.addLoader(new NativeFileLoader(dir.file("base/"), 20));
    // Added second but expected first: priorities 20, 10, 25 must end up as 10, 20, 25.
    fs.addLoader(new NativeFileLoader(dir.file("exe/"), 10));
    fs.addLoader(new NativeFileLoader(dir.file("archives/"), 25));
    ASSERT_EQ(3u, fs.getLoaderCount());
    EXPECT_EQ(10u, fs.getLoader(0)->getPriority());
    EXPECT_EQ(20u, fs.getLoader(1)->getPriority());
    EXPECT_EQ(25u, fs.getLoader(2)->getPriority());

    struct Case { const char* path; const char* contents; };
    const Case cases[] = {
        { "both.txt", "exe" },
        { "base-only.txt", "base" },
        { "archive-only.txt", "archive" },
    };
    for (const Case& c : cases) {
        std::unique_ptr<File> file(fs.open(c.path, File::MODE_READ));
        ASSERT_TRUE(file) << c.path;
        EXPECT_EQ(c.contents, readAll(file.get())) << c.path;
    }
    // Once every loader has refused, the result is null. A null path gives null as well.
    EXPECT_EQ(nullptr, fs.open("nowhere.txt", File::MODE_READ));
    EXPECT_EQ(nullptr, fs.open(nullptr, File::MODE_READ));
}

TEST(FileSystemTest, EveryLoaderIsAskedInOrderWithTheAbsoluteFlag)
{
    std::vector<Request> log;
    FileSystem fs;
    // Priorities 5, 1, 5 added as b, a, c must be asked as a, b, c, so neither plain insertion
    // order nor an unstable sort will do.
    fs.addLoader(new RecordingLoader("b", 5, log));
    fs.addLoader(new RecordingLoader("a", 1, log));
    fs.addLoader(new RecordingLoader("c", 5, log));  // equal priority: after b
    struct Case { const char* path; bool absolute; };
    // A drive letter with a colon is enough, even without a slash after it, as in c:x. Two leading
    // backslashes or one leading slash also count, but a single leading backslash does not. The
    // empty path is relative and still reaches every loader.
    const Case cases[] = {
        { "C:/data/x.png", true },
        { "c:x", true },
        { "\\\\server\\share\\x", true },
        { "/usr/share/x", true },
        { "data/x.png", false },
        { "\\data\\x", false },
        { "x", false },
        { "", false },
    };
    for (const Case& c : cases) {
        // Without this, entries 0 to 2 would still be those of the first path.
        log.clear();
        EXPECT_EQ(nullptr, fs.open(c.path, File::MODE_WRITE));
        // Must stop the test on a wrong count, since the loop below indexes three entries.
        ASSERT_EQ(3u, log.size());
        const char* order[] = { "a", "b", "c" };
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(order[i], log[i].loader);
            EXPECT_EQ(c.path, log[i].path);
            EXPECT_EQ(File::MODE_WRITE, log[i].mode);
            EXPECT_EQ(c.absolute, log[i].absolute) << c.path;
        }
        EXPECT_EQ(c.absolute, FileSystem::isAbsolute(c.path)) << c.path;
    }
}

TEST(FileSystemTest, AbsolutePathSkipsTheBaseFolder)
{
    TempDir dir;
    dir.writeFile("base/x.txt", "base");
    dir.writeFile("other/x.txt", "other");
    FileSystem fs;
    fs.addLoader(new NativeFileLoader(dir.file("base/"), 10));
    // The loader has to use this path as it stands. With base/ put in front it would name no file,
    // and the differing contents rule out base/x.txt.
    std::unique_ptr<File> file(fs.open(dir.file("other/x.txt").c_str(), File::MODE_READ));
    ASSERT_TRUE(file);
    EXPECT_EQ("other", readAll(file.get()));
}

TEST(FileSystemTest, ProcessWideInstanceIsOne)
{
    // Compares addresses, so two equal but separate objects would not pass.
    EXPECT_EQ(&FileSystem::getInstance(), &FileSystem::getInstance());
}

// One letter-case rule for folders and archives: a path spelled in another
// case reaches a folder's file and an archive's entry alike.
TEST(FileSystemTest, FoldersAndArchivesFollowOneLetterCaseRule)
{
    TempDir dir;
    dir.writeFile("game/levels2/l1.xml", "<folder level/>");
    zipFile zip = zipOpen(dir.file("game/Levels.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    zip_fileinfo info = {};
    const std::string body = "<archived level/>";
    ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip(zip, "L1.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION));
    zipWriteInFileInZip(zip, body.data(), unsigned(body.size()));
    zipCloseFileInZip(zip);
    // Closing writes the zip's central directory, without which the archive cannot be read, so it
    // comes before any loader is made.
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));

    FileSystem fs;
    fs.addLoader(new NativeFileLoader(dir.file("game/"), 10));
    fs.addLoader(new ArchiveFileLoader(dir.file("game/")));
    for (const char* path : {"levels2/l1.xml", "LEVELS2/l1.xml", "Levels2/L1.XML"}) {
        std::unique_ptr<File> file(fs.open(path, File::MODE_READ));
        ASSERT_NE(nullptr, file) << path;
        EXPECT_EQ("<folder level/>", readAll(file.get())) << path;
    }
    // The archive's name without .zip acts as the first folder of the path: Levels/L1.xml is entry
    // L1.xml of Levels.zip. No folder of that name exists, so the folder loader cannot answer, and
    // levels2 must not be taken for it.
    for (const char* path : {"Levels/L1.xml", "levels/l1.xml", "LEVELS/l1.XML"}) {
        std::unique_ptr<File> file(fs.open(path, File::MODE_READ));
        ASSERT_NE(nullptr, file) << path;
        EXPECT_EQ("<archived level/>", readAll(file.get())) << path;
    }
}
