// A GPU program's parameter names with their local-parameter indices: found
// by hashing, listed in the order the names were first entered, so that a
// table written to the shader cache and read back lists the same way.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ShaderParameterTable {
public:
    typedef std::pair<std::string, int> Entry;

    // -1 when the name is not in the table.
    int find(const std::string& name) const
    {
        auto it = positions_.find(name);
        return it == positions_.end() ? -1 : entries_[it->second].second;
    }
    // A name already present keeps its place and takes the new index.
    void set(const std::string& name, int index)
    {
        auto it = positions_.find(name);
        if (it != positions_.end()) {
            entries_[it->second].second = index;
            return;
        }
        positions_.emplace(name, entries_.size());
        entries_.emplace_back(name, index);
    }
    void clear()
    {
        positions_.clear();
        entries_.clear();
    }
    size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::unordered_map<std::string, size_t> positions_; // name -> place in entries_
    std::vector<Entry> entries_;
};
