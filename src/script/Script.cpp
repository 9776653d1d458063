// Loading and running script files.
#include "script/Script.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/Log.h"
#include "script/IScriptSystem.h"

#include <memory>
#include <vector>

namespace {

// The whole file, or false when it does not open or cannot be read whole.
bool readWhole(const std::string& path, std::vector<char>& bytes, bool& opened)
{
    std::unique_ptr<File> file(FileSystem::getInstance().open(path.c_str(), File::MODE_READ));
    opened = file != nullptr;
    if (!opened) {
        return false;
    }
    int size = file->size();
    if (size < 0) {
        return false;
    }
    bytes.assign(static_cast<size_t>(size) + 1, '\0');
    return size == 0 || file->read(bytes.data(), size) == size;
}

}  // namespace

Script::Script(const std::string& name, int type, const ScriptDesc& description)
    : Resource(name, type), environmentName_(description.environmentName_)
{
}

bool Script::load()
{
    setLoaded(true);
    return true;
}

bool Script::create()
{
    if (isCreated()) {
        return true;
    }
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system == nullptr) {
        return false;
    }
    const std::string sourceName = getName();

    // "a.lua" prefers "a.luc" when the file system has one.
    std::string compiledName;
    size_t dot = sourceName.rfind('.');
    if (dot != std::string::npos) {
        compiledName = sourceName.substr(0, dot) + system->getCompiledExtension();
        std::unique_ptr<File> probe(FileSystem::getInstance().open(compiledName.c_str(), File::MODE_READ));
        if (probe == nullptr) {
            compiledName.clear();
        }
    }

    std::vector<char> bytes;
    bool opened = false;
    const std::string& chosen = compiledName.empty() ? sourceName : compiledName;
    if (!readWhole(chosen, bytes, opened)) {
        if (opened) {
            Log::getInstance() << "Error: Can't read script " << chosen << "\n";
        }
        return false;
    }

    // A compiled file Lua refuses (another platform's, an older one) must
    // never hide its source.
    if (!compiledName.empty()) {
        std::string message;
        if (!system->checkCompiledChunk(bytes.data(), bytes.size() - 1, sourceName.c_str(), message)) {
            Log::getInstance() << "Error: Can't use compiled script " << compiledName << " (" << message
                               << "), loading " << sourceName << " instead\n";
            if (!readWhole(sourceName, bytes, opened)) {
                if (opened) {
                    Log::getInstance() << "Error: Can't read script " << sourceName << "\n";
                }
                return false;
            }
        }
    }

    // The chunk name is always the source path, so errors and breakpoints
    // name the .lua file also when its compiled twin ran.
    const char* environment = environmentName_.empty() ? nullptr : environmentName_.c_str();
    system->loadBuffer(bytes.data(), bytes.size() - 1, sourceName.c_str(), environment);
    setCreated(true);
    setLoaded(false);
    return true;
}

void Script::destroyCreated()
{
    setCreated(false);
}

void Script::unloadData()
{
    setLoaded(false);
}
