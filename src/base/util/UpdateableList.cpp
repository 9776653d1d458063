// The process-wide list of per-frame members.
#include "base/util/UpdateableList.h"

#include "base/util/Updateable.h"

#include <algorithm>
#include <vector>

static std::vector<Updateable*>& members()
{
    static std::vector<Updateable*> list;
    return list;
}

void UpdateableList::add(Updateable* member)
{
    members().push_back(member);
}

void UpdateableList::remove(Updateable* member)
{
    std::vector<Updateable*>& list = members();
    list.erase(std::remove(list.begin(), list.end(), member), list.end());
}

void UpdateableList::updateAll(float frameTimeMs)
{
    std::vector<Updateable*>& list = members();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->update(frameTimeMs);
}

size_t UpdateableList::getSize()
{
    return members().size();
}
