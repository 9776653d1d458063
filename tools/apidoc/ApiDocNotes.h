// The hand-written half of a reference: one description per name, read from
// a text file of "name: text" lines (a line starting with two blanks goes on
// with the text above; '#' starts a comment line). "a, b, c: text" gives
// several names the one text, for what they share.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class ApiDocNotes {
public:
    // False with a message when the file cannot be read or a line is not
    // of the form above.
    bool load(const std::string& path, std::string& error);

    // The description of name, or null; marks the name as used.
    const std::string* find(const std::string& name);
    // Names the file describes that no lookup asked for (stale entries).
    std::vector<std::string> unused() const;

private:
    std::map<std::string, std::string> texts_;
    std::set<std::string> used_;
};
