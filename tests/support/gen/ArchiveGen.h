// RapidCheck generators for zip archives as game data tools write them:
// names of mixed letter case in nested folders, stored and deflated entries,
// empty and compressible bodies, and now and then two names that differ only
// in case. An archive is drawn as (entry count, seed) and spelled out from
// the seed, so a 20,000-entry case shrinks by its count. writeZip writes the
// archive with minizip's own zip writer; the generated entries are the
// oracle for what must read back.
#pragma once

#include <rapidcheck.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ArchiveGen {

struct Entry {
    std::string name;
    std::string data;
    bool deflated = false;
};

struct Archive {
    std::vector<Entry> entries;
    uint32_t seed = 0;
};

inline std::string folded(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The name with the case of its letters drawn at random.
inline std::string caseVariant(const std::string& name, std::mt19937& random)
{
    std::string out = name;
    for (char& c : out) {
        if (random() % 2 == 0)
            continue;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// Spells out an archive of count entries from a seed.
inline Archive makeArchive(int count, uint32_t seed)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    static const char* const extensions[] = {".xml", ".png", ".lua", ".dds", ".Ogg", ".TXT", ""};
    std::mt19937 random(seed);
    auto piece = [&](int longest) {
        std::string out;
        int length = 1 + int(random() % unsigned(longest));
        for (int i = 0; i < length; ++i)
            out.push_back(letters[random() % (sizeof letters - 1)]);
        return out;
    };
    // A few shared folders, so that names nest the way game data does.
    std::vector<std::string> folders = {""};
    for (int i = 0; i < 8; ++i)
        folders.push_back(piece(10) + "/");
    for (int i = 0; i < 8; ++i)
        folders.push_back(folders[1 + random() % 8] + piece(8) + "/");

    Archive archive;
    archive.seed = seed;
    std::set<std::string> exact;
    while (int(archive.entries.size()) < count) {
        Entry entry;
        if (!archive.entries.empty() && random() % 16 == 0)
            entry.name = caseVariant(archive.entries[random() % archive.entries.size()].name, random);
        else
            entry.name = folders[random() % folders.size()] + piece(14) + extensions[random() % 7];
        if (!exact.insert(entry.name).second)
            continue;
        switch (random() % 4) {
        case 0: break; // empty
        case 1: entry.data.assign(1 + random() % 600, char('a' + random() % 26)); break;
        default:
            entry.data.resize(1 + random() % 300);
            for (char& c : entry.data)
                c = char(random() % 256);
        }
        entry.deflated = random() % 2 == 0;
        archive.entries.push_back(std::move(entry));
    }
    return archive;
}

// Mostly small archives, one case in ten up to maxEntries.
inline rc::Gen<Archive> archive(int maxEntries)
{
    return rc::gen::apply(makeArchive,
                          rc::gen::weightedOneOf<int>({{9, rc::gen::inRange(1, std::min(maxEntries, 64) + 1)},
                                                       {1, rc::gen::inRange(1, maxEntries + 1)}}),
                          rc::gen::arbitrary<uint32_t>());
}

// Writes the archive with minizip's zip writer; false when it refuses.
inline bool writeZip(const std::string& path, const Archive& archive)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const Entry& entry : archive.entries) {
        zip_fileinfo info = {};
        ok = zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 entry.deflated ? Z_DEFLATED : 0, entry.deflated ? 1 : 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, entry.data.data(), unsigned(entry.data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The entry a spelling must find under the engine's case rule: the exact
// name when there is one, else the byte-wise smallest name equal to it
// ignoring ASCII case; null when none is.
inline const Entry* expectedFor(const Archive& archive, const std::string& spelling)
{
    const Entry* best = nullptr;
    const std::string key = folded(spelling);
    for (const Entry& entry : archive.entries) {
        if (entry.name == spelling)
            return &entry;
        if (folded(entry.name) == key && (!best || entry.name < best->name))
            best = &entry;
    }
    return best;
}

} // namespace ArchiveGen
