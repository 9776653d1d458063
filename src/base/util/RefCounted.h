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

    // Drops one reference; the last one destroys the object (destroyObject),
    // so the caller's pointer is dangling afterwards when this returns true.
    bool release()
    {
        int before = refCount_--;
        if (before == 1) {
            destroyObject(this);
            return true;
        }
        return false;
    }

    int getRefCount() const { return refCount_; }

    // Deletes an object that nobody holds any more. One that is also an
    // Entity goes through Entity::destroy: it leaves the look-ups, its
    // holders and then its script listeners are told while it is still
    // whole, and only then do its destructors run. A destructor alone would
    // tell them after the derived parts are gone. An entity whose
    // destruction has begun already is left to whoever began it. Null is
    // ignored.
    static void destroyObject(RefCounted* object);

private:
    int refCount_ = 0;
};
