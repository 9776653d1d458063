// The names Cg leaves free that glslang's HLSL front end reserves (`texture`,
// `point`, `linear`, ...): renamed on the way in, named as the author wrote
// them again in the parameter table and in every message.
#pragma once

#include <map>
#include <string>

class CgIdentifierMap {
public:
    // Renames, in the preprocessed `text`, every whole word the front end
    // reserves and Cg does not, outside directives. Each gets a name of the
    // same length that the text does not hold otherwise, so that columns in
    // the front end's messages stay the author's.
    void renameReserved(std::string* text);

    // `text` (a message, a parameter name) with every renamed word given its
    // author's name again.
    std::string restore(const std::string& text) const;

    // The name the front end reads for the author's `name` (itself when it
    // was not renamed).
    std::string frontEndName(const std::string& name) const;

    bool empty() const { return authorNames_.empty(); }

    // A name of the layer's own for a variable the author wrote as
    // `authorName` (a parameter's copy): free in `text`, of the same length
    // where that leaves enough names, and named as the author wrote it in
    // every message. The author's name keeps its own front-end name.
    std::string addAlias(const std::string& authorName, const std::string& text);

    // Whether the front end reserves `word` where Cg lets it be a name.
    static bool isReservedByFrontEnd(const std::string& word);

private:
    std::map<std::string, std::string> frontEndNames_; // author's name -> front end's
    std::map<std::string, std::string> authorNames_;   // front end's name -> author's
};
