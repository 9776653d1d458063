// An intrusive, non-atomic reference count (main thread only). An object
// nobody ever referenced has count 0 and is deleted directly by its creator.
#pragma once

class RefCounted {
public:
    RefCounted() = default;
    virtual ~RefCounted() = default;

    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() { ++refCount_; }

    // Drops one reference; the last one deletes the object, so the caller's
    // pointer is dangling afterwards when this returns true.
    bool release()
    {
        int before = refCount_--;
        if (before == 1) {
            delete this;
            return true;
        }
        return false;
    }

    int getRefCount() const { return refCount_; }

private:
    int refCount_ = 0;
};
