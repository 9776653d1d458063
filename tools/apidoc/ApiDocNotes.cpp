/*
 * Parses the notes into a map from name to text, then answers lookups from it while recording each
 * name found, so the entries left over can be listed once all lookups are done.
 */
#include "ApiDocNotes.h"

#include <fstream>

bool ApiDocNotes::load(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "can't read " + path;
        return false;
    }
    std::string line;
    std::vector<std::string> last;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        // Blank and comment lines leave last as it is, so a continuation may follow them; before
        // the first entry, an indented line is parsed as an entry itself.
        if (line.compare(0, 2, "  ") == 0 && !last.empty()) {
            for (const std::string& name : last)
                texts_[name] += " " + line.substr(line.find_first_not_of(' '));
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) {
            error = path + ":" + std::to_string(number) + ": expected \"name: text\"";
            return false;
        }
        last.clear();
        const std::string names = line.substr(0, colon);
        // With "a, b", start goes 0, 3, 6 and yields both names; <= lets a trailing ", " produce
        // an empty name, which is refused below.
        for (size_t start = 0; start <= names.size();) {
            size_t comma = names.find(", ", start);
            if (comma == std::string::npos)
                comma = names.size();
            last.push_back(names.substr(start, comma - start));
            start = comma + 2;
        }
        for (const std::string& name : last) {
            // Also catches a name repeated within one line or by an earlier load, since texts_ is
            // never cleared.
            if (name.empty() || texts_.count(name)) {
                error = path + ":" + std::to_string(number) + ": " +
                        (name.empty() ? std::string("an empty name") : name + " is described twice");
                return false;
            }
            texts_[name] = line.substr(colon + 2);
        }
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
