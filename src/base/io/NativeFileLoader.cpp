// Opening files below one folder, with Windows spellings of the game data.
#include "base/io/NativeFileLoader.h"

#include "base/io/NativeFile.h"
#include "base/util/PathUtil.h"
#include "platform/os/OsFile.h"

#include <memory>
#include <strings.h>
#include <vector>

namespace {

// The entry of folder whose name equals name ignoring case; the byte-wise
// smallest when several do, so the choice does not depend on listing order.
bool findNoCase(const std::string& folder, const std::string& name, std::string& out)
{
    std::vector<OsFile::Entry> entries;
    if (!OsFile::listFolder(folder, entries))
        return false;
    bool found = false;
    for (const OsFile::Entry& entry : entries) {
        if (strcasecmp(entry.name.c_str(), name.c_str()) == 0 && (!found || entry.name < out)) {
            out = entry.name;
            found = true;
        }
    }
    return found;
}

// Spells relative below base the way the disk does, piece by piece. False
// when a folder on the way (or, unless keepMissingLast, the file) is missing.
bool resolveCase(const std::string& base, const std::string& relative, bool keepMissingLast,
                 std::string& out)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        pieces.push_back(relative.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string current = base;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        bool last = i + 1 == pieces.size();
        std::string spelled = piece;
        if (!piece.empty() && piece != "." && piece != ".." && !OsFile::exists(current + piece)) {
            std::string match;
            if (findNoCase(current.empty() ? "." : current, piece, match))
                spelled = match;
            else if (!(last && keepMissingLast))
                return false;
        }
        current += spelled;
        if (!last)
            current += '/';
    }
    out = current;
    return true;
}

}  // namespace

NativeFileLoader::NativeFileLoader(const std::string& baseFolder, unsigned int priority)
    : baseFolder_(baseFolder)
    , priority_(priority)
{
}

File* NativeFileLoader::open(const char* path, int mode, bool absolute)
{
    if (!path)
        return nullptr;
    if (absolute) {
        std::unique_ptr<NativeFile> file(new NativeFile(path, mode));
        return file->isOpen() ? file.release() : nullptr;
    }
    // A backslash is a separator in game data, never part of a name; left
    // alone it would be a character of the name here, and a write would make
    // one file in the base folder instead of one in the subfolder.
    std::string relative = PathUtil::toForwardSlashes(path);
    std::string full = baseFolder_ + relative;
    std::unique_ptr<NativeFile> file(new NativeFile(full, mode));
    if (file->isOpen())
        return file.release();
    if (mode != File::MODE_READ && mode != File::MODE_WRITE)
        return nullptr;

    std::string spelled;
    if (!resolveCase(baseFolder_, relative, mode == File::MODE_WRITE, spelled) || spelled == full)
        return nullptr;
    file.reset(new NativeFile(spelled, mode));
    return file->isOpen() ? file.release() : nullptr;
}
