// One cell of a camera-centred cell grid: a shape with its grid coordinates,
// its build state and how long it has been out of its level's reach.
#pragma once

#include "scenegraph/Shape.h"

#include <cstdint>
#include <list>
#include <string>

class LocalGeometryTransformGroup;

class LocalGeometryShape : public Shape {
public:
    // Bits of cellState_.
    static constexpr uint32_t NEEDS_CLEARING = 0x1;
    static constexpr uint32_t BUILT = 0x2;
    static constexpr uint32_t QUEUED = 0x4;

    using CellList = std::list<LocalGeometryShape*>;

    LocalGeometryShape(const std::string& name, Geometry* geometry) : Shape(name, geometry) {}
    // A cell deleted on its own (by a script) leaves its group's grid.
    ~LocalGeometryShape() override;

    bool hasCellState(uint32_t bits) const { return (cellState_ & bits) != 0; }

    uint32_t cellState_ = 0;
    // Milliseconds since the cell was last within its level's scan radius
    // while built.
    float age_ = 0.0f;
    // Grid coordinates; the cell covers [cellX, cellX + 1) x cell size on x
    // in its group's space, and likewise on z.
    int cellX_ = 0;
    int cellZ_ = 0;
    // The cell's entries in its level's lists, valid while BUILT / QUEUED
    // are set, so leaving a list needs no search.
    CellList::iterator builtEntry_;
    CellList::iterator pendingEntry_;
    // The group whose grid holds the cell; it clears this when it goes
    // first.
    LocalGeometryTransformGroup* owner_ = nullptr;
};
