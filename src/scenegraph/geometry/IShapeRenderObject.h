// The renderer's cached per-shape draw data as the shape sees it: the shape
// owns it, deletes it when its materials change and invalidates it when its
// flags or geometry change; the renderer builds it again on demand.
#pragma once

class IShapeRenderObject {
public:
    virtual ~IShapeRenderObject() {}
    // The shape's flags or geometry changed: rebuild before the next draw.
    virtual void invalidate() = 0;
};
