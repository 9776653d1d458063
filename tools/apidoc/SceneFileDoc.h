// The scene-file reference: the element tree from the loader's element
// table, and for each element the attribute names its handler reads, seen
// by loading scene files with the loader's observers installed; types,
// defaults and meanings come from the notes.
#pragma once

#include <set>
#include <string>
#include <vector>

class ApiDocNotes;

class SceneFileDoc {
public:
    SceneFileDoc();

    // Loads each scene file (a folder stands for every .oxs file below it)
    // and records which attributes each element's handler asks for. False
    // with a message when a path names neither.
    bool collect(const std::vector<std::string>& paths, std::string& error);

    // The page as Markdown; elements and attributes without a description
    // are added to missing, elements whose reader no loaded file ran (so
    // their attributes are unknown) to unread.
    std::string write(ApiDocNotes& notes, std::vector<std::string>& missing, std::vector<std::string>& unread) const;

    // The name an element is described under: its element name, or, where
    // two states share a name, the shortest chain of parents (first parent
    // in the table) that tells them apart, "IndexedFaceSet/Vertices/v".
    static std::string elementKey(int state);

private:
    void loadOne(const std::string& path);

    std::vector<std::set<std::string>> asked_; // by element state
    std::vector<bool> ran_;                    // the state's start handler ran
    int currentState_ = 0;

    friend struct SceneFileDocObservers;
};
