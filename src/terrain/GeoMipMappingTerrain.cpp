// Building the patch grid, weight normalisation, region lookups and the
// shared triangle strips with their edge stitching.
#include "terrain/GeoMipMappingTerrain.h"

#include "terrain/GeoMipMappingTerrainPatch.h"

#include "base/io/Image.h"
#include "base/log/Log.h"
#include "render/IIndexBuffer.h"
#include "render/IRenderDevice.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialManager.h"
#include "render/VertexDeclarationDesc.h"

#include <algorithm>

namespace {

// Limits a patch coordinate to 0..count - 1. The count is made signed before the subtraction. A
// count of 0 would turn a value of 0 or more into -1, so callers rule out an empty grid first.
int clampPatch(int value, unsigned count)
{
    if (value < 0)
        return 0;
    const int last = static_cast<int>(count) - 1;
    return value > last ? last : value;
}

}  // namespace

GeoMipMappingTerrain::GeoMipMappingTerrain() = default;

GeoMipMappingTerrain::~GeoMipMappingTerrain()
{
    deletePatches();
    // An entry holds a raw pointer, so clearing the map alone would leave the buffers allocated.
    for (auto& entry : indexBuffers_)
        delete entry.second.buffer;
    indexBuffers_.clear();
}

bool& GeoMipMappingTerrain::perVertexLightingSetting()
{
    static bool perVertex = false;
    return perVertex;
}

void GeoMipMappingTerrain::deletePatches()
{
    for (GeoMipMappingTerrainPatch* patch : patches_) {
        if (patch == nullptr)
            continue;
        // Shapes may still hold the patch: they drop their references later.
        if (patch->getRefCount() > 0)
            patch->release();
        else
            Entity::destroy(patch);
    }
    patches_.clear();
    delete declaration_;
    declaration_ = nullptr;
}

// Multiplies each texel's weights by 255 / sum. One index runs through all the layers, so every
// weight map must hold at least width × height bytes. The cast drops the fraction, so a total can
// end slightly below 255: weights 200 and 200 give the factor 0.6375 and become 127 and 127.
void GeoMipMappingTerrain::normalizeWeightMaps(int width, int height)
{
    std::vector<TerrainLayer>& layers = getLayers();
    const size_t texels = static_cast<size_t>(width) * height;
    for (size_t t = 0; t < texels; ++t) {
        unsigned sum = 0;
        for (const TerrainLayer& layer : layers)
            sum += layer.weightMap_->data[t];
        if (sum != 0) {
            const float factor = 1.0f / (static_cast<float>(sum) / 255.0f);
            for (TerrainLayer& layer : layers)
                layer.weightMap_->data[t] = static_cast<uint8_t>(layer.weightMap_->data[t] * factor);
        } else if (!layers.empty()) {
            layers[0].weightMap_->data[t] = 255;
        }
    }
}

bool GeoMipMappingTerrain::createPatches(int patchSize, unsigned lodTextureSize, bool dynamicLodTexture,
                                         float globalLayerWeight, float maxLODDistance)
{
    const unsigned n = getSize();
    // q counts the grid steps along a patch side. At the limit of 128 a patch has 129 × 129 =
    // 16641 vertices, while 256 would give 66049, more than 16 bits can name. In the test below, q
    // < 2 comes first so that a negative q never reaches the unsigned cast, and n < 3 catches n =
    // 0, where n - 1 wraps to a huge value.
    const int q = patchSize - 1;
    // The strips name vertices by 16-bit index and step by powers of two.
    if (q < 2 || (q & (q - 1)) != 0 || q > 128 || static_cast<unsigned>(q) > n - 1 || n < 3) {
        Log::getInstance() << "Error: terrain patch size " << patchSize
                           << " must be 2^k + 1 (3 to 129) and fit the heightmap\n";
        return false;
    }
    if (getLayers().empty()) {
        Log::getInstance() << "Error: terrain without a detail layer has no patches\n";
        return false;
    }
    const Image* firstMap = getLayers()[0].weightMap_;
    // Has to precede the patches, because each create() picks its layers from these weights.
    normalizeWeightMaps(firstMap->width, firstMap->height);

    setGlobalLayerWeight(globalLayerWeight);
    setColorMapSize(lodTextureSize);
    setDynamicColorMap(dynamicLodTexture);
    // buildVertices subtracts this from column and row, which centres the grid: with n = 513 the
    // columns run from -256 to 256 before scaling.
    setHalfSize(static_cast<float>(n - 1) * 0.5f);
    createColorTexture();

    // This deletes the old vertex declaration too, so the new one must be made after it.
    deletePatches();
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    if (device != nullptr) {
        // 12 bytes of position, 4 of packed normal carried as blend indices and 4 of texture
        // coordinates add up to the 20-byte vertex that buildVertices writes.
        VertexDeclarationDesc desc;
        desc.numStreams = 1;
        desc.position.type = VET_FLOAT3;
        desc.blendIndices.type = VET_UBYTE4;
        desc.texCoord[0].type = VET_SHORT2;
        declaration_ = device->createVertexDeclaration(desc);
    }

    // create() reads the patch size and the grid size back from the terrain, so both are set
    // before the first patch is made.
    patchSize_ = patchSize;
    patchesPerSide_ = (n - 1) / static_cast<unsigned>(q);
    // For q = 32 the loop counts 32, 16, 8 and 4, giving 4. Levels run from 0 to this count
    // inclusive; level 4 steps 16 vertices and so still has the two cells per side that the
    // strip's paired rows need.
    levelCount_ = 0;
    for (int side = q; side > 2; side >>= 1)
        ++levelCount_;
    maxLODDistance_ = maxLODDistance;
    perVertexLighting_ = perVertexLightingSetting();

    patches_.assign(static_cast<size_t>(patchesPerSide_) * patchesPerSide_, nullptr);
    for (unsigned py = 0; py < patchesPerSide_; ++py) {
        for (unsigned px = 0; px < patchesPerSide_; ++px) {
            auto* patch = new GeoMipMappingTerrainPatch(this, static_cast<int>(px), static_cast<int>(py));
            patch->addRef();  // the terrain's own reference
            patches_[py * patchesPerSide_ + px] = patch;
            patch->create();
        }
    }
    // Linking needs a second pass because the patch below or to the right does not exist yet while
    // the first one runs. Each pair is joined once, from its lower-numbered side, and the outer
    // rim gets no link.
    for (unsigned py = 0; py < patchesPerSide_; ++py) {
        for (unsigned px = 0; px < patchesPerSide_; ++px) {
            GeoMipMappingTerrainPatch* patch = getPatch(px, py);
            if (py + 1 < patchesPerSide_) {
                GeoMipMappingTerrainPatch* below = getPatch(px, py + 1);
                patch->neighbourRowPlus_ = below;
                below->neighbourRowMinus_ = patch;
            }
            if (px + 1 < patchesPerSide_) {
                GeoMipMappingTerrainPatch* right = getPatch(px + 1, py);
                patch->neighbourColumnPlus_ = right;
                right->neighbourColumnMinus_ = patch;
            }
        }
    }
    return true;
}

void GeoMipMappingTerrain::getPatchRange(int x0, int y0, int x1, int y1, int& px0, int& py0, int& px1,
                                         int& py1) const
{
    const int q = patchSize_ - 1;
    if (q <= 0) {
        px0 = py0 = px1 = py1 = 0;
        return;
    }
    // Border vertices belong to two patches, hence the step back by one: with q = 32, x0 = 32
    // gives patch 0 and x1 = 32 gives patch 1, so both are covered. For x0 = 0 the division
    // truncates -1 / 32 to 0.
    px0 = clampPatch((x0 - 1) / q, patchesPerSide_);
    py0 = clampPatch((y0 - 1) / q, patchesPerSide_);
    px1 = clampPatch(x1 / q, patchesPerSide_);
    py1 = clampPatch(y1 / q, patchesPerSide_);
}

// The frame number is compared in prepare() with the renderer's frame counter, so the hold lapses
// by itself and needs no call to undo it.
void GeoMipMappingTerrain::keepFullDetail(int x0, int y0, int x1, int y1, uint32_t frame)
{
    if (patches_.empty())
        return;
    int px0, py0, px1, py1;
    getPatchRange(x0, y0, x1, y1, px0, py0, px1, py1);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            getPatch(unsigned(px), unsigned(py))->keepFullDetailIn(frame);
}

void GeoMipMappingTerrain::limitLevelSteps()
{
    if (!levelsChosen_)
        return;
    levelsChosen_ = false;
    // The drawn level of a patch is the least over all patches of their
    // chosen level plus their grid steps (|dx| + |dy|) away: two sweeps, one
    // from each corner, find it for every patch in linear time.
    const unsigned n = patchesPerSide_;
    // Starts from the chosen level, so a limit from an earlier run does not linger, and reads only
    // neighbours this sweep has already set. Chosen levels 0 4 4 4 along a row become 0 1 2 3.
    for (unsigned py = 0; py < n; ++py) {
        for (unsigned px = 0; px < n; ++px) {
            GeoMipMappingTerrainPatch* patch = getPatch(px, py);
            int level = patch->getChosenLevel();
            if (px > 0)
                level = std::min(level, getPatch(px - 1, py)->getLevel() + 1);
            if (py > 0)
                level = std::min(level, getPatch(px, py - 1)->getLevel() + 1);
            patch->setDrawnLevel(level);
        }
    }
    // Starts from the first sweep's result and carries limits the other way: 4 4 4 0 along a row
    // becomes 3 2 1 0.
    for (unsigned py = n; py-- > 0;) {
        for (unsigned px = n; px-- > 0;) {
            GeoMipMappingTerrainPatch* patch = getPatch(px, py);
            int level = patch->getLevel();
            if (px + 1 < n)
                level = std::min(level, getPatch(px + 1, py)->getLevel() + 1);
            if (py + 1 < n)
                level = std::min(level, getPatch(px, py + 1)->getLevel() + 1);
            patch->setDrawnLevel(level);
        }
    }
}

// Rebuilds whole patches, bounding spheres included. The upper bound handed on is one past the
// last texel, so with q = 32 a change of x = 0, width = 32 rebuilds patches 0 and 1.
void GeoMipMappingTerrain::updateHeightRegion(int x, int y, int width, int height)
{
    if (patches_.empty())
        return;
    int px0, py0, px1, py1;
    getPatchRange(x, y, x + width, y + height, px0, py0, px1, py1);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            getPatch(px, py)->buildVertices();
}

// The rectangle is in heightmap texels, since getPatchRange divides by patchSize - 1, whatever
// resolution the weight maps have.
void GeoMipMappingTerrain::updateWeightRegion(int, int x, int y, int width, int height)
{
    if (patches_.empty())
        return;
    int px0, py0, px1, py1;
    getPatchRange(x, y, x + width, y + height, px0, py0, px1, py1);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            getPatch(px, py)->updateDetailLayerWeights();
}

// True only if every patch touched can show the layer; a patch with a free slot counts as able to,
// see usesDetailLayer.
bool GeoMipMappingTerrain::regionUsesLayer(int layer, int x, int y, int width, int height)
{
    if (patches_.empty())
        return true;
    int px0, py0, px1, py1;
    getPatchRange(x, y, x + width, y + height, px0, py0, px1, py1);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            if (!getPatch(px, py)->usesDetailLayer(layer))
                return false;
    return true;
}

// Takes a heightmap position and returns the owning patch's tile in weight-map texels, or zeros
// before the patches are built. A 512-texel map over 16 patches gives tiles of 32, so patch 3
// starts at 96.
void GeoMipMappingTerrain::getPatchWeightMapRect(int x, int y, int& originX, int& originY, int& width, int& height)
{
    originX = originY = width = height = 0;
    const int q = patchSize_ - 1;
    if (q <= 0 || patchesPerSide_ == 0 || getLayers().empty())
        return;
    const int px = clampPatch(x / q, patchesPerSide_);
    const int py = clampPatch(y / q, patchesPerSide_);
    const Image* map = getLayers()[0].weightMap_;
    width = map->width / static_cast<int>(patchesPerSide_);
    height = map->height / static_cast<int>(patchesPerSide_);
    originX = width * px;
    originY = height * py;
}

// The pointer stays valid when other strips are inserted, as std::map does not move its elements.
GeoMipMappingTerrain::IndexBufferEntry* GeoMipMappingTerrain::findIndexBuffer(uint32_t key)
{
    auto it = indexBuffers_.find(key);
    return it != indexBuffers_.end() ? &it->second : nullptr;
}

void GeoMipMappingTerrain::insertIndexBuffer(uint32_t key, const IndexBufferEntry& entry)
{
    // Replacing an entry would drop its buffer without deleting it, so insert only after
    // findIndexBuffer has found nothing.
    indexBuffers_[key] = entry;
}

std::vector<uint16_t> GeoMipMappingTerrain::buildPatchIndices(int level, uint32_t edgeFlags, int side)
{
    // d is this level's vertex step, t the step of a neighbour one level coarser, h the last grid
    // line before the far edge and m the number of cells per side.
    const int d = 1 << level;
    const int t = 2 * d;
    const int last = side - 1;
    const int h = side - d - 1;
    const int m = last / d;
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<size_t>((m * (2 * m + 3) + 2) * 3));

    // A vertex on a stitched edge between the coarser neighbour's vertices
    // moves back to the one before it; corners are multiples of t.
    auto write = [&](int row, int column) {
        // With d = 2 and t = 4, column 6 on a stitched top row becomes 4. The triangle between the
        // two collapses, and the edge runs straight from 4 to 8 as the neighbour draws it.
        if (((edgeFlags & EDGE_TOP) && row == 0) || ((edgeFlags & EDGE_BOTTOM) && row == last))
            column -= column % t;
        if (((edgeFlags & EDGE_LEFT) && column == 0) || ((edgeFlags & EDGE_RIGHT) && column == last))
            row -= row % t;
        indices.push_back(static_cast<uint16_t>(row * side + column));
    };

    // Each pass lays two rows of cells as one continuous strip, out along row f and back along row
    // f + d.
    for (int f = 0; f < last; f += 2 * d) {
        for (int v = 0; v < last; v += d) {
            if (v == 0)
                write(f, 0);
            write(f + d, v);
            write(f, v + d);
            if (v == h) {
                write(f + d, last);
                // The repeats make empty triangles for the turn and keep each row's index count
                // even. With m = 4 this row writes 12 indices and a return row before another pass
                // writes 10, so the alternating winding of a strip stays the same throughout.
                if (f < h) {
                    write(f + d, last);
                    write(f + d, last);
                }
            }
        }
        const int s = f + d;
        if (s + d > last)
            break;
        // The strip already stands at (s, last), so the way back opens with the vertex one row
        // further on.
        for (int v = last; v > 0; v -= d) {
            const int w = v - d;
            write(s + d, v);
            write(s, w);
            if (v == d) {
                write(s + d, 0);
                // Together with the next pass's first write this names the corner three times,
                // matching the turn at the other end.
                if (s < h)
                    write(s + d, 0);
            }
        }
    }
    return indices;
}
