// Opening files below one folder, with Windows spellings of the game data.
#include "base/io/NativeFileLoader.h"

#include "base/io/NativeFile.h"
#include "base/io/PathCaseUtil.h"
#include "base/util/PathUtil.h"

#include <memory>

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
    if (!PathCaseUtil::resolve(baseFolder_, relative, mode == File::MODE_WRITE, spelled) || spelled == full)
        return nullptr;
    file.reset(new NativeFile(spelled, mode));
    return file->isOpen() ? file.release() : nullptr;
}
