// A texture made by the render device; deleting it frees the GPU texture.
#pragma once

// The caller's record for lock/unlock: before unlock the caller stores the
// address of a complete new base-level image in `data`.
struct LockedRegion {
    const void* data = nullptr;
    int pitch = 0;
};

class ITextureObject {
public:
    virtual ~ITextureObject() {}
    virtual int getType() = 0;   // TextureType
    virtual int getFormat() = 0; // PixelFormat
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getNumFaces() = 0; // 6 for a cube map, else 1
    // The region integers are not read (callers pass zeros); no pixels are mapped.
    virtual void lock(int left, int top, int front, int right, int bottom, int back, int level, int face,
                      int mode, LockedRegion* info) = 0;
    virtual void unlock(LockedRegion* info) = 0;
    // Level 0 (of face cubeFace for a cube map), rows packed without padding.
    virtual void readBack(void* destination, int cubeFace) = 0;
    // Bytes of the base level of one face.
    virtual unsigned getMemorySize() = 0;
};
