// In-memory files behind the engine's file system for fuzz targets: a target
// puts the input under a name and the parser under test opens that name the
// way it opens game data, without touching the disk on every execution.
#pragma once

#include "base/io/FileSystem.h"
#include "base/io/IFileLoader.h"
#include "base/io/MemoryBufferedFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FuzzFiles : public IFileLoader {
public:
    // The loader registered once with the process-wide file system (as the
    // only loader: nothing of the machine's disk is served).
    static FuzzFiles& instance()
    {
        static FuzzFiles* files = [] {
            FuzzFiles* created = new FuzzFiles;
            FileSystem::getInstance().removeAllLoaders();
            FileSystem::getInstance().addLoader(created); // the file system owns it
            return created;
        }();
        return *files;
    }

    void put(const std::string& name, const uint8_t* data, size_t size)
    {
        files_[name].assign(data, data + size);
    }
    void put(const std::string& name, const std::string& text)
    {
        files_[name].assign(text.begin(), text.end());
    }
    void clear() { files_.clear(); }

    File* open(const char* path, int mode, bool) override
    {
        if (mode != File::MODE_READ)
            return nullptr;
        auto found = files_.find(path);
        return found == files_.end() ? nullptr : new MemoryBufferedFile(found->second);
    }
    unsigned int getPriority() const override { return 10; }

private:
    FuzzFiles() = default;
    std::map<std::string, std::vector<uint8_t>> files_;
};
