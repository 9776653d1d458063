// Writes scrambled .ovp archives: entries are AES-128-CBC encrypted with
// PKCS #7 padding under the engine's archive key, the directory as one
// stream whose last 16 bytes are the padding block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class OvpWriter {
public:
    // Room for a name and its terminator in front of the directory's final
    // padding block, which overlays the end of the last record.
    static const size_t kMaxNameLength = 455;

    // Replaces an entry of the same name. False for an empty or overlong name.
    bool add(const std::string& name, const std::vector<uint8_t>& data);
    // Every file below the folder, named by its path relative to it with "/"
    // separators. False when the folder cannot be read or a name is too long.
    bool addFolder(const std::string& folder, std::string& error);

    // The whole archive; entries in name order, so the output is reproducible.
    std::vector<uint8_t> build() const;
    bool write(const std::string& path, std::string& error) const;

    size_t getEntryCount() const { return entries_.size(); }

private:
    std::map<std::string, std::vector<uint8_t>> entries_;
};
