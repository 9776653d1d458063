// Foliage layers: construction, plant placement per cell with its own
// seeded sequence, the billboard geometry, the growth sweep and the
// growth-state file.
#include "terrain/foliage/FoliageTransformGroup.h"

#include "terrain/BaseTerrain.h"
#include "terrain/DensityMap.h"
#include "terrain/foliage/FoliageCellGeometry.h"
#include "terrain/foliage/VertexBufferPool.h"

#include "base/io/XMLConfigFile.h"
#include "base/log/FrameClock.h"
#include "base/log/Log.h"
#include "base/math/FloatToIntUtil.h"
#include "base/math/BoundingSphere.h"
#include "base/math/LcgRandom.h"
#include "render/IIndexBuffer.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IndexBufferDesc.h"
#include "render/Material.h"
#include "render/VertexDeclarationDesc.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

// 16-bit indices reach 65536 vertices: 12 per spot.
constexpr int MAX_BLOCKS_PER_CELL = 73;

// Advances the one shared LcgRandom sequence, which is why placePlants saves, seeds and restores
// its state around these draws.
float draw()
{
    return FoliageTransformGroup::unitDraw(LcgRandom::next());
}

// Signed bytes, 127 = 1.0: the form the device hands the programs' NORMAL
// input, so the shared templates light the plant like the ground under it.
uint8_t packComponent(float c)
{
    // Scaling by 127 keeps both ends symmetric: -1.0 becomes -127, stored as byte 0x81, and 0.5
    // becomes 63.5, rounded to 64.
    return static_cast<uint8_t>(static_cast<int8_t>(std::lround(std::clamp(c, -1.0f, 1.0f) * 127.0f)));
}

// x and y are heightmap pixels, not world units, so callers divide by the units per pixel first. A
// zero-length normal is packed as zeros instead of being divided by its length.
void packNormal(const BaseTerrain& terrain, float x, float y, uint8_t out[4])
{
    float n[3];
    terrain.getNormalAt(x, y, n);
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
        for (float& c : n)
            c /= length;
    out[0] = packComponent(n[0]);
    out[1] = packComponent(n[1]);
    out[2] = packComponent(n[2]);
    out[3] = 0;
}

}  // namespace

float FoliageTransformGroup::unitDraw(int value)
{
    // Dividing by the largest value would let 1.0 through, and r3 = 1.0
    // picks an atlas tile one past the last.
    return static_cast<float>(value) / (LcgRandom::MAX + 1.0f);
}

void FoliageTransformGroup::atlasColumns(float r3, int atlasSize, float& u0, float& u1)
{
    const float A = 1.0f / static_cast<float>(atlasSize);
    u0 = 0.0f;
    u1 = A;
    for (int i = 1; i < atlasSize; ++i) {
        // Each tile border that lies strictly below r3 moves the range one tile on. With 4 tiles
        // and r3 = 0.6 the borders 0.25 and 0.5 are passed and 0.75 is not, which gives 0.5 to
        // 0.75; an r3 of exactly 0.25 stays in the first tile.
        if (i * A < r3) {
            u0 += A;
            u1 += A;
        }
    }
}

FoliageTransformGroup::FoliageTransformGroup(const std::string& name, TerrainTransformGroup* terrain,
                                             const FoliageLayerDesc& desc)
    : TerrainDetailTransformGroup(name, terrain, desc, false)
{
    addKindBits(EntityKind::FOLIAGE_TRANSFORM_GROUP);
    separateAvailabilityChannel_ = desc.separateAvailabilityChannel;
    // Refused below when out of range (0 stands for that); the product of a
    // scene's numbers may be far past the int range, or NaN.
    const double blocks = static_cast<double>(cellWorldSize_) * desc.numBlocksPerUnit;
    // Truncated to whole spots per cell side: a cell of 8 units at 2.1 blocks per unit gives 16.8,
    // so 16 per side and 256 spots in the cell.
    blocksPerCell_ = 0;
    FloatToIntUtil::truncInRange(blocks, 1, MAX_BLOCKS_PER_CELL, blocksPerCell_);
    atlasSize_ = std::max(1, desc.atlasSize);
    width_ = desc.width;
    height_ = desc.height;
    heightVariance_ = desc.heightVariance;
    horizontalPositionVariance_ = desc.horizontalPositionVariance;
    // A single state leaves nothing to grow into, so it counts as growth off. This also keeps
    // growthNumStates_ - 1, the divisor in buildCellGeometry, from being 0.
    growthNumStates_ = desc.growthNumStates == 1 ? 0 : std::max(0, desc.growthNumStates);
    growthStateTime_ = desc.growthStateTime;
    margin_ = 0;

    bool growthFits = true;
    if (growthNumStates_ > 0) {
        // Without a separate availability channel the stored value 0 means "no plant", so the
        // states are stored one higher and need one more value.
        const int states = growthNumStates_ + (separateAvailabilityChannel_ ? 0 : 1);
        growthBits_ = 0;
        // Counts the bits until 2^bits exceeds states. Four states without an availability channel
        // make 5, and 1, 2 and 4 do not exceed it while 8 does, so 3 bits are used.
        for (int k = 0; k < 31 && (1 << k) <= states; ++k)
            ++growthBits_;
        if (densityMap_ != nullptr && !(densityMap_->getBitsPerTexel() > growthBits_ &&
                                        numDensityMapChannels_ >= growthBits_)) {
            Log::getInstance() << "Error: foliage, not enough channels to store growth state\n";
            growthFits = false;
        }
    }
    // The state takes the topmost bits of the layer's channels: with offset 0, 4 channels and 3
    // growth bits it starts at bit 1. If the channels are too few the result falls below the
    // offset, which readPlantState checks for.
    growthFirstBit_ = densityMapChannelOffset_ + numDensityMapChannels_ - growthBits_;
    growthEnabled_ = true;
    growthTimer_ = growthStateTime_;
    growthCursor_ = 0;
    lastGrowthFrame_ = 0;
    // When growth cannot run, cellMayGrow_ stays empty, and updateGrowth and onRegionChanged take
    // that as the sign to leave growth alone. growthNumStates_ is kept even if the bits did not
    // fit.
    if (growthNumStates_ > 0 && growthFits && hasCells()) {
        cellMayGrow_.assign(size_t(cellsPerSide_) * cellsPerSide_, true);
        // A period of 0 makes the rate infinite: a complete sweep every
        // frame (the budget below stops at the cell count). An infinite
        // period never sweeps.
        if (isGrowthStateTime(growthStateTime_))
            growthRate_ = growthStateTime_ == 0.0f ? std::numeric_limits<float>::infinity()
                                                   : 2.0f * float(cellsPerSide_) * float(cellsPerSide_) /
                                                         growthStateTime_;
    }

    // The reference is taken ahead of the early returns below, because the destructor drops it
    // however far construction got.
    vertexBufferPool_ = desc.getVertexBufferPool();
    if (vertexBufferPool_ != nullptr)
        vertexBufferPool_->addRef();

    if (!hasCells())
        return;
    if (blocksPerCell_ < 1 || blocksPerCell_ > MAX_BLOCKS_PER_CELL) {
        Log::getInstance() << "Error: foliage " << getName() << ": numBlocksPerUnit " << desc.numBlocksPerUnit
                           << " gives " << static_cast<float>(blocks < 3.0e38 ? blocks : 3.0e38) << " plant spots per cell side, 1 to "
                           << MAX_BLOCKS_PER_CELL << " are possible\n";
        return;
    }
    const unsigned spots = unsigned(blocksPerCell_) * unsigned(blocksPerCell_);
    // The pool must know this layer's size before a cell asks for a buffer. 16 spots a side need
    // 256 * 288 = 73728 bytes.
    if (vertexBufferPool_ != nullptr)
        vertexBufferPool_->raiseBufferSize(spots * FoliageCellGeometry::BYTES_PER_SPOT);

    IRenderDevice* device = renderDevice();
    if (device == nullptr)
        return;
    VertexDeclarationDesc declaration;
    declaration.position.type = VET_FLOAT3;
    declaration.normal.type = VET_BYTE4N;
    declaration.texCoord[0].type = VET_FLOAT2;
    vertexDeclaration_ = device->createVertexDeclaration(declaration);
    std::vector<uint16_t> indices;
    indices.reserve(spots * 36);
    // Each quad is indexed twice, the second time with reversed winding, so it shows from both
    // sides under back-face culling. That makes 12 indices per quad and 36 per plant.
    static const uint16_t quad[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    for (unsigned block = 0; block < spots; ++block)
        for (unsigned q = 0; q < 3; ++q)
            for (uint16_t index : quad)
                indices.push_back(static_cast<uint16_t>(12 * block + 4 * q + index));
    IndexBufferDesc indexDesc;
    indexDesc.data = indices.data();
    indexDesc.size = static_cast<unsigned>(indices.size() * sizeof(uint16_t));
    indexDesc.usage = 1;
    indexBuffer_ = device->createIndexBuffer(indexDesc);
    indexCount_ = 0;
    // Comes after the index buffer and declaration are made, since createCellShape hands both
    // pointers to each cell geometry.
    addDetailLevel(viewDistance_, 0.0f);
    updateDistanceColors(0, 0, densityMap_->getSize(), densityMap_->getSize());
}

FoliageTransformGroup::~FoliageTransformGroup()
{
    // Drops only the group's own reference; each cell geometry holds another, so the pool lasts
    // until the last of them is gone.
    if (vertexBufferPool_ != nullptr)
        vertexBufferPool_->release();
}

// Makes an empty cell: the geometry learns its buffer size here but takes a buffer only when
// buildCellGeometry fills it. The byte count uses the same formula as the size given to the pool
// in the constructor.
LocalGeometryShape* FoliageTransformGroup::createCellShape(const std::string& name, int)
{
    const unsigned bytes = unsigned(blocksPerCell_) * unsigned(blocksPerCell_) * FoliageCellGeometry::BYTES_PER_SPOT;
    FoliageCellGeometry* geometry =
        new FoliageCellGeometry(name, vertexBufferPool_, bytes, indexBuffer_, vertexDeclaration_);
    LocalGeometryShape* shape = new LocalGeometryShape(name, geometry);
    shape->addFlags(Shape::RECEIVES_SHADOWS);
    if (material_ != nullptr) {
        material_->addRef();
        shape->addMaterial(material_);
    }
    shape->deleteRenderObject();
    return shape;
}

// The index count must go to 0 as well as the buffer going back: without a pool the buffer stays
// with the cell, and the count alone then keeps draw from showing old plants.
void FoliageTransformGroup::hideCell(LocalGeometryShape* cell)
{
    FoliageCellGeometry* geometry = static_cast<FoliageCellGeometry*>(cell->getGeometry());
    cell->addFlags(Shape::NOT_RENDERABLE);
    geometry->setIndexCount(0);
    geometry->releaseVertexBuffer();
}

void FoliageTransformGroup::clearCell(LocalGeometryShape* cell)
{
    hideCell(cell);
}

void FoliageTransformGroup::releaseCell(LocalGeometryShape* cell)
{
    static_cast<FoliageCellGeometry*>(cell->getGeometry())->releaseVertexBuffer();
}

// Returns whether the texel carries a plant of this layer, with its growth state in state. The
// tests run from the availability channel through the type index to the value itself. A plant in
// state 0 still returns true: growCell must see it to grow it, while placePlants leaves it out.
bool FoliageTransformGroup::readPlantState(int column, int row, int& state) const
{
    state = 0;
    if (densityMap_ == nullptr)
        return false;
    if (separateAvailabilityChannel_ && densityMap_->getChannelValue(column, row, densityMapChannelOffset_, 1) == 0)
        return false;
    if (densityMapTypeIndex_ != -1) {
        // Position of the texel's first bit in the whole map. In a map 1024 wide with 8 bits per
        // texel, column 3 of row 2 starts at bit (2048 + 3) * 8 = 16408.
        const uint32_t start = static_cast<uint32_t>(row * densityMap_->getSize() + column) *
                               static_cast<uint32_t>(densityMap_->getBitsPerTexel());
        if (!densityMap_->typeIndexEquals(start, densityMapTypeIndex_))
            return false;
    }
    const int value = static_cast<int>(
        densityMap_->getChannelValue(column, row, densityMapChannelOffset_, numDensityMapChannels_));
    if (growthNumStates_ > 0) {
        // The state is read from the bits the sweep writes it to: read over
        // all the layer's channels it would count the availability bit in.
        const int stored = growthBits_ > 0 && growthFirstBit_ >= densityMapChannelOffset_
                               ? static_cast<int>(densityMap_->getChannelValue(column, row, growthFirstBit_, growthBits_))
                               : value;
        // With its own availability channel the presence of the plant is already settled above, so
        // a stored 0 is a real state 0.
        if (separateAvailabilityChannel_) {
            state = stored;
            return true;
        }
        if (stored == 0)
            return false;
        // Undoes the shift by one that growCell applies when writing: with 4 states the stored
        // values 1 to 4 stand for states 0 to 3.
        state = stored - 1;
        return true;
    }
    // Without growth any nonzero value is a plant, and its state stays 0.
    return value != 0;
}

// Walks the cell's spots row by row and returns those whose texel carries a visible plant, in
// coordinates measured from the map's corner. It touches no cell or buffer.
std::vector<FoliageTransformGroup::Plant> FoliageTransformGroup::placePlants(int gx, int gz) const
{
    std::vector<Plant> plants;
    if (densityMap_ == nullptr || blocksPerCell_ < 1)
        return plants;
    // Every cell draws from its own seed, so it always grows the same
    // plants; the caller's sequence continues as if nothing had drawn.
    const unsigned int saved = LcgRandom::getState();
    // The column fills the high half of the seed and the row the low half, so cell (3, 5) is
    // seeded with 3 * 65536 + 5 = 196613.
    LcgRandom::seed((unsigned(gx % 65535) << 16) | unsigned(gz % 65535));
    const int n = blocksPerCell_;
    const float t = texelsPerCellFloat_;
    const float c = cellWorldSize_;
    const int last = densityMap_->getSize() - 1;
    float rowPosition = gz * t;
    // n spots are spread evenly over the cell's t texels. With t = 8 and n = 16 the step is half a
    // texel, so two neighbouring spots read the same one.
    for (int bz = n * gz; bz < n * gz + n; ++bz, rowPosition += t / n) {
        float columnPosition = gx * t;
        for (int bx = n * gx; bx < n * gx + n; ++bx, columnPosition += t / n) {
            // All four numbers are drawn before the spot is tested. Drawing only for occupied
            // spots would shift the sequence, and one edited texel would move and reshape the
            // plants after it in the cell.
            const float r0 = draw(), r1 = draw(), r2 = draw(), r3 = draw();
            // The position is a running float sum, so rounding could carry it past the last texel
            // at the map's edge; the clamp keeps the read inside.
            const int column = std::clamp(static_cast<int>(columnPosition), 0, last);
            const int row = std::clamp(static_cast<int>(rowPosition), 0, last);
            int state = 0;
            if (!readPlantState(column, row, state))
                continue;
            if (growthNumStates_ > 0 && state == 0)
                continue;
            // The variance is the full width of the scatter, half to each side. With c = 8, n = 16
            // and bx = 5 the spot lies at 2.5; a variance of 0.4 and r0 = 0.75 move it to 2.6. The
            // texel was chosen from the unscattered spot, so a plant can stand over a neighbouring
            // one.
            plants.push_back(Plant{bx * c / n + (r0 - 0.5f) * horizontalPositionVariance_,
                                   bz * c / n + (r1 - 0.5f) * horizontalPositionVariance_, r2, r3, state});
        }
    }
    LcgRandom::setState(saved);
    return plants;
}

void FoliageTransformGroup::buildCell(LocalGeometryShape* cell)
{
    // Cell coordinates are centred on the terrain and grid indices start at 0: with 32 cells a
    // side, cellX_ -16 is column 0 and 15 is column 31. Cells outside that range are hidden.
    const int gx = cell->cellX_ + cellsPerSide_ / 2;
    const int gz = cell->cellZ_ + cellsPerSide_ / 2;
    if (terrainData() == nullptr || gx < 0 || gx >= cellsPerSide_ || gz < 0 || gz >= cellsPerSide_) {
        hideCell(cell);
        return;
    }
    const std::vector<Plant> plants = placePlants(gx, gz);
    if (plants.empty()) {
        hideCell(cell);
        return;
    }
    buildCellGeometry(cell, plants);
    // The count is still 0 when a previously hidden cell got no buffer, or when the buffer is too
    // small for even one plant.
    if (static_cast<FoliageCellGeometry*>(cell->getGeometry())->getIndexCount() == 0) {
        hideCell(cell);
        return;
    }
    cell->removeFlags(Shape::NOT_RENDERABLE);
    cell->invalidateBoundingVolumes();
    ++cellsBuiltThisFrame_;
}

void FoliageTransformGroup::buildCellGeometry(LocalGeometryShape* cell, const std::vector<Plant>& plants)
{
    FoliageCellGeometry* geometry = static_cast<FoliageCellGeometry*>(cell->getGeometry());
    const BaseTerrain& terrain = *terrainData();
    geometry->acquireVertexBuffer(renderDevice());
    IVertexBuffer* buffer = geometry->getVertexBuffer();
    if (buffer == nullptr)
        return;
    const unsigned bufferBytes = buffer->getSize();
    // Taken from the buffer actually received, since a pooled one need not have this cell's size.
    // Plants beyond the capacity are dropped.
    const size_t capacity = bufferBytes / FoliageCellGeometry::BYTES_PER_SPOT;
    // Cleared over the whole buffer because the upload below sends all of it; bytes behind the
    // last plant are then zeros and not the previous cell's vertices.
    scratch_.assign(bufferBytes, 0);

    const float u = terrain.getUnitsPerPixel();
    // Half the terrain's width in world units. Plant positions count from the corner, and
    // subtracting this gives the centred positions the vertices use.
    const float hw = u * terrain.getHalfSize();
    const float A = 1.0f / static_cast<float>(atlasSize_);
    const float G = static_cast<float>(growthNumStates_ - 1);
    const float c = cellWorldSize_;
    uint8_t* out = scratch_.data();
    auto put = [&out](float x, float y, float z, const uint8_t normal[4], float tu, float tv) {
        const float position[3] = {x, y, z};
        const float uv[2] = {tu, tv};
        std::memcpy(out, position, 12);
        std::memcpy(out + 12, normal, 4);
        std::memcpy(out + 16, uv, 8);
        out += FoliageCellGeometry::VERTEX_BYTES;
    };
    double groundSum = 0.0;
    size_t placed = 0;
    for (const Plant& plant : plants) {
        if (placed == capacity)
            break;
        // Sampled once at the plant's centre and used for all its quads, so the foot of a plant is
        // level even on a slope.
        const float ground = terrain.getHeightAt(plant.x / u, plant.z / u) + terrainOffset_;
        groundSum += ground;
        // As with the position, the variance is the full range: height 1.0, variance 0.4 and r2 =
        // 0.75 give 1.1.
        float h = height_ + (plant.r2 - 0.5f) * heightVariance_;
        float u0, u1;
        atlasColumns(plant.r3, atlasSize_, u0, u1);
        if (growthNumStates_ > 0) {
            // The state picks the column inside the tile.
            const float S = static_cast<float>(plant.state);
            // Height grows in equal steps up to the last state: with 4 states, state 1 has a third
            // of the height and state 3 all of it.
            h = h * S / G;
            const float tile = u0;
            // Each tile is split into G columns, one for each state from 1 up. With 2 tiles and 4
            // states, state 3 of the second tile spans 0.833 to 1.0. State 0 would reach left of
            // the tile, which is why placePlants leaves such plants out.
            u0 = tile + (S - 1.0f) * A / G;
            u1 = tile + S * A / G;
        }
        // The same r3 that picked the atlas tile also turns the plant, so the tile and the angle
        // are tied together.
        const float a0 = 2.0f * 3.1415927f * plant.r3;
        const float w = width_ * 0.5f;
        const float bx = plant.x - hw, bz = plant.z - hw;
        for (int q = 0; q < 3; ++q) {
            // The quads stand 60 degrees apart (pi / 3). Each runs through the centre to both
            // sides, so three of them cover the full circle evenly.
            const float aq = a0 + q * 1.0471975f;
            const float dx = std::cos(aq) * w, dz = std::sin(aq) * w;
            uint8_t left[4], right[4];
            // Normals come from the ground under each end of the quad, and the top vertices reuse
            // those of the bottom ones.
            packNormal(terrain, (plant.x - dx) / u, (plant.z - dz) / u, left);
            packNormal(terrain, (plant.x + dx) / u, (plant.z + dz) / u, right);
            // The order around the quad, bottom left, bottom right, top right, top left, is what
            // the shared index pattern 0 1 2, 0 2 3 expects.
            put(bx - dx, ground, bz - dz, left, u0, 0.0f);
            put(bx + dx, ground, bz + dz, right, u1, 0.0f);
            put(bx + dx, ground + h, bz + dz, right, u1, 1.0f);
            put(bx - dx, ground + h, bz - dz, left, u0, 1.0f);
        }
        ++placed;
    }
    // The sphere sits at the cell's centre at the plants' mean ground height. Its radius is half
    // the cell's diagonal plus a fifth, about 6.79 for a cell of 8 units.
    const float meanGround = placed > 0 ? static_cast<float>(groundSum / double(placed)) : 0.0f;
    geometry->setBounds(BoundingSphere(Vector3((cell->cellX_ + 0.5f) * c, meanGround, (cell->cellZ_ + 0.5f) * c),
                                       c * 1.4142135f * 0.5f * 1.2f));
    buffer->setData(0, bufferBytes, scratch_.data(), true);
    // Plants are packed from the start of the buffer without gaps, so the first 36 indices per
    // placed plant reach exactly the vertices written.
    geometry->setIndexCount(static_cast<int>(36 * placed));
}

void FoliageTransformGroup::onAction(Entity* sender, int eventId, void* arg1, void* arg2)
{
    if (eventId == ScenegraphNode::renderEventId && arg2 != nullptr) {
        const PassCamera* camera = static_cast<const PassCamera*>(arg2);
        const SceneRendererSettings* settings = camera->getSettings();
        // Shadow passes do not advance growth; only a camera pass with settings supplies the frame
        // number and time.
        if (!camera->shadowGeneration_ && settings != nullptr) {
            const float dt =
                settings->frameTimeMs_ != nullptr ? *settings->frameTimeMs_ : FrameClock::getInstance().getFrameTime();
            // Runs ahead of the base class's handling of the event, so that cells the sweep marks
            // can be rebuilt in the same frame.
            updateGrowth(settings->frameCounter_, dt);
        }
    }
    TerrainDetailTransformGroup::onAction(sender, eventId, arg1, arg2);
}

bool FoliageTransformGroup::getCellMayGrow(int cell) const
{
    return cell >= 0 && size_t(cell) < cellMayGrow_.size() && cellMayGrow_[size_t(cell)];
}

bool FoliageTransformGroup::isGrowthStateTime(float time) const
{
    // The comparison is false for NaN too, so NaN is refused along with negative times; infinity
    // passes.
    if (time >= 0.0f)
        return true;
    Log::getInstance() << "Error: foliage " << getName() << ": growthStateTime " << time
                       << " must be 0 or more; the plants do not grow by it\n";
    return false;
}

void FoliageTransformGroup::setGrowthStateTime(float time)
{
    // A refused time leaves the old period in place. A timer already running is not touched; it
    // takes the new period when the next sweep starts.
    if (isGrowthStateTime(time))
        growthStateTime_ = time;
}

void FoliageTransformGroup::updateGrowth(uint32_t frame, float dtMs)
{
    // Several cameras may render in one frame; the frame number lets only the first of them count
    // the time.
    if (frame == lastGrowthFrame_)
        return;
    lastGrowthFrame_ = frame;
    if (growthNumStates_ <= 0 || !growthEnabled_ || growthRate_ <= 0.0f || cellMayGrow_.empty())
        return;
    // The timer also runs down during a sweep, so the period is measured from the start of one
    // sweep to the start of the next.
    growthTimer_ -= dtMs;
    // Waiting applies only at cursor 0; a sweep under way goes on whatever the timer says.
    if (growthTimer_ > 0.0f && growthCursor_ == 0)
        return;
    if (growthCursor_ == 0)
        growthTimer_ = growthStateTime_;
    const unsigned cellCount = unsigned(cellsPerSide_) * unsigned(cellsPerSide_);
    // Written so that an infinite rate (and NaN from 0 x infinity) is a whole
    // sweep, never a float-to-int conversion out of range.
    const float wanted = dtMs * growthRate_;
    // At least one cell is handled per frame, however slow the rate. With 0.034 cells per ms, a 16
    // ms frame wants 0.55 and gets 1, and a 100 ms frame wants 3.4 and gets 3.
    const int budget =
        wanted < float(cellCount) ? std::max(1, FloatToIntUtil::truncSaturated(wanted)) : int(cellCount);
    for (int step = 0; step < budget; ++step) {
        const unsigned k = growthCursor_;
        const int gz = static_cast<int>(k) / cellsPerSide_;
        const int gx = static_cast<int>(k) % cellsPerSide_;
        if (!cellMayGrow_[k]) {
            // A held-back cell misses just this one visit; the mark is cleared here, so the next
            // sweep grows it.
            cellMayGrow_[k] = true;
        } else if (growCell(gx, gz)) {
            // Rebuilt as a density edit is: the scan that follows in this
            // frame builds a cell in view at once. Left to the prefetch
            // queue, it would wait behind every cell of the grid's outer
            // ring, one each 200 ms with the camera at rest, and plants that
            // grew out of state 0 stayed unseen for seconds.
            updateCellsInRect(gx - cellsPerSide_ / 2, gz - cellsPerSide_ / 2, 1, 1, true);
        }
        if (++growthCursor_ >= cellCount) {
            growthCursor_ = 0;
            // Leaves the rest of the budget unused, so a long frame cannot start a second sweep
            // before the timer allows it.
            break;
        }
    }
}

// Raises each plant in the cell by one state and returns whether a texel changed, which tells
// updateGrowth to rebuild the cell. It needs a density map; updateGrowth gets here only when
// cellMayGrow_ was filled, which required a usable grid.
bool FoliageTransformGroup::growCell(int gx, int gz)
{
    const float t = texelsPerCellFloat_;
    const int mapSize = densityMap_->getSize();
    const int column0 = static_cast<int>(gx * t);
    const int row0 = static_cast<int>(gz * t);
    // Rounded up so that a partly covered texel is included, and cut at the map's edge. With 2.5
    // texels per cell, cell 1 visits columns 2 to 4.
    const int column1 = std::min(static_cast<int>(std::ceil(gx * t + t)), mapSize);
    const int row1 = std::min(static_cast<int>(std::ceil(gz * t + t)), mapSize);
    bool changed = false;
    for (int row = row0; row < row1; ++row) {
        for (int column = column0; column < column1; ++column) {
            int state = 0;
            // Plants in the last state are left alone, so the stored value does not climb past the
            // states the bits were sized for.
            if (!readPlantState(column, row, state) || state >= growthNumStates_ - 1)
                continue;
            // One up for the growth, and one more where 0 is reserved for "no plant": with 4
            // states a stored 1, state 0, becomes 2, state 1.
            int stored = state + 1 + (separateAvailabilityChannel_ ? 0 : 1);
            densityMap_->setChannelValue(column, row, growthFirstBit_, growthBits_, static_cast<uint32_t>(stored));
            changed = true;
        }
    }
    return changed;
}

// Besides rebuilding the edited cells, it holds back those the sweep would reach soon, so that a
// fresh edit does not grow almost at once.
void FoliageTransformGroup::onRegionChanged(int cx, int cz, int width, int height)
{
    if (growthNumStates_ > 0 && growthRate_ > 0.0f && !cellMayGrow_.empty()) {
        const int half = cellsPerSide_ / 2;
        const int x0 = std::clamp(cx + half, 0, cellsPerSide_), x1 = std::clamp(cx + half + width, 0, cellsPerSide_);
        const int z0 = std::clamp(cz + half, 0, cellsPerSide_), z1 = std::clamp(cz + half + height, 0, cellsPerSide_);
        const bool sweeping = growthCursor_ != 0;
        for (int gz = z0; gz < z1; ++gz) {
            for (int gx = x0; gx < x1; ++gx) {
                const unsigned k = unsigned(gz) * unsigned(cellsPerSide_) + unsigned(gx);
                // Estimated milliseconds until the sweep reaches the cell. With 32 cells a side, a
                // 60000 ms period and 10000 ms left on the timer, cell 100 is due in about 12930
                // ms. That is under 0.3 * 60000 = 18000, so it is held back; cell 1023, due in
                // about 39970 ms, is not.
                float until;
                if (!sweeping)
                    until = growthTimer_ + float(k) / growthRate_;
                else if (k >= growthCursor_)
                    until = float(k - growthCursor_) / growthRate_;
                else
                    until = growthTimer_;
                if (until < 0.3f * growthStateTime_)
                    cellMayGrow_[k] = false;
            }
        }
    }
    updateCellsInRect(cx, cz, width, height, true);
}

bool FoliageTransformGroup::saveGrowthStateToFile(const char* fileName) const
{
    // A layer without growth has nothing to store: it reports success and creates no file.
    if (growthNumStates_ == 0)
        return true;
    if (fileName == nullptr)
        return false;
    std::ofstream file(fileName);
    if (!file)
        return false;
    // Only the sweep's position and timer are written. The plants' states live in the density map,
    // and the held-back marks are not kept.
    file << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
         << "\n"
         << "<foliageGrowthState>\n"
         << "  <growthIndex value=\"" << growthCursor_ << "\"/>\n"
         << "  <growthTime value=\"" << growthTimer_ << "\"/>\n"
         << "</foliageGrowthState>\n";
    return static_cast<bool>(file);
}

bool FoliageTransformGroup::loadGrowthStateFromFile(const char* fileName)
{
    if (growthNumStates_ == 0)
        return true;
    if (fileName == nullptr)
        return false;
    XMLConfigFile file(fileName, "xmlFile", false);
    const char* indexText = file.getValue("foliageGrowthState.growthIndex#value");
    const char* timeText = file.getValue("foliageGrowthState.growthTime#value");
    if (!file.isLoaded() || indexText == nullptr || timeText == nullptr)
        return false;
    const int index = file.getInt("foliageGrowthState.growthIndex#value", -1);
    const float time = file.getFloat("foliageGrowthState.growthTime#value", 0.0f);
    // The file carries no bound: an index outside this layer's cells would
    // point the sweep past its table.
    if (index < 0 || size_t(index) >= cellMayGrow_.size()) {
        Log::getInstance() << "Error: foliage " << getName() << ": growth state " << fileName
                           << " refused, growth index " << index << " outside the layer's "
                           << static_cast<int>(cellMayGrow_.size()) << " cells\n";
        return false;
    }
    // An infinite timer would never run down and the next sweep would never start.
    if (!std::isfinite(time)) {
        Log::getInstance() << "Error: foliage " << getName() << ": growth state " << fileName
                           << " refused, growth time " << timeText << " is not a number\n";
        return false;
    }
    // Assigned only after both values passed, so a refused file leaves the running sweep as it
    // was. A cursor other than 0 resumes in mid-sweep without waiting for the timer.
    growthCursor_ = static_cast<unsigned>(index);
    growthTimer_ = time;
    return true;
}
