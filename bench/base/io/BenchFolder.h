// A temporary folder for benchmarks, removed with its contents at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Creates a uniquely named folder under the system's temporary directory, lets a benchmark fill it
// through write(), and deletes it with its contents on destruction.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]))
            path_ = pattern + "/";
    }
    ~BenchFolder()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::path p = std::filesystem::path(path_) / name;
        // The name may contain subfolders, as in archives/Shared/Textures/Stone.png.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

private:
    std::string path_;
};
