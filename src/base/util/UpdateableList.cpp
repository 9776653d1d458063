// The process-wide list of per-frame members.
#include "base/util/UpdateableList.h"

#include "base/util/Updateable.h"

#include <algorithm>
#include <vector>

namespace {

struct Members {
    std::vector<Updateable*> list;
    size_t live = 0;
    // While a walk runs, a removed member leaves a null hole instead of
    // closing the gap, so the walk neither skips the next member nor ticks
    // one twice; the holes close when the outermost walk ends.
    int walks = 0;
    bool holes = false;
};

// Never destroyed: members deleted by process-wide objects at exit still
// remove themselves.
Members& members()
{
    static auto* instance = new Members();
    return *instance;
}

}  // namespace

void UpdateableList::add(Updateable* member)
{
    Members& m = members();
    m.list.push_back(member);
    ++m.live;
}

void UpdateableList::remove(Updateable* member)
{
    Members& m = members();
    if (m.walks > 0) {
        for (Updateable*& entry : m.list) {
            if (entry == member) {
                entry = nullptr;
                --m.live;
                m.holes = true;
            }
        }
        return;
    }
    const size_t before = m.list.size();
    m.list.erase(std::remove(m.list.begin(), m.list.end(), member), m.list.end());
    m.live -= before - m.list.size();
}

void UpdateableList::updateAll(float frameTimeMs)
{
    Members& m = members();
    ++m.walks;
    for (size_t i = 0; i < m.list.size(); ++i) {
        if (Updateable* member = m.list[i])
            member->update(frameTimeMs);
    }
    if (--m.walks == 0 && m.holes) {
        m.list.erase(std::remove(m.list.begin(), m.list.end(), nullptr), m.list.end());
        m.holes = false;
    }
}

size_t UpdateableList::getSize()
{
    return members().live;
}
