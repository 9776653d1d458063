#include "ApiDocNotes.h"

#include <fstream>

bool ApiDocNotes::load(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "can't read " + path;
        return false;
    }
    std::string line, last;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 2, "  ") == 0 && !last.empty()) {
            texts_[last] += " " + line.substr(line.find_first_not_of(' '));
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) {
            error = path + ":" + std::to_string(number) + ": expected \"name: text\"";
            return false;
        }
        last = line.substr(0, colon);
        if (texts_.count(last)) {
            error = path + ":" + std::to_string(number) + ": " + last + " is described twice";
            return false;
        }
        texts_[last] = line.substr(colon + 2);
    }
    return true;
}

const std::string* ApiDocNotes::find(const std::string& name)
{
    auto found = texts_.find(name);
    if (found == texts_.end())
        return nullptr;
    used_.insert(name);
    return &found->second;
}

std::vector<std::string> ApiDocNotes::unused() const
{
    std::vector<std::string> out;
    for (const auto& entry : texts_)
        if (!used_.count(entry.first))
            out.push_back(entry.first);
    return out;
}
