// The grammar of the oxs scene file as a fixed table of element states:
// each state names its element, the states it accepts as children (tried in
// order) and its start and end handlers. State 0 skips a whole subtree,
// state 1 is the document.
#pragma once

#include "scenefile/OxsLoader.h"

struct OxsElementState {
    static constexpr int MAX_CHILDREN = 12;

    const char* name;
    int children[MAX_CHILDREN]; // state ids; the list ends at the first 0 (state 0 is never a child)
    OxsLoader::StartHandler start; // null: accepted, nothing built
    OxsLoader::EndHandler end;
};

class OxsElementTable {
public:
    static constexpr int SKIP_STATE = 0;
    static constexpr int DOCUMENT_STATE = 1;
    static constexpr int STATE_COUNT = 72;

    // The state of that id; ids outside the table give the skip state.
    static const OxsElementState& getState(int id);
    // The child state of parent whose element name matches exactly, or the
    // skip state when none does.
    static int findChild(int parent, const char* elementName);
};
