// A terrain patch: its vertices, level of detail, strip choice and drawing,
// and its four detail layers with their weights texture.
#include "terrain/GeoMipMappingTerrainPatch.h"

#include "base/math/FloatToIntUtil.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/RenderContext.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/io/Image.h"
#include "base/io/ImageUtil.h"
#include "base/io/ResourceManager.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"
#include "base/util/EventIdUtil.h"
#include "render/IIndexBuffer.h"
#include "render/IRenderDevice.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/IndexBufferDesc.h"
#include "render/MaterialManager.h"
#include "render/TextureDesc.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// buildVertices advances by this value whatever the declaration says, while create() sizes the
// buffer by the declaration's stride, so the two have to agree.
constexpr int kVertexStride = 20;

// Counts weights textures over the process, so every one gets a new name.
unsigned weightsTextureCounter = 0;

// Maps -1 to 0, 0 to 127 and 1 to 255. The clamp keeps a component slightly outside -1..1 from
// leaving the byte range.
uint8_t packNormal(float value)
{
    const float packed = value * 127.5f + 127.5f;
    return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, packed)));
}

int clampIndex(int value, int last)
{
    return value < 0 ? 0 : (value > last ? last : value);
}

// Draws the event id during static initialisation instead of when the first patch reports a
// change; the constructor mentions the constant so that it counts as used.
const int materialChangedEventIdAtStart = GeoMipMappingTerrainPatch::getMaterialChangedEventId();

}  // namespace

int GeoMipMappingTerrainPatch::getMaterialChangedEventId()
{
    static const int id = EventIdUtil::newEventId();
    return id;
}

GeoMipMappingTerrainPatch::GeoMipMappingTerrainPatch(GeoMipMappingTerrain* terrain, int px, int py)
    : DynamicGeometry("untitledTerrainPatch", false), terrain_(terrain), px_(px), py_(py)
{
    (void)materialChangedEventIdAtStart;
    addGeometryKind(GeometryKind::TERRAIN_PATCH);
    // The mesh data stays empty here: the vertices go straight into vertexBuffer_ and the strips
    // belong to the terrain.
    setMeshData(new MeshData());
}

GeoMipMappingTerrainPatch::~GeoMipMappingTerrainPatch()
{
    releaseBuffers();
    if (weightsTexture_ != nullptr)
        ResourceManager::getInstance().release(weightsTexture_);
}

void GeoMipMappingTerrainPatch::releaseBuffers()
{
    delete vertexBuffer_;
    vertexBuffer_ = nullptr;
}

// Layers are chosen before the device is looked up, so a patch without a render device still
// answers usesDetailLayer; it merely has no vertex buffer, which buildVertices and draw both
// check.
void GeoMipMappingTerrainPatch::create()
{
    releaseBuffers();
    createDetailLayerWeightsTexture();
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    if (device == nullptr)
        return;
    const int side = terrain_->getPatchSize();
    IVertexDeclaration* declaration = terrain_->getVertexDeclaration();
    const int stride = declaration != nullptr ? declaration->getStride(0) : kVertexStride;
    VertexBufferDesc desc;
    desc.data = nullptr;
    desc.size = static_cast<unsigned>(side * side * stride);
    desc.usage = 14;
    vertexBuffer_ = device->createVertexBuffer(desc);
    buildVertices();
}

// The size of this patch's tile in the weight maps, 512 / 16 = 32 texels for instance. It is 0
// without layers or a grid, which callers take to mean that there are no weights to read.
void GeoMipMappingTerrainPatch::weightMapPatchSize(int& width, int& height) const
{
    const unsigned n = terrain_->getPatchesPerSide();
    const Image* map = terrain_->getLayers().empty() ? nullptr : terrain_->getLayers()[0].weightMap_;
    width = map != nullptr && n > 0 ? map->width / static_cast<int>(n) : 0;
    height = map != nullptr && n > 0 ? map->height / static_cast<int>(n) : 0;
}

void GeoMipMappingTerrainPatch::buildVertices()
{
    if (vertexBuffer_ == nullptr)
        return;
    const int side = terrain_->getPatchSize();
    const int q = side - 1;
    // Neighbours repeat their common border: with q = 32, patch 1 starts at column 32, which is
    // also the last column of patch 0.
    const int x0 = px_ * q;
    const int y0 = py_ * q;
    const unsigned n = terrain_->getSize();
    const float half = terrain_->getHalfSize();
    const float units = terrain_->getUnitsPerPixel();
    int wn, hn;
    weightMapPatchSize(wn, hn);
    // The first and last vertices sample the middle of the border texels.
    const float su = wn > 0 ? 1.0f - 2.0f / static_cast<float>(wn) : 1.0f;
    // The scale shrinks the coordinates about 0.5, so they run from 1/n to 1 - 1/n of the tile
    // size n: 0.03125 to 0.96875 for 32 texels.
    const float sv = hn > 0 ? 1.0f - 2.0f / static_cast<float>(hn) : 1.0f;

    // A failed lock leaves the previous vertices and bounding sphere as they were.
    uint8_t* out = static_cast<uint8_t*>(vertexBuffer_->lock(0, vertexBuffer_->getSize(), 1));
    if (out == nullptr)
        return;
    std::vector<Vector3> positions;
    positions.reserve(static_cast<size_t>(side) * side);
    for (int r = y0; r < y0 + side; ++r) {
        for (int c = x0; c < x0 + side; ++c) {
            const Vector3 position((static_cast<float>(c) - half) * units,
                                   terrain_->getRawHeight(static_cast<unsigned>(c), static_cast<unsigned>(r)) *
                                       terrain_->getVerticalScale(),
                                   (static_cast<float>(r) - half) * units);
            positions.push_back(position);
            float normal[3];
            terrain_->computeVertexNormal(static_cast<unsigned>(r), static_cast<unsigned>(c), normal);
            // The 1.0f takes the place of normal[1] squared, so the result has unit length only as
            // long as computeVertexNormal returns a y component of 1.
            const float scale = MathUtil::fastInvSqrt(normal[0] * normal[0] + 1.0f + normal[2] * normal[2]);
            const int16_t u = static_cast<int16_t>(
                32767.0f * (((static_cast<float>(c - x0) / q) - 0.5f) * su + 0.5f));
            const int16_t v = static_cast<int16_t>(
                32767.0f * (((static_cast<float>(r - y0) / q) - 0.5f) * sv + 0.5f));
            // The byte offsets follow the declaration made in createPatches: position at 0, normal
            // at 12 with a zero pad byte, u at 16 and v at 18. A change to either has to be made
            // in both.
            const float xyz[3] = {position.x, position.y, position.z};
            std::memcpy(out, xyz, 12);
            out[12] = packNormal(normal[0] * scale);
            out[13] = packNormal(normal[1] * scale);
            out[14] = packNormal(normal[2] * scale);
            out[15] = 0;
            std::memcpy(out + 16, &u, 2);
            std::memcpy(out + 18, &v, 2);
            out += kVertexStride;
        }
    }
    (void)n;
    // classifyDistance relies on this sphere's radius, so it has to follow every change of height.
    setBoundingSphere(BoundingSphere::fromPoints(positions.data(), static_cast<int>(positions.size())));
    notifyChanged();
    vertexBuffer_->unlock();
}

void GeoMipMappingTerrainPatch::setLodDistance(float distance)
{
    // The maximum distance is split evenly among the levels and the quotient truncated: with 160
    // and 4 levels, a distance of 100 gives 2.5, hence level 2, and from 160 on it is level 4. A
    // maximum of 0 or less keeps full detail.
    distance_ = distance;
    const int levels = terrain_->getLevelCount();
    const float maxDistance = terrain_->getMaxLODDistance();
    // A scene's maximum distance may be tiny (1e-30): the quotient then
    // passes the int range and saturates to the coarsest level.
    int level = maxDistance > 0.0f ? FloatToIntUtil::truncSaturated(static_cast<double>(distance) / maxDistance *
                                                                    static_cast<double>(levels))
                                   : 0;
    level = std::max(0, std::min(level, levels));
    // level_ is compared as well because the assignment below undoes any limit from
    // limitLevelSteps. A patch that chose 3 but was drawn at 1 goes back to 3 here, and without
    // the call it could differ from a neighbour by more than a strip can stitch.
    if (level != chosenLevel_ || level != level_)
        terrain_->onPatchLevelChosen();
    chosenLevel_ = level;
    level_ = level;
}

// Returns 0 when the whole sphere lies before the blend, 2 when it lies beyond it and 1 otherwise.
// With a blend from 50 to 60 and a radius of 10, distances below 40 give 0 and those above 70 give
// 2.
int GeoMipMappingTerrainPatch::classifyDistance(float distance) const
{
    const float radius = getBoundingSphere() != nullptr ? getBoundingSphere()->getRadius() : 0.0f;
    if (distance < terrain_->getLodBlendStart() - radius)
        return 0;
    if (distance > terrain_->getLodBlendEnd() + radius)
        return 2;
    return 1;
}

IVertexBuffer* GeoMipMappingTerrainPatch::prepare(RenderContext& context)
{
    // A missing camera or missing settings count as neither depth blending nor held detail,
    // leaving the plain distance rule.
    const SceneRendererSettings* settings = context.camera != nullptr ? context.camera->getSettings() : nullptr;
    const bool depthBlend = settings != nullptr && settings->depthBlendRendering_;
    const bool underDetail = settings != nullptr && keepsFullDetailIn(settings->frameCounter_);
    // Storing 0 as the distance also ends the override cleanly: in the next ordinary frame the
    // camera distance differs from it, so the level is chosen afresh.
    if (depthBlend || underDetail)
        setLodDistance(0.0f);
    else if (context.cameraDistance != distance_)
        setLodDistance(context.cameraDistance);
    return nullptr;
}

GeoMipMappingTerrain::IndexBufferEntry* GeoMipMappingTerrainPatch::getIndexBuffer()
{
    // The neighbours' levels must be the ones they are drawn at.
    terrain_->limitLevelSteps();
    uint32_t flags = 0;
    // Only the finer side of a border stitches, so a finer neighbour sets no flag here and does
    // the work in its own strip.
    if (neighbourColumnPlus_ != nullptr && neighbourColumnPlus_->level_ > level_)
        flags |= GeoMipMappingTerrain::EDGE_RIGHT;
    if (neighbourColumnMinus_ != nullptr && neighbourColumnMinus_->level_ > level_)
        flags |= GeoMipMappingTerrain::EDGE_LEFT;
    if (neighbourRowMinus_ != nullptr && neighbourRowMinus_->level_ > level_)
        flags |= GeoMipMappingTerrain::EDGE_TOP;
    if (neighbourRowPlus_ != nullptr && neighbourRowPlus_->level_ > level_)
        flags |= GeoMipMappingTerrain::EDGE_BOTTOM;
    // The flags fill the low half and the level the high half: level 2 with a coarser right
    // neighbour gives 0x20008. Patches with the same level and flags share one strip.
    const uint32_t key = flags | (static_cast<uint32_t>(level_) << 16);
    GeoMipMappingTerrain::IndexBufferEntry* entry = terrain_->findIndexBuffer(key);
    if (entry == nullptr) {
        // Looked up again because the caller needs the map's own entry, not the temporary that was
        // copied in.
        terrain_->insertIndexBuffer(key, buildIndexBuffer(key));
        entry = terrain_->findIndexBuffer(key);
    }
    return entry;
}

// Takes the flags from the key but the level from level_, so the key must have been made for the
// current level.
GeoMipMappingTerrain::IndexBufferEntry GeoMipMappingTerrainPatch::buildIndexBuffer(uint32_t key)
{
    GeoMipMappingTerrain::IndexBufferEntry entry;
    const std::vector<uint16_t> indices =
        GeoMipMappingTerrain::buildPatchIndices(level_, key & 0xFFFFu, terrain_->getPatchSize());
    // The count is set even without a device; draw goes by the null buffer instead.
    entry.count = static_cast<int>(indices.size());
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    if (device != nullptr) {
        IndexBufferDesc desc;
        desc.data = indices.data();
        desc.size = static_cast<unsigned>(indices.size() * sizeof(uint16_t));
        desc.usage = 5;
        desc.use32BitIndices = 0;
        entry.buffer = device->createIndexBuffer(desc);
    }
    return entry;
}

void GeoMipMappingTerrainPatch::draw(RenderContext& context)
{
    // Comes before the checks, so the levels are settled and the strip is entered even when
    // nothing can be drawn.
    GeoMipMappingTerrain::IndexBufferEntry* entry = getIndexBuffer();
    IRenderDevice* device = context.device;
    if (device == nullptr || entry == nullptr || entry->buffer == nullptr || vertexBuffer_ == nullptr ||
        terrain_->getVertexDeclaration() == nullptr)
        return;
    device->setVertexStream(vertexBuffer_);
    device->setIndexBuffer(entry->buffer);
    device->setVertexDeclaration(terrain_->getVertexDeclaration());
    device->drawPrimitives(static_cast<unsigned>(entry->count), 0, PRIM_TRIANGLE_STRIP, 0, 0);
    device->unsetVertexDeclaration();
    // A strip of n indices makes n - 2 triangles, and this count includes the empty ones at turns
    // and stitched edges: 43 indices count as 41.
    context.countDraw(static_cast<uint32_t>(entry->count - 2), static_cast<uint32_t>(entry->count));
}

// Can be called again: the old texture is released first. The new one starts without data and is
// filled by the update at the end, which also chooses the layers when no texture could be made.
void GeoMipMappingTerrainPatch::createDetailLayerWeightsTexture()
{
    if (weightsTexture_ != nullptr) {
        ResourceManager::getInstance().release(weightsTexture_);
        weightsTexture_ = nullptr;
    }
    int wn, hn;
    weightMapPatchSize(wn, hn);
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    if (device != nullptr && wn > 0 && hn > 0) {
        TextureDesc desc;
        desc.data = nullptr;
        desc.width = wn;
        desc.height = hn;
        desc.format = PF_BYTE_RGBA32;
        desc.minFilter = desc.mipFilter = desc.magFilter = FILTER_LINEAR;
        // Clamping stops the filter at a tile's edge from mixing in weights of the opposite edge.
        desc.wrapS = desc.wrapT = WRAP_CLAMP_TO_EDGE;
        ITextureObject* object = device->createTexture(desc);
        if (object != nullptr) {
            const std::string name =
                "GeoMipMappingTerrainPatchDetailLayerWeightsTexture" + std::to_string(weightsTextureCounter++);
            weightsTexture_ = new Texture(name, object);
            // This is the patch's own reference, given back in the destructor or when the texture
            // is made anew.
            weightsTexture_->addRef();
            ResourceManager::getInstance().registerResource(name, weightsTexture_);
        }
    }
    updateDetailLayerWeights();
}

// Ranks the layers by weight over the tile and fills the slots heaviest first, returning how many
// are used. The caller writes slot k into colour channel k, so the order here fixes the texture's
// layout.
int GeoMipMappingTerrainPatch::selectDetailLayers()
{
    std::vector<TerrainLayer>& layers = terrain_->getLayers();
    int wn, hn;
    weightMapPatchSize(wn, hn);
    // Per layer: its weights over the patch's own texels and over the frame
    // of neighbouring texels the weights texture reaches into.
    std::vector<std::pair<int, uint32_t>> sums;
    std::vector<std::pair<int, uint32_t>> frameSums;
    std::vector<uint32_t> areaSums;
    uint32_t total = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        const Image* map = layers[i].weightMap_;
        uint32_t sum = 0;
        uint32_t frameSum = 0;
        // The tile is read with one extra texel on each side: for a 32-texel tile with px_ = 1,
        // columns 31 to 64, of which 31 and 64 are frame. At the rim of the map the clamp repeats
        // the border texel. An empty tile skips the loop and leaves both sums at 0.
        for (int b = 0; wn > 0 && hn > 0 && b < hn + 2; ++b) {
            const int row = clampIndex(hn * py_ - 1 + b, map->height - 1);
            for (int a = 0; a < wn + 2; ++a) {
                const int column = clampIndex(wn * px_ - 1 + a, map->width - 1);
                const uint8_t weight = map->data[static_cast<size_t>(row) * map->width + column];
                if (a == 0 || b == 0 || a == wn + 1 || b == hn + 1)
                    frameSum += weight;
                else
                    sum += weight;
            }
        }
        sums.emplace_back(static_cast<int>(i), sum);
        frameSums.emplace_back(static_cast<int>(i), frameSum);
        areaSums.push_back(sum);
        total += sum;
    }
    auto heaviestFirst = [](const auto& a, const auto& b) { return a.second > b.second; };
    // The stable sort lets the lower layer index win a tie, so equal sums give the same choice
    // each time.
    std::stable_sort(sums.begin(), sums.end(), heaviestFirst);
    std::stable_sort(frameSums.begin(), frameSums.end(), heaviestFirst);
    // Slots left null here are what usesDetailLayer reads as room for another layer.
    for (int k = 0; k < MAX_CHOSEN_LAYERS; ++k) {
        chosenLayers_[k] = nullptr;
        chosenWeights_[k] = 0.0f;
    }
    int count = 0;
    auto choose = [&](int layer) {
        // The slot points into the terrain's layer vector, so the pointer holds only until that
        // vector reallocates; the layers have to be chosen again after that.
        chosenLayers_[count] = &layers[layer];
        // The share in percent of the tile's total, rounded up: 1 part in 3 gives 34, so the
        // shares can add up to more than 100.
        chosenWeights_[count] =
            total > 0 ? std::ceil(static_cast<float>(areaSums[layer]) / static_cast<float>(total) * 100.0f) : 0.0f;
        ++count;
    };
    for (const auto& entry : sums) {
        if (count >= MAX_CHOSEN_LAYERS)
            break;
        // A sum of 0 or 1 is treated as absent and does not take up a slot.
        if (entry.second > 1)
            choose(entry.first);
    }
    // A layer that only the frame holds, beyond a seam on a hard edge of the
    // weight maps, still blends into the patch's border: it takes a free
    // slot, or the border would fade towards black there.
    for (const auto& entry : frameSums) {
        if (count >= MAX_CHOSEN_LAYERS)
            break;
        if (entry.second > 1 && areaSums[entry.first] <= 1)
            choose(entry.first);
    }
    // Guarantees one slot whenever there is a layer, as the update puts the full weight of empty
    // texels into slot 0.
    if (count == 0 && !layers.empty()) {
        chosenLayers_[0] = &layers[0];
        count = 1;
    }
    return count;
}

void GeoMipMappingTerrainPatch::updateDetailLayerWeights()
{
    if (terrain_->getLayers().empty())
        return;
    // Has to come first, since the loops below read the first count slots and rely on their being
    // set. It also runs for a tile of size 0, where only the texture work is skipped.
    const int count = selectDetailLayers();
    int wn, hn;
    weightMapPatchSize(wn, hn);
    if (wn <= 0 || hn <= 0)
        return;
    const int bw = wn + 2;
    const int bh = hn + 2;
    // Zero-filled, so the channels of unused slots contribute nothing.
    std::vector<uint8_t> framed(static_cast<size_t>(bw) * bh * 4, 0);
    for (int k = 0; k < count; ++k) {
        const Image* map = chosenLayers_[k]->weightMap_;
        for (int b = 0; b < bh; ++b) {
            const int row = clampIndex(hn * py_ - 1 + b, map->height - 1);
            for (int a = 0; a < bw; ++a) {
                const int column = clampIndex(wn * px_ - 1 + a, map->width - 1);
                framed[(static_cast<size_t>(b) * bw + a) * 4 + k] =
                    map->data[static_cast<size_t>(row) * map->width + column];
            }
        }
    }
    // The chosen layers make up each texel whole, as all layers do in the
    // normalised maps, so a texel that layers without a slot share (a fifth
    // layer) does not darken; one they hold alone goes to the heaviest
    // chosen layer.
    for (size_t texel = 0; texel < static_cast<size_t>(bw) * bh; ++texel) {
        // Slot 0 is the heaviest chosen layer. Weights of 100 and 50 sum to 150 and become 170 and
        // 85. The division rounds down, so 127 and 127 stay as they are and the total can remain
        // just under 255.
        uint8_t* weights = &framed[texel * 4];
        unsigned sum = 0;
        for (int k = 0; k < count; ++k)
            sum += weights[k];
        if (sum == 0)
            weights[0] = 255;
        else if (sum < 255)
            for (int k = 0; k < count; ++k)
                weights[k] = static_cast<uint8_t>(weights[k] * 255u / sum);
    }
    std::vector<uint8_t> resampled(static_cast<size_t>(wn) * hn * 4);
    // Shrinks the framed block to the tile's size, which blends the neighbouring texels into the
    // border of the texture.
    ImageUtil::resampleBilinear(framed.data(), bw, bh, 4, resampled.data(), wn, hn);
    if (weightsTexture_ != nullptr && weightsTexture_->getTextureObject() != nullptr) {
        ITextureObject* object = weightsTexture_->getTextureObject();
        LockedRegion region;
        object->lock(0, 0, 0, wn, hn, 1, 0, 0, 1, &region);
        // The region is pointed at the local vector, which must therefore live until unlock
        // returns.
        region.data = resampled.data();
        object->unlock(&region);
    }
    notifyMaterialChanged();
}

// A free slot answers true for any index, because the layer could still be taken up there. Only as
// many slots as there are layers are looked at: with two layers, slots 2 and 3 can never fill and
// would otherwise make every answer true.
bool GeoMipMappingTerrainPatch::usesDetailLayer(int layerIndex) const
{
    const std::vector<TerrainLayer>& layers = terrain_->getLayers();
    const int slots = std::min(MAX_CHOSEN_LAYERS, static_cast<int>(layers.size()));
    for (int k = 0; k < slots; ++k) {
        if (chosenLayers_[k] == nullptr)
            return true;
        if (layerIndex >= 0 && static_cast<size_t>(layerIndex) < layers.size() &&
            chosenLayers_[k] == &layers[layerIndex])
            return true;
    }
    return false;
}

void GeoMipMappingTerrainPatch::notifyMaterialChanged()
{
    // The list is walked by index and its size read at each step, so a listener that adds a shape
    // during the call does not invalidate the loop.
    const std::vector<ActionListener*>& users = getShapes();
    for (size_t i = 0; i < users.size(); ++i)
        users[i]->onAction(this, getMaterialChangedEventId(), nullptr, nullptr);
}
