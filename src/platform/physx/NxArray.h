// The growable list that descriptors hold their parts in (std::vector with
// the SDK's spelling of the operations its users call).
#pragma once

#include <vector>

template <class T>
class NxArray : public std::vector<T> {
public:
    void pushBack(const T& value) { this->push_back(value); }
    void popBack() { this->pop_back(); }
    bool isEmpty() const { return this->empty(); }
};
