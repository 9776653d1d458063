// A fresh folder under the system's temporary folder, unique to this run
// ("orvane-test-<process id>-" and a random part), removed with its contents
// when the object goes; folders that killed runs left behind are removed
// when the next run makes its first one. The path ends with "/".
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

    // Writes bytes to a file below the folder, creating parent folders.
    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;

    // Removes the test folders directly below folder whose process has
    // ended; done once per process, before its first folder is made.
    static void removeFoldersOfEndedRuns(const std::string& folder);

private:
    std::string path_;
};
