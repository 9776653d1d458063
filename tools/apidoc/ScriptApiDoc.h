// The script-API reference: every function a game script can call, from
// the registration tables (names, argument and result types), each with its
// description from the notes.
#pragma once

#include <string>
#include <vector>

class ApiDocNotes;

class ScriptApiDoc {
public:
    // The page as Markdown; names without a description are added to missing.
    static std::string write(ApiDocNotes& notes, std::vector<std::string>& missing);
};
