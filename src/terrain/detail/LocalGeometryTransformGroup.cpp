// The camera-centred cell grids: levels, the per-frame window, scroll, ring
// scan, prefetch queue and eviction, and the refresh of a rectangle.
#include "terrain/detail/LocalGeometryTransformGroup.h"

#include "base/log/Log.h"
#include "base/math/FloatToIntUtil.h"
#include "base/math/MathUtil.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// Keeps square grids of reusable cells around the camera, one grid per distance level. Each
// accepted render event turns the camera into the group's space and updates the levels in order:
// the grid scrolls to cover the camera's reach, cells in the level's ring are built at once, other
// cells in reach are queued, and built cells long out of reach are evicted. A cell's state bits
// say which lists it is in, so each change of a list must go with a change of its bit. Slot (x, z)
// holds the cell at origin plus (x, z).
LocalGeometryTransformGroup::LocalGeometryTransformGroup(const std::string& name, float cellSize,
                                                         uint32_t objectMask)
    : TransformGroup(name), cellWorldSize_(cellSize)
{
    setObjectMask(objectMask);
    addRenderListener(this);
    setCullOverride(true);
}

LocalGeometryTransformGroup::~LocalGeometryTransformGroup()
{
    // The cells die with the node part, after this part is gone.
    removeRenderListener(this);
    // The cells' destructors would otherwise call forgetCell on a group whose grids are already
    // destroyed.
    for (DetailLevel& level : levels_)
        for (LocalGeometryShape* cell : level.cells)
            if (cell != nullptr)
                cell->owner_ = nullptr;
}

void LocalGeometryTransformGroup::addDetailLevel(float farDistance, float margin)
{
    // Levels join up: each one starts where the last accepted one ends, so a refused level leaves
    // no gap in the chain.
    const float nearDistance = levels_.empty() ? 0.0f : levels_.back().farDistance;
    if (nearDistance > farDistance) {
        Log::getInstance() << "Error: detail levels must be added in increasing farDistance order\n";
        return;
    }
    // A grid side beyond this would be a file or script error (a view
    // distance of kilometres in metre cells), not a wish for millions of
    // cells.
    constexpr float MAX_GRID_SIZE = 512.0f;
    // The four extra cells cover the one-cell widening of the reach on both sides and the partly
    // covered cells at the ends. With cells of 10, far distance 80 and margin 10, the side is 22,
    // while a reach of 100 each way touches at most 21 cells.
    const float side = (farDistance + margin) * 2.0f / cellWorldSize_ + 4.0f;
    // The tests are written negated so that NaN fails them as well, and they come before the cast
    // of side to int.
    if (!(cellWorldSize_ > 0.0f) || !(farDistance >= 0.0f) || !(margin >= 0.0f) || !(side <= MAX_GRID_SIZE)) {
        Log::getInstance() << "Error: detail level of " << getName() << " refused: far distance " << farDistance
                           << " and margin " << margin << " with cells of " << cellWorldSize_ << "\n";
        return;
    }
    const int levelIndex = static_cast<int>(levels_.size());
    DetailLevel level;
    level.nearDistance = nearDistance;
    level.farDistance = farDistance;
    level.margin = margin;
    const int n = static_cast<int>(side);
    level.gridSize = n;
    level.cells.resize(size_t(n) * n, nullptr);
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            const std::string cellName = std::string(getName()) + "_Level" + std::to_string(levelIndex) + "_Shape" +
                                         std::to_string(x) + "_" + std::to_string(z);
            LocalGeometryShape* cell = createCellShape(cellName, levelIndex);
            // The slot stays null; the loops over the grid skip null slots.
            if (cell == nullptr)
                continue;
            cell->age_ = 0.0f;
            cell->cellX_ = x;
            cell->cellZ_ = z;
            cell->setVisible(false);
            addChild(cell);
            cell->owner_ = this;
            level.cells[size_t(z) * n + x] = cell;
        }
    }
    levels_.push_back(std::move(level));
    maxGridSize_ = std::max(maxGridSize_, n);
}

void LocalGeometryTransformGroup::onAction(Entity*, int eventId, void*, void* arg2)
{
    // Zeroed ahead of the event filter, so the counts added to the statistics below belong to this
    // call alone.
    cellsBuiltThisFrame_ = 0;
    if (eventId != ScenegraphNode::renderEventId || arg2 == nullptr)
        return;
    PassCamera* passCamera = static_cast<PassCamera*>(arg2);
    SceneRendererSettings* settings = passCamera->getSettings();
    if (passCamera->shadowGeneration_ || settings == nullptr)
        return;

    // The timer is read after the filter, so shadow passes do not shorten dt, which runs from one
    // accepted pass to the next.
    frameTimer_.stop();
    const float dt = frameTimer_.getElapsed();
    frameTimer_.start();

    // The main camera, also for reflection passes, in the group's space.
    Matrix4 inverse;
    // The world position stands in when the group's matrix cannot be inverted.
    Vector3 camera = settings->cameraPosition_;
    if (MathUtil::invertAffine(getWorldMatrix(), inverse))
        MathUtil::transformPoint(inverse, settings->cameraPosition_, camera);
    float vx = 0.0f, vz = 0.0f;
    // Two passes within one timer tick give a dt of 0; the speed is then taken as 0 instead of
    // dividing by it.
    if (dt != 0.0f) {
        vx = (camera.x - lastCameraPosition_.x) / dt;
        vz = (camera.z - lastCameraPosition_.z) / dt;
    }
    lastCameraPosition_ = camera;
    const float speed = std::sqrt(vx * vx + vz * vz);

    // Shared by the levels through the reference parameter: the first level to build a queued cell
    // clears it, so at most one cell is prefetched per pass, with the nearer levels served first.
    bool allowPrefetch = true;
    for (size_t i = 0; i < levels_.size(); ++i)
        updateVisibleCells(static_cast<int>(i), dt, speed, camera, allowPrefetch);

    const bool foliage = (getKindBits() & EntityKind::FOLIAGE_TRANSFORM_GROUP) != 0;
    const int uploaded = foliage ? SceneRendererSettings::STAT_UPLOADED_FOLIAGE_CELLS
                                 : SceneRendererSettings::STAT_UPLOADED_DETAIL_CELLS;
    const int total = foliage ? SceneRendererSettings::STAT_TOTAL_FOLIAGE_CELLS
                              : SceneRendererSettings::STAT_TOTAL_DETAIL_CELLS;
    settings->stats_[uploaded] += static_cast<uint32_t>(cellsBuiltThisFrame_);
    settings->stats_[total] += static_cast<uint32_t>(cellsBuiltThisFrame_);
}

// Measured on x and z to the cell's centre, ignoring height: with cells of 10, cellX_ 3 has its
// centre at 35.
float LocalGeometryTransformGroup::distanceSquared(const LocalGeometryShape* cell, const Vector3& camera) const
{
    const float dx = (cell->cellX_ + 0.5f) * cellWorldSize_ - camera.x;
    const float dz = (cell->cellZ_ + 0.5f) * cellWorldSize_ - camera.z;
    return dx * dx + dz * dz;
}

// The QUEUED bit is what makes pendingEntry_ valid, so a cell that is not queued is left alone and
// callers need not check first.
void LocalGeometryTransformGroup::removeFromPending(DetailLevel& level, LocalGeometryShape* cell)
{
    if (!cell->hasCellState(LocalGeometryShape::QUEUED))
        return;
    level.pendingCells.erase(cell->pendingEntry_);
    cell->cellState_ &= ~LocalGeometryShape::QUEUED;
}

// Builds or rebuilds a cell. Callers take it off the pending queue first, or it would be built a
// second time from there.
void LocalGeometryTransformGroup::buildNow(DetailLevel& level, LocalGeometryShape* cell)
{
    if (cell->hasCellState(LocalGeometryShape::NEEDS_CLEARING)) {
        clearCell(cell);
        cell->cellState_ &= ~LocalGeometryShape::NEEDS_CLEARING;
    }
    buildCell(cell);
    // A rebuilt cell already has its entry in builtCells; a second one would outlive the erase
    // through builtEntry_.
    const bool wasBuilt = cell->hasCellState(LocalGeometryShape::BUILT);
    cell->cellState_ |= LocalGeometryShape::BUILT;
    cell->age_ = 0.0f;
    if (!wasBuilt)
        cell->builtEntry_ = level.builtCells.insert(level.builtCells.end(), cell);
}

// Leaves the entry in builtCells to the caller, because the callers are walking that list and
// remove the entry themselves.
void LocalGeometryTransformGroup::evict(DetailLevel& level, LocalGeometryShape* cell)
{
    removeFromPending(level, cell);
    clearCell(cell);
    cell->age_ = 0.0f;
    cell->cellState_ &= ~LocalGeometryShape::BUILT;
}

// Drops a cell whose place or content no longer holds. The caller must already have erased
// builtEntry_, since BUILT is lost here.
void LocalGeometryTransformGroup::invalidate(DetailLevel& level, LocalGeometryShape* cell)
{
    // Has to come before the state is overwritten, as it needs the QUEUED bit to find the entry.
    removeFromPending(level, cell);
    cell->setVisible(false);
    cell->cellState_ = LocalGeometryShape::NEEDS_CLEARING;
    releaseCell(cell);
}

void LocalGeometryTransformGroup::updateVisibleCells(int levelIndex, float dtMs, float speed, const Vector3& camera,
                                                     bool& allowPrefetch)
{
    DetailLevel& level = levels_[size_t(levelIndex)];
    const int n = level.gridSize;
    if (n <= 0)
        return;
    const float c = cellWorldSize_;
    // One cell wider than the distance at which cells are shown, so cells just outside the ring
    // can be queued before they are needed.
    const float reach = level.margin + level.farDistance + c;
    const float reach2 = reach * reach;
    // The margin is added to the far edge alone, so a level still shows its cells for that width
    // beyond the start of the next level.
    const float far2 = (level.farDistance + level.margin) * (level.farDistance + level.margin);
    const float near2 = level.nearDistance * level.nearDistance;

    // The window is in grid cells relative to the origin, and the origin
    // follows it: both stay within a range whose sums cannot overflow. A
    // camera beyond it (a near-zero scale of the terrain, a runaway camera,
    // NaN) is in reach of no cell, and the grid is left as it is so that it
    // carries on once the camera is back.
    auto window = [c](float position, float offset, int origin, int& out) {
        const double cell = std::floor((double(position) + offset - double(origin) * c) / c);
        return FloatToIntUtil::truncInRange(cell, -MAX_CELL_COORDINATE, MAX_CELL_COORDINATE, out);
    };
    int x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    bool inRange = window(camera.x, -reach, level.originX, x0) && window(camera.x, reach, level.originX, x1) &&
                   window(camera.z, -reach, level.originZ, z0) && window(camera.z, reach, level.originZ, z1);
    // Shifts the grid just far enough to hold the window. With n = 22 and a window of 2 to 22, the
    // last cell is one past the end, so the amount is 1 and the window becomes 1 to 21.
    auto scrollAmount = [n](int first, int last) { return first < 0 ? first : (last >= n - 1 ? last - n + 1 : 0); };
    const int dx = inRange ? scrollAmount(x0, x1) : 0;
    const int dz = inRange ? scrollAmount(z0, z1) : 0;
    inRange = inRange && std::abs(int64_t(level.originX) + dx) <= MAX_CELL_COORDINATE &&
              std::abs(int64_t(level.originZ) + dz) <= MAX_CELL_COORDINATE;
    if (!inRange) {
        // The flag limits the warning to once per excursion; it is reset when the camera is back
        // in range.
        if (!level.cameraOutOfRange)
            Log::getInstance() << "Warning: " << getName() << " level " << levelIndex << ": camera at ("
                               << camera.x << ", " << camera.z << ") is beyond the reach of its cell grid\n";
        level.cameraOutOfRange = true;
        hideOutOfReach(level, dtMs);
        return;
    }
    level.cameraOutOfRange = false;
    // The window was computed against the old origin, so it moves back by the amount the origin
    // moves on.
    if (dx != 0 || dz != 0) {
        scroll(level, dx, dz);
        level.originX += dx;
        level.originZ += dz;
        x0 -= dx;
        x1 -= dx;
        z0 -= dz;
        z1 -= dz;
    }
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, n - 1);
    z1 = std::min(z1, n - 1);

    for (int x = x0; x <= x1; ++x) {
        for (int z = z0; z <= z1; ++z) {
            LocalGeometryShape* cell = level.cells[size_t(z) * n + x];
            if (cell == nullptr)
                continue;
            const float d2 = distanceSquared(cell, camera);
            // The window is a square and the reach a circle, so the cells in its corners are
            // skipped here.
            if (!(d2 <= reach2))
                continue;
            if (cell->hasCellState(LocalGeometryShape::BUILT)) {
                // Ageing below adds the pass time to every built cell that is kept; resetting it
                // here makes age_ count the time out of reach.
                cell->age_ = 0.0f;
            } else if (near2 <= d2 && d2 < far2) {
                removeFromPending(level, cell);
                buildNow(level, cell);
            } else if (!cell->hasCellState(LocalGeometryShape::QUEUED)) {
                // In reach but outside the ring, on the near side as well as the far one: the cell
                // waits its turn in the queue.
                cell->pendingEntry_ = level.pendingCells.insert(level.pendingCells.end(), cell);
                cell->cellState_ |= LocalGeometryShape::QUEUED;
            }
        }
    }

    level.prefetchTimer += dtMs;
    if (!level.pendingCells.empty() && allowPrefetch) {
        float limit = level.maxPrefetchInterval;
        // The faster the camera and the longer the queue, the shorter the wait, so that the queue
        // empties within 0.8 of a cell's travel. With cells of 10, a speed of 0.01 per millisecond
        // and 20 waiting, the limit is 8 / 0.2 = 40 ms.
        if (speed != 0.0f)
            limit = std::min(level.maxPrefetchInterval,
                             0.8f * c / (speed * static_cast<float>(level.pendingCells.size())));
        if (level.prefetchTimer >= limit) {
            // Cells that have fallen out of reach since they were queued are dropped without using
            // up the turn; the scan queues an unbuilt one again if it returns.
            while (!level.pendingCells.empty()) {
                LocalGeometryShape* cell = level.pendingCells.front();
                removeFromPending(level, cell);
                if (distanceSquared(cell, camera) <= reach2) {
                    buildNow(level, cell);
                    allowPrefetch = false;
                    break;
                }
            }
            level.prefetchTimer = 0.0f;
        }
    }

    // Visibility is decided here for each built cell, so a prefetched cell stays hidden until it
    // enters the ring.
    for (auto it = level.builtCells.begin(); it != level.builtCells.end();) {
        LocalGeometryShape* cell = *it;
        if (cell->age_ >= level.unseenLifetime) {
            evict(level, cell);
            it = level.builtCells.erase(it);
            continue;
        }
        const float d2 = distanceSquared(cell, camera);
        cell->setVisible(near2 <= d2 && d2 < far2);
        cell->age_ += dtMs;
        ++it;
    }
}

// The counterpart of the update for a camera out of range: no scan resets the ages, so every built
// cell is hidden at once and evicted when its lifetime runs out.
void LocalGeometryTransformGroup::hideOutOfReach(DetailLevel& level, float dtMs)
{
    for (auto it = level.builtCells.begin(); it != level.builtCells.end();) {
        LocalGeometryShape* cell = *it;
        if (cell->age_ >= level.unseenLifetime) {
            evict(level, cell);
            it = level.builtCells.erase(it);
            continue;
        }
        cell->setVisible(false);
        cell->age_ += dtMs;
        ++it;
    }
}

// Moves the cells, not the origin, which the caller changes afterwards by the same amounts. Cells
// are reused: those leaving one side get new coordinates and come in on the other.
void LocalGeometryTransformGroup::scroll(DetailLevel& level, int dx, int dz)
{
    const int n = level.gridSize;
    // The old and new grids share no cell, so every cell keeps its slot and just has its
    // coordinates shifted.
    if (std::abs(dx) >= n || std::abs(dz) >= n) {
        // evict does not touch builtCells, which makes it possible to walk the list here and clear
        // it afterwards.
        for (LocalGeometryShape* cell : level.builtCells)
            evict(level, cell);
        level.builtCells.clear();
        for (LocalGeometryShape* cell : level.cells) {
            if (cell == nullptr)
                continue;
            cell->cellX_ += dx;
            cell->cellZ_ += dz;
        }
        return;
    }
    scrollScratch_.resize(size_t(std::max(maxGridSize_, n)));
    auto leave = [&](LocalGeometryShape* cell) {
        // A cell that is queued but not built stays queued; its distance is tested with the new
        // coordinates when its turn comes.
        if (cell != nullptr && cell->hasCellState(LocalGeometryShape::BUILT)) {
            level.builtCells.erase(cell->builtEntry_);
            invalidate(level, cell);
        }
    };
    // One line of n cells (stride apart) moves by shift places toward its
    // start (shift > 0) or its end; the cells pushed out wrap around with
    // their coordinate moved a whole grid on.
    auto scrollLine = [&](size_t first, size_t stride, int shift, bool alongX) {
        // The line is copied first because the writes below would overwrite cells still to be
        // moved.
        for (int i = 0; i < n; ++i)
            scrollScratch_[size_t(i)] = level.cells[first + size_t(i) * stride];
        for (int i = 0; i < n; ++i) {
            // The second modulo makes negative shifts wrap. With n = 5 and shift 2, slot 3 takes
            // the cell from slot 0, whose coordinate goes from 0 to 5, which is slot 3 of a grid
            // that now starts at 2.
            const int source = ((i + shift) % n + n) % n;
            LocalGeometryShape* cell = scrollScratch_[size_t(source)];
            const bool leaving = shift > 0 ? source < shift : source >= n + shift;
            if (leaving && cell != nullptr) {
                leave(cell);
                (alongX ? cell->cellX_ : cell->cellZ_) += shift > 0 ? n : -n;
            }
            level.cells[first + size_t(i) * stride] = cell;
        }
    };
    // Rows first, then columns: a cell that leaves on both axes is invalidated in the first pass,
    // and leave finds nothing to do in the second.
    if (dx != 0)
        for (int z = 0; z < n; ++z)
            scrollLine(size_t(z) * n, 1, dx, true);
    if (dz != 0)
        for (int x = 0; x < n; ++x)
            scrollLine(size_t(x), size_t(n), dz, false);
}

// Marks the cells of a rectangle, given in grid coordinates, as out of date in every level. With
// releaseNow, built cells are hidden and released at once; otherwise they keep their old content
// until the queue rebuilds them.
void LocalGeometryTransformGroup::updateCellsInRect(int x, int z, int width, int height, bool releaseNow)
{
    for (DetailLevel& level : levels_) {
        const int n = level.gridSize;
        // A rectangle beyond the grid's last column or row touches no cell
        // (clamped to n - 1 it would refresh the edge cells instead).
        const int column0 = std::clamp(x - level.originX, 0, n);
        const int row0 = std::clamp(z - level.originZ, 0, n);
        // The end is exclusive. With origin 0 and n = 22, x = 20 and width 5 touch columns 20 and
        // 21; x = -3 and width 5 touch columns 0 and 1.
        const int column1 = std::clamp(x - level.originX + width, 0, n);
        const int row1 = std::clamp(z - level.originZ + height, 0, n);
        for (int row = row0; row < row1; ++row) {
            for (int column = column0; column < column1; ++column) {
                LocalGeometryShape* cell = level.cells[size_t(row) * n + column];
                if (cell == nullptr)
                    continue;
                if (releaseNow) {
                    if (cell->hasCellState(LocalGeometryShape::BUILT)) {
                        level.builtCells.erase(cell->builtEntry_);
                        invalidate(level, cell);
                    }
                    continue;
                }
                // An unbuilt cell gets no such mark, but is queued below like the others.
                if (cell->hasCellState(LocalGeometryShape::BUILT))
                    cell->cellState_ |= LocalGeometryShape::NEEDS_CLEARING;
                if (!cell->hasCellState(LocalGeometryShape::QUEUED)) {
                    cell->pendingEntry_ = level.pendingCells.insert(level.pendingCells.end(), cell);
                    cell->cellState_ |= LocalGeometryShape::QUEUED;
                }
            }
        }
    }
}

// owner_ is null when the group went first, and there is then no grid to leave.
LocalGeometryShape::~LocalGeometryShape()
{
    if (owner_ != nullptr)
        owner_->forgetCell(this);
}

// Called from the cell's destructor while its state and list entries can still be read.
void LocalGeometryTransformGroup::forgetCell(LocalGeometryShape* deleted)
{
    for (DetailLevel& level : levels_) {
        for (LocalGeometryShape*& cell : level.cells) {
            if (cell != deleted)
                continue;
            // cell refers to the slot itself, so both lists must be left before the slot is set to
            // null.
            removeFromPending(level, cell);
            if (cell->hasCellState(LocalGeometryShape::BUILT))
                level.builtCells.erase(cell->builtEntry_);
            cell = nullptr;
        }
    }
}
