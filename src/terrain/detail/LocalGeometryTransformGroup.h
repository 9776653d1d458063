// The node that keeps, for each detail level, a square grid of cell shapes
// travelling with the camera: cells coming within a level's ring are built,
// cells leaving it are hidden and after a while cleared, and the grid
// scrolls (recycling cells from one side to the other) instead of being
// reallocated. Subclasses decide what a cell holds.
#pragma once

#include "terrain/detail/LocalGeometryShape.h"

#include "base/log/Timer.h"
#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"
#include "scenegraph/TransformGroup.h"

#include <cstdint>
#include <string>
#include <vector>

class IPerformanceCounter;
class PassCamera;

class LocalGeometryTransformGroup : public TransformGroup, public ActionListener {
public:
    static constexpr float MAX_PREFETCH_INTERVAL = 200.0f; // ms
    static constexpr float UNSEEN_LIFETIME = 2000.0f;      // ms
    // Grid coordinates (window and origin) stay within +-2^29, so that an
    // origin plus a window, or a cell coordinate plus a grid side, fits an int.
    static constexpr int MAX_CELL_COORDINATE = 1 << 29;

    struct DetailLevel {
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
        float margin = 0.0f;
        // gridSize x gridSize cells, row-major (z * n + x); children of the
        // group, so owned by it. A cell a script deleted becomes null.
        std::vector<LocalGeometryShape*> cells;
        int gridSize = 0;
        int originX = 0;
        int originZ = 0;
        float prefetchTimer = 0.0f;
        float maxPrefetchInterval = MAX_PREFETCH_INTERVAL;
        float unseenLifetime = UNSEEN_LIFETIME;
        LocalGeometryShape::CellList pendingCells;
        LocalGeometryShape::CellList builtCells;
        // The last update found the camera beyond the grid's reach (logged
        // once per episode).
        bool cameraOutOfRange = false;
    };

    // Culling skips the node (cull override), so its render event comes in
    // every pass its object mask admits.
    LocalGeometryTransformGroup(const std::string& name, float cellSize, uint32_t objectMask);
    ~LocalGeometryTransformGroup() override;

    const char* getClassName() const override { return "LocalGeometryTransformGroup"; }

    // Levels go in increasing far distance; one closer than the last is
    // refused with a log line.
    void addDetailLevel(float farDistance, float margin);
    // Refreshes the cells of every level inside the rectangle of grid
    // coordinates: releaseNow rebuilds built cells at once (the scan rebuilds
    // them this frame when in reach), otherwise they keep showing until the
    // prefetch rebuilds them.
    void updateCellsInRect(int x, int z, int width, int height, bool releaseNow);

    // Render events (outside shadow generation) move the grids.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;
    void updateVisibleCells(int levelIndex, float dtMs, float speed, const Vector3& camera, bool& allowPrefetch);

    float getCellWorldSize() const { return cellWorldSize_; }
    int getCellsBuiltThisFrame() const { return cellsBuiltThisFrame_; }
    const std::vector<DetailLevel>& getLevels() const { return levels_; }
    const Vector3& getLastCameraPosition() const { return lastCameraPosition_; }
    // The frame timer's clock; null means the system counter. Not owned.
    void setTimeSource(IPerformanceCounter* counter) { frameTimer_ = Timer(counter); }
    // A cell being deleted leaves the grid and the lists.
    void forgetCell(LocalGeometryShape* cell);

protected:
    // Fill the cell for its grid position / hide it and empty it / free what
    // it holds beyond its shape / make one cell with its geometry.
    virtual void buildCell(LocalGeometryShape* cell) = 0;
    virtual void clearCell(LocalGeometryShape* cell) = 0;
    virtual void releaseCell(LocalGeometryShape* cell) = 0;
    virtual LocalGeometryShape* createCellShape(const std::string& name, int levelIndex) = 0;

    float cellWorldSize_;
    int cellsBuiltThisFrame_ = 0;

private:
    void buildNow(DetailLevel& level, LocalGeometryShape* cell);
    void evict(DetailLevel& level, LocalGeometryShape* cell);
    void invalidate(DetailLevel& level, LocalGeometryShape* cell);
    void removeFromPending(DetailLevel& level, LocalGeometryShape* cell);
    void scroll(DetailLevel& level, int dx, int dz);
    // The camera is in reach of no cell: built cells are hidden and age.
    void hideOutOfReach(DetailLevel& level, float dtMs);
    float distanceSquared(const LocalGeometryShape* cell, const Vector3& camera) const;

    Timer frameTimer_;
    Vector3 lastCameraPosition_;
    std::vector<DetailLevel> levels_;
    int maxGridSize_ = 0;
    std::vector<LocalGeometryShape*> scrollScratch_;
};
