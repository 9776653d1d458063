// A small direct-mapped cache from the address of a name to what a look-up
// by that name found, for the dispatch paths that look up the same constant
// names on every script call.
#pragma once

#include <cstdint>
#include <cstring>

// Keys are addresses, so a hit is only a candidate: find() confirms that the
// cached value still carries the name asked for (NameOf reads it), because a
// temporary text may later reuse an address with other contents. Only
// found values are stored; a look-up that found nothing is not remembered.
template <class T, class NameOf, unsigned SIZE = 32>
class NameLookupCache {
    static_assert((SIZE & (SIZE - 1)) == 0, "SIZE must be a power of two");

public:
    T* find(const char* name) const
    {
        const Entry& entry = entries_[slot(name)];
        if (entry.name != name || entry.value == nullptr) {
            return nullptr;
        }
        const char* stored = NameOf()(*entry.value);
        return stored == name || std::strcmp(stored, name) == 0 ? entry.value : nullptr;
    }

    void store(const char* name, T* value)
    {
        Entry& entry = entries_[slot(name)];
        entry.name = name;
        entry.value = value;
    }

    void clear()
    {
        for (Entry& entry : entries_) {
            entry = Entry();
        }
    }

private:
    struct Entry {
        const char* name = nullptr;
        T* value = nullptr;
    };

    static unsigned slot(const char* name)
    {
        uintptr_t address = reinterpret_cast<uintptr_t>(name);
        return static_cast<unsigned>((address >> 3) ^ (address >> 9)) & (SIZE - 1);
    }

    Entry entries_[SIZE];
};
