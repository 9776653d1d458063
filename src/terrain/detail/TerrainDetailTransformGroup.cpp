// Terrain detail layers: construction from the layer description, the
// cells (mesh, density texture, shader variant), the density-map API in
// world coordinates, the change notification and the distance colours.
#include "terrain/detail/TerrainDetailTransformGroup.h"

#include "terrain/DensityMap.h"
#include "terrain/DensityMapDesc.h"
#include "terrain/GeoMipMappingTerrain.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/ChannelDefineSet.h"
#include "terrain/detail/TerrainDetailGeometry.h"

#include "base/io/ImageUtil.h"
#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "base/math/FloatToIntUtil.h"
#include "base/math/BoundingSphere.h"
#include "base/util/EntityRegistry.h"
#include "render/CustomShader.h"
#include "render/IIndexBuffer.h"
#include "render/IRenderDevice.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/IndexBufferDesc.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureDesc.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Script coordinates may be any finite float: the result saturates at a
// quarter of the int range, so that differences of two of them still fit.
int roundHalfUp(double v)
{
    const int limit = std::numeric_limits<int>::max() / 4;
    // NaN lies at the low end, as before the helper.
    if (std::isnan(v))
        return -limit;
    // Adding a half before truncating turns 2.4 into 2 and 2.5 into 3.
    return std::clamp(FloatToIntUtil::truncSaturated(v + 0.5), -limit, limit);
}

// The density map channel of a layer's channel: a script's channel number
// may be any int; the sum saturates, and the map refuses what is outside it.
int channelAt(int offset, int channel)
{
    // The addition runs in 64 bits because an offset of 4 plus a channel of 2147483647 would
    // overflow an int; here the result stops at 2147483647.
    const int64_t sum = static_cast<int64_t>(offset) + channel;
    return static_cast<int>(std::max<int64_t>(std::numeric_limits<int>::min(),
                                              std::min<int64_t>(std::numeric_limits<int>::max(), sum)));
}

// At most 2^30: no terrain is that large, and the doubling cannot overflow.
int nextPowerOfTwo(int k)
{
    // Values of 1 or less give 1, 5 gives 8, and 8 stays 8.
    int g = 1;
    while (g < k && g < (1 << 30))
        g <<= 1;
    return g;
}

// Shared by all groups in the process, so the warning in updateDistanceColors() is logged once and
// not on each repaint.
bool warnedBiggerColorMap = false;

// Whether some level of the material's custom shader has a sampler of that
// name: only then does a cell's density texture reach the shader.
bool samplesTexture(const Material* material, const std::string& textureName)
{
    // A missing material or shader leaves this pointer null, which ends the loop before its first
    // pass and yields false.
    const CustomShader* shader = material != nullptr ? material->getCustomShader() : nullptr;
    for (int level = 0; shader != nullptr && level < shader->getNumLodLevels(); ++level) {
        const std::vector<std::string>& names = shader->getLodLevelAt(level)->textureNames;
        if (std::find(names.begin(), names.end(), textureName) != names.end())
            return true;
    }
    return false;
}

}  // namespace

// Compares raw bytes, so the order has no geometric meaning; the set needs just a consistent order
// in which equal rectangles collapse into one. A field added to DirtyRect must not bring padding
// bytes, whose content could make equal rectangles differ.
bool TerrainDetailTransformGroup::DirtyRect::operator<(const DirtyRect& o) const
{
    return std::memcmp(this, &o, sizeof(DirtyRect)) < 0;
}

// Returns a reference to the pointer itself, so a caller can attach the variable that holds the
// coefficient. That variable has to outlive the attachment, since getFoliageViewDistanceCoeff()
// reads through the pointer on each call.
const float*& TerrainDetailTransformGroup::foliageViewDistanceCoeffSource()
{
    static const float* source = nullptr;
    return source;
}

float TerrainDetailTransformGroup::getFoliageViewDistanceCoeff()
{
    const float* source = foliageViewDistanceCoeffSource();
    return source != nullptr ? *source : 1.0f;
}

// Builds the layer in stages and stops at the first one that fails. A return before usable_ is set
// leaves a group that exists but whose density reads and writes give 0; the destructor copes with
// such a group by testing what was acquired.
TerrainDetailTransformGroup::TerrainDetailTransformGroup(const std::string& name, TerrainTransformGroup* terrain,
                                                         const FoliageLayerDesc& desc, bool createGeometry)
    : LocalGeometryTransformGroup(name, desc.cellSize, static_cast<uint32_t>(desc.objectMask))
{
    addKindBits(EntityKind::TERRAIN_DETAIL_TRANSFORM_GROUP);
    densityMapChannelOffset_ = desc.densityMapChannelOffset;
    numDensityMapChannels_ = desc.numDensityMapChannels;
    densityMapTypeIndex_ = desc.densityMapTypeIndex;
    newTypeIndex_ = compareTypeIndex_ = densityMapTypeIndex_;
    // The coefficient is sampled here at construction: a view distance of 80 with a coefficient of
    // 1.5 gives 120. With no source attached the factor is 1.
    viewDistance_ = desc.viewDistance * getFoliageViewDistanceCoeff();
    terrainOffset_ = desc.terrainOffset;
    material_ = desc.getMaterial();
    if (material_ != nullptr)
        material_->addRef();

    if (terrain == nullptr || terrain->getTerrain().getSize() < 2) {
        Log::getInstance() << "Error: terrain detail " << getName() << ": no terrain to lie on\n";
        return;
    }
    // The id is kept instead of the pointer, because the terrain node may be deleted before this
    // group; getTerrainNode() looks it up again for each use.
    terrainId_ = terrain->getId();
    const BaseTerrain& data = terrain->getTerrain();
    const float units = data.getUnitsPerPixel();
    // A scene's cell size may be any float: a size past the terrain gives
    // no cell a side and is refused below.
    const int k = units > 0.0f ? FloatToIntUtil::truncSaturated(static_cast<double>(desc.cellSize) / units) : 0;
    // A cell of one texel would need strip vertices outside its 2 x 2 grid.
    cellHeightmapSize_ = std::max(2, nextPowerOfTwo(k));
    // Replaces the size given to the base constructor with the rounded one. With 2 units per
    // sample, a requested 20 gives k = 10, a cell of 16 steps and a side of 32 units; a terrain of
    // 1025 samples then has 1024 / 16 = 64 cells a side.
    cellWorldSize_ = static_cast<float>(cellHeightmapSize_) * units;
    cellsPerSide_ = static_cast<int>(data.getSize() - 1) / cellHeightmapSize_;

    // The destructor gives back one reference whichever way the map was obtained, so a map handed
    // over in the description needs one added here.
    if (desc.getDensityMap() != nullptr) {
        densityMap_ = desc.getDensityMap();
        densityMap_->addRef();
    } else if (!desc.densityMapFileName.empty()) {
        DensityMapDesc mapDesc;
        mapDesc.numChannels = desc.numDensityMapChannels;
        mapDesc.numTypeIndexChannels = 0;
        densityMap_ = static_cast<DensityMap*>(
            ResourceManager::getInstance().load(desc.densityMapFileName, DensityMap::RESOURCE_TYPE, &mapDesc, true));
    }
    if (densityMap_ == nullptr)
        return;
    // Registration comes before the remaining checks, so a group that ends up unusable can still
    // be notified; onDensityMapChanged() therefore tests usable_ first.
    densityMap_->addDependentGroup(this);
    densityMapShaderName_ = desc.densityMapShaderName;
    if (!densityMapShaderName_.empty() && createGeometry && !samplesTexture(material_, densityMapShaderName_)) {
        Log::getInstance() << "Warning: terrain detail " << getName() << ": the material's custom shader has no texture \""
                           << densityMapShaderName_ << "\", the layer covers every cell with density as a whole\n";
    }
    if (!densityMap_->isChannelRangeValid(densityMapChannelOffset_, numDensityMapChannels_, "detail layer"))
        return;

    if (cellsPerSide_ < 2) {
        Log::getInstance() << "Error: terrain detail " << getName() << ": a cell size of " << desc.cellSize
                           << " gives " << cellsPerSide_ << " cells a side, at least 2 are needed\n";
        return;
    }
    const int mapSize = densityMap_->getSize();
    texelsPerCell_ = mapSize / cellsPerSide_;
    // The whole number sizes the cell textures, while the fraction keeps world positions from
    // drifting across the map: 1000 texels over 64 cells give 15 and 15.625.
    texelsPerCellFloat_ = static_cast<float>(mapSize) / static_cast<float>(cellsPerSide_);
    if (texelsPerCell_ < 1) {
        Log::getInstance() << "Error: terrain detail " << getName() << ": density map of " << mapSize
                           << " texels is smaller than its " << cellsPerSide_ << " cells a side\n";
        return;
    }
    // One texel, matching the border that buildCell() reads around a cell: an edit just outside a
    // cell still changes that cell's texture.
    margin_ = 1;

    numDistanceColors_ = std::clamp(desc.numDistanceColors, 0, FoliageLayerDesc::MAX_DISTANCE_COLORS);
    for (int i = 0; i < numDistanceColors_; ++i) {
        // Byte 0 marks the colour as valid and bytes 1 to 3 hold its components, the layout
        // distanceColorOf() relies on.
        distanceColors_[size_t(i)] = {uint8_t(desc.distanceColorValid[i] ? 0xFF : 0), desc.distanceColors[i][0],
                                      desc.distanceColors[i][1], desc.distanceColors[i][2]};
    }

    if (material_ != nullptr && material_->getCustomShader() != nullptr)
        channelDefineSet_ = ChannelDefineSet::acquire(material_->getCustomShader());
    // Set before the device is looked at, so a group made without geometry, or with no device
    // present, still answers density queries; it just gets no detail level.
    usable_ = true;

    IRenderDevice* device = renderDevice();
    if (!createGeometry || device == nullptr)
        return;
    // Twelve bytes of position, twelve of normal and four of texture coordinates make up
    // VERTEX_BYTES. buildCell() writes the same order by hand, so the two must change together.
    VertexDeclarationDesc declaration;
    declaration.position.type = VET_FLOAT3;
    declaration.normal.type = VET_FLOAT3;
    declaration.texCoord[0].type = VET_SHORT2;
    vertexDeclaration_ = device->createVertexDeclaration(declaration);
    // One strip serves the whole layer, because its cells share the same layout of g + 1 by g + 1
    // vertices, stored row by row.
    const std::vector<uint16_t> indices =
        GeoMipMappingTerrain::buildPatchIndices(0, 0, cellHeightmapSize_ + 1);
    IndexBufferDesc indexDesc;
    indexDesc.data = indices.data();
    indexDesc.size = static_cast<unsigned>(indices.size() * sizeof(uint16_t));
    indexDesc.usage = 1;
    indexBuffer_ = device->createIndexBuffer(indexDesc);
    indexCount_ = static_cast<int>(indices.size());
    // The declaration, the index buffer and indexCount_ have to be in place first, since
    // createCellShape() and buildCell() pass them on to the cells.
    addDetailLevel(viewDistance_, 0.0f);
    updateDistanceColors(0, 0, mapSize, mapSize);
}

TerrainDetailTransformGroup::~TerrainDetailTransformGroup()
{
    // The define set is released through the material's shader, so this has to come before the
    // material is given up.
    if (channelDefineSet_ != nullptr && material_ != nullptr)
        ChannelDefineSet::release(material_->getCustomShader());
    // Cells that still exist outlive these two objects, because the base destructors run after
    // this body. That works as long as the cell geometry's destructor does not touch them.
    delete vertexDeclaration_;
    delete indexBuffer_;
    if (material_ != nullptr)
        MaterialManager::getInstance().releaseMaterial(material_);
    if (densityMap_ != nullptr) {
        // Unregister while the reference still keeps the map alive; a group left registered would
        // be notified after its own end.
        densityMap_->removeDependentGroup(this);
        ResourceManager::getInstance().release(densityMap_);
    }
}

TerrainTransformGroup* TerrainDetailTransformGroup::getTerrainNode() const
{
    Entity* entity = EntityRegistry::getInstance().findEntity(terrainId_);
    // The kind bits are tested because the static_cast below checks nothing by itself.
    if (entity == nullptr || (entity->getKindBits() & EntityKind::TERRAIN_TRANSFORM_GROUP) == 0)
        return nullptr;
    return static_cast<TerrainTransformGroup*>(entity);
}

BaseTerrain* TerrainDetailTransformGroup::terrainData() const
{
    TerrainTransformGroup* node = getTerrainNode();
    return node != nullptr ? &node->getTerrain() : nullptr;
}

IRenderDevice* TerrainDetailTransformGroup::renderDevice() const
{
    return MaterialManager::getInstance().getRenderDevice();
}

// Makes an empty cell whose buffer and texture sizes are fixed for its lifetime. buildCell() later
// refills them for whichever grid position the cell is moved to, which is why the level index
// plays no part here.
LocalGeometryShape* TerrainDetailTransformGroup::createCellShape(const std::string& name, int)
{
    IRenderDevice* device = renderDevice();
    if (device == nullptr)
        return nullptr;
    const int g = cellHeightmapSize_;
    VertexBufferDesc vertexDesc;
    // The outer vertices on both sides are included: 16 steps need 17 x 17 = 289 vertices, or 8092
    // bytes.
    vertexDesc.size = unsigned((g + 1) * (g + 1)) * TerrainDetailGeometry::VERTEX_BYTES;
    vertexDesc.usage = 14;
    IVertexBuffer* vertexBuffer = device->createVertexBuffer(vertexDesc);
    // A cell needs its own copy, because the density texture set below and the pass keys written
    // by buildCell() differ from cell to cell.
    Material* material = material_ != nullptr ? material_->clone() : nullptr;

    Texture* densityTexture = nullptr;
    if (!densityMapShaderName_.empty()) {
        TextureDesc textureDesc;
        textureDesc.width = textureDesc.height = texelsPerCell_;
        textureDesc.format = PF_BYTE_RGBA32;
        textureDesc.wrapS = textureDesc.wrapT = WRAP_CLAMP_TO_EDGE;
        textureDesc.mipLevels = 0;
        // If creation fails the cell goes on without a texture, and buildCell() then covers it
        // whole without looking at the density.
        if (ITextureObject* object = device->createTexture(textureDesc))
            densityTexture = new Texture(name + "_DensityMap", object);
    }
    TerrainDetailGeometry* geometry =
        new TerrainDetailGeometry(name, vertexBuffer, indexBuffer_, vertexDeclaration_, densityTexture);
    LocalGeometryShape* shape = new LocalGeometryShape(name, geometry);
    shape->addFlags(Shape::RECEIVES_SHADOWS);
    if (material != nullptr) {
        if (densityTexture != nullptr)
            material->setCustomTexture(densityMapShaderName_, densityTexture);
        shape->addMaterial(material);
    }
    shape->deleteRenderObject();
    return shape;
}

// Hides the cell but keeps its vertex buffer and texture for the next build. With the count at
// zero, draw() has nothing to submit either.
void TerrainDetailTransformGroup::clearCell(LocalGeometryShape* cell)
{
    cell->addFlags(Shape::NOT_RENDERABLE);
    static_cast<TerrainDetailGeometry*>(cell->getGeometry())->setIndexCount(0);
}

// Nothing to free: the geometry holds the vertex buffer and the texture for its whole lifetime, so
// a reused cell needs no new allocation on the device.
void TerrainDetailTransformGroup::releaseCell(LocalGeometryShape*) {}

// Reads the density first, because a cell without any is hidden before the costlier vertex work.
// Then come the shader keys, the vertices with their bounds, and last the texture. A cell may
// still hold the content of an earlier position, so the early exits hide it explicitly.
void TerrainDetailTransformGroup::buildCell(LocalGeometryShape* cell)
{
    TerrainDetailGeometry* geometry = static_cast<TerrainDetailGeometry*>(cell->getGeometry());
    BaseTerrain* terrain = terrainData();
    // Cell coordinates are centred on the terrain, while map and height lookups count from its
    // corner. With 64 cells a side, cellX_ = -32 becomes 0 and 31 becomes 63.
    const int gx = cell->cellX_ + cellsPerSide_ / 2;
    const int gz = cell->cellZ_ + cellsPerSide_ / 2;
    auto hide = [&]() {
        geometry->setIndexCount(0);
        cell->addFlags(Shape::NOT_RENDERABLE);
    };
    if (terrain == nullptr || densityMap_ == nullptr || gx < 0 || gx >= cellsPerSide_ || gz < 0 ||
        gz >= cellsPerSide_) {
        hide();
        return;
    }

    const int t = texelsPerCell_;
    const int mapSize = densityMap_->getSize();
    const bool hasTexture = geometry->getDensityTexture() != nullptr;
    std::vector<uint8_t> bordered;
    int subset = 0;
    if (hasTexture) {
        // One border texel on each side lets the resampling blend across cell edges. The zero fill
        // stands for absent channels, as the loop writes just the bits that are set.
        bordered.assign(size_t(t + 2) * (t + 2) * 4, 0);
        // An RGBA pixel has four bytes, so channels past the fourth do not reach the texture.
        const int channels = std::min(numDensityMapChannels_, 4);
        bool present[4] = {false, false, false, false};
        for (int row = 0; row < t + 2; ++row) {
            // With t = 16, cell 1 reads rows 15 to 32. At the rim of the map the clamp repeats the
            // outermost texel, so cell 0 reads row 0 twice.
            const int r = std::clamp(t * gz - 1 + row, 0, mapSize - 1);
            for (int column = 0; column < t + 2; ++column) {
                const int c = std::clamp(t * gx - 1 + column, 0, mapSize - 1);
                const uint32_t value = densityMap_->getChannelValue(c, r, densityMapChannelOffset_, channels);
                uint8_t* pixel = &bordered[(size_t(row) * (t + 2) + column) * 4];
                for (int j = 0; j < channels; ++j) {
                    if (value & (1u << j)) {
                        pixel[j] = 0xFF;
                        // Border texels count as well: a channel found just in the border can
                        // still bleed into the cell when the texture is resampled.
                        present[j] = true;
                    }
                }
            }
        }
        // Packs the channels found into a bit mask; channels 0 and 2 give 1 + 4 = 5.
        for (int j = 0; j < 4; ++j)
            subset |= present[j] ? (1 << j) : 0;
        if (subset == 0) {
            hide();
            return;
        }
    }

    // The cell's own shader variant: the custom-define bits of its keys
    // name the channels present. Without a density texture the keys stay.
    if (channelDefineSet_ != nullptr && subset != 0 && cell->getNumOfMaterials() > 0) {
        Material* material = cell->getMaterial(0);
        // The define set may know a different number of levels than the pass table has room for,
        // so the smaller one bounds the loop.
        const int levels = std::min(channelDefineSet_->getNumLevels(), MaterialPassTable::LOD_LEVEL_COUNT);
        for (int level = 0; level < levels; ++level) {
            const uint32_t index = static_cast<uint32_t>(channelDefineSet_->getDefineIndex(level, subset));
            for (int pass = 0; pass < MaterialPassTable::PASS_TYPE_COUNT; ++pass) {
                const uint32_t key = material->getPassKey(pass, level);
                // Bits 21 to 24 take the low four bits of the index and the rest of the key is
                // kept; an index of 5 adds 5 << 21 = 0xA00000. Clearing the field first matters,
                // as a reused cell still carries its previous index. A key of 0 stays 0.
                if (key != 0)
                    material->setPassKey(pass, level, (key & ~(0xFu << 21)) | ((index & 0xFu) << 21));
            }
        }
    }

    const int g = cellHeightmapSize_;
    const int size = static_cast<int>(terrain->getSize());
    const float u = terrain->getUnitsPerPixel();
    const float half = terrain->getHalfSize();
    const float s = terrain->getVerticalScale();
    IVertexBuffer* buffer = geometry->getVertexBuffer();
    const unsigned bytes = unsigned((g + 1) * (g + 1)) * TerrainDetailGeometry::VERTEX_BYTES;
    uint8_t* out = buffer != nullptr ? static_cast<uint8_t*>(buffer->lock(0, bytes, 1)) : nullptr;
    if (out == nullptr) {
        hide();
        return;
    }
    // Takes row then column, whereas getRawHeight() wants the column first.
    auto h = [terrain](int r, int c) { return static_cast<float>(terrain->getRawHeight(unsigned(c), unsigned(r))); };
    // Insets the coordinates by 1 / t at both ends, because the texture also takes in the border.
    // For t = 16, k is 0.875 and the cell's edges land on 0.0625 and 0.9375 instead of 0 and 1.
    const float k = 1.0f - 2.0f / static_cast<float>(t);
    double heightSum = 0.0;
    // Both loops include the far edge, so neighbouring cells repeat the same samples there and
    // their surfaces meet without a gap.
    for (int r = g * gz; r <= g * gz + g; ++r) {
        for (int c = g * gx; c <= g * gx + g; ++c) {
            // Neighbouring rows and columns stay inside the height map: row 0 uses itself as the
            // row before, and row size - 1 uses itself as the row after.
            const int rA = std::max(r, 1) - 1, rB = std::min(r, size - 2) + 1;
            const int cA = std::max(c, 1) - 1, cB = std::min(c, size - 2) + 1;
            // Sums height differences over the 3 x 3 neighbourhood, with the middle row, and below
            // the middle column, weighted twice. Left minus right makes the normal lean away from
            // rising ground.
            const float gxs = s * (h(rA, cA) - h(rA, cB) + 2 * h(r, cA) - 2 * h(r, cB) + h(rB, cA) - h(rB, cB));
            const float gzs = s * (h(rA, cA) + 2 * h(rA, c) + h(rA, cB) - h(rB, cA) - 2 * h(rB, c) - h(rB, cB));
            const float W = 0.1f * u * gxs;
            const float X = 0.1f * u * gzs;
            const float lengthSquared = 1.0f + W * W + X * X;
            // Subtracting half puts the middle of the height map at the origin. terrainOffset_
            // shifts the copy vertically against the ground and so enters the mean height as well.
            float vertex[6] = {(c - half) * u, s * h(r, c) + terrainOffset_, (r - half) * u,
                               W / lengthSquared, 1.0f / lengthSquared, X / lengthSquared};
            heightSum += vertex[1];
            const int16_t uv[2] = {
                static_cast<int16_t>(((float(c - g * gx) / g - 0.5f) * k + 0.5f) * 32767.0f),
                static_cast<int16_t>(((float(r - g * gz) / g - 0.5f) * k + 0.5f) * 32767.0f)};
            // The two copies write 24 and 4 bytes, which together must equal the step added to
            // out.
            std::memcpy(out, vertex, sizeof vertex);
            std::memcpy(out + sizeof vertex, uv, sizeof uv);
            out += TerrainDetailGeometry::VERTEX_BYTES;
        }
    }
    // The sphere sits at the cell's centre at the mean height. Its radius depends on the side
    // alone: 32 units give about 54.3, against a half diagonal of 22.6, and the surplus is what
    // leaves room for height differences.
    const float meanHeight = static_cast<float>(heightSum / double((g + 1) * (g + 1)));
    geometry->setBounds(BoundingSphere(Vector3((cell->cellX_ + 0.5f) * cellWorldSize_, meanHeight,
                                               (cell->cellZ_ + 0.5f) * cellWorldSize_),
                                       cellWorldSize_ * 1.4142135f * 1.2f));
    buffer->unlock();
    // Given after the vertices are written, so the exits above leave the count at zero and draw()
    // skips the cell.
    geometry->setIndexCount(indexCount_);
    // The sphere has just been replaced, so bounds derived from the old one no longer hold.
    cell->invalidateBoundingVolumes();

    if (hasTexture) {
        std::vector<uint8_t> pixels(size_t(t) * t * 4);
        // Squeezes the bordered square of t + 2 texels into t, for instance 18 into 16, which
        // mixes the neighbours' density into the edge texels.
        ImageUtil::resampleBilinear(bordered.data(), t + 2, t + 2, 4, pixels.data(), t, t);
        if (ITextureObject* object = geometry->getDensityTexture()->getTextureObject()) {
            LockedRegion region;
            object->lock(0, 0, 0, 0, 0, 0, 0, 0, 1, &region);
            // The pixels are handed over through the region given to unlock(), so the vector has
            // to live until that call returns.
            region.data = pixels.data();
            region.pitch = t * 4;
            object->unlock(&region);
        }
    }
    // Counts finished builds; cells hidden by an exit above do not add to it.
    ++cellsBuiltThisFrame_;
    cell->removeFlags(Shape::NOT_RENDERABLE);
}

// Repaints the distance colours gathered since the last event, then lets the base class move the
// grids, and only then marks the ground, so that the marking sees the cells as they stand after
// the update.
void TerrainDetailTransformGroup::onAction(Entity* sender, int eventId, void* arg1, void* arg2)
{
    // The set is moved out and then cleared, since a moved-from set has no guaranteed content.
    // Identical rectangles edited repeatedly between two events were stored once and are painted
    // once.
    const std::set<DirtyRect> rects = std::move(dirtyRects_);
    dirtyRects_.clear();
    for (const DirtyRect& rect : rects)
        updateDistanceColors(rect.x, rect.y, rect.width, rect.height);
    LocalGeometryTransformGroup::onAction(sender, eventId, arg1, arg2);
    keepGroundUnderCellsDetailed(eventId, arg2);
}

void TerrainDetailTransformGroup::keepGroundUnderCellsDetailed(int eventId, void* arg2)
{
    // Only a layer that draws cells of its own (not a foliage base).
    if (eventId != ScenegraphNode::renderEventId || arg2 == nullptr || vertexDeclaration_ == nullptr)
        return;
    const PassCamera* camera = static_cast<const PassCamera*>(arg2);
    const SceneRendererSettings* settings = camera->getSettings();
    TerrainTransformGroup* node = getTerrainNode();
    // Shadow passes are left out here just as they are for moving the grids.
    if (settings == nullptr || camera->shadowGeneration_ || node == nullptr)
        return;
    GeoMipMappingTerrain& terrain = node->getTerrain();
    const int g = cellHeightmapSize_;
    const int half = cellsPerSide_ / 2;
    for (const DetailLevel& level : getLevels()) {
        for (const LocalGeometryShape* cell : level.builtCells) {
            // Entries can be null, and hidden cells show nothing that the ground would have to
            // match.
            if (cell == nullptr || cell->hasShapeFlags(Shape::NOT_RENDERABLE))
                continue;
            const int gx = cell->cellX_ + half;
            const int gz = cell->cellZ_ + half;
            // The cells copy the heights at full resolution, so coarser ground below would not
            // match them. The corners are height samples: with g = 16, cell 3 spans 48 to 64. The
            // frame counter ties the request to this frame, and it is renewed at each render
            // event.
            terrain.keepFullDetail(g * gx, g * gz, g * gx + g, g * gz + g, settings->frameCounter_);
        }
    }
}

void TerrainDetailTransformGroup::onRegionChanged(int cx, int cz, int width, int height)
{
    // Passing true has built cells redone at once instead of showing the old density until the
    // prefetch gets to them.
    updateCellsInRect(cx, cz, width, height, true);
}

void TerrainDetailTransformGroup::onDensityMapChanged(int x, int y, int width, int height)
{
    if (!usable_)
        return;
    const float S = static_cast<float>(densityMap_->getSize());
    const float C = static_cast<float>(cellsPerSide_);
    const float m = static_cast<float>(margin_);
    const int half = cellsPerSide_ / 2;
    // Converts texels to cells, widened by the margin. With 1024 texels and 64 cells, x = 32 and
    // width = 16 give 31 / 16, cut to 1, and 49 / 16, raised to 4: cells 1 to 3, less half = 32.
    // Cells 1 and 3 are in because their borders touch the edit.
    const int cx0 = static_cast<int>((x - m) / S * C) - half;
    const int cy0 = static_cast<int>((y - m) / S * C) - half;
    const int cx1 = static_cast<int>(std::ceil((x + width + m) / S * C)) - half;
    const int cy1 = static_cast<int>(std::ceil((y + height + m) / S * C)) - half;
    // Painting waits for the next onAction(), so a burst of edits does not repaint the colour map
    // each time.
    if (numDistanceColors_ > 0)
        dirtyRects_.insert(DirtyRect{x, y, width, height});
    onRegionChanged(cx0, cy0, cx1 - cx0, cy1 - cy0);
}

bool TerrainDetailTransformGroup::hasTerrainFor(const char* what) const
{
    // World units mean nothing without the terrain: every position would
    // fall on texel (0, 0).
    if (terrainData() != nullptr)
        return true;
    Log::getInstance() << "Error: detail layer '" << getName() << "' has lost its terrain; its density map is not "
                       << what << " in world units\n";
    return false;
}

double TerrainDetailTransformGroup::worldToTexel(double w) const
{
    BaseTerrain* terrain = terrainData();
    if (terrain == nullptr || cellWorldSize_ <= 0.0f)
        return 0.0;
    // Moves the origin from the terrain's centre to its corner. With a half width of 1024, cells
    // of 32 units and 16 texels a cell, w = 0 gives 1024 / 32 * 16 = 512, the middle of a 1024
    // map.
    const double half = static_cast<double>(terrain->getUnitsPerPixel()) * terrain->getHalfSize();
    return ((w + half) / cellWorldSize_) * texelsPerCellFloat_;
}

// In double precision: a script's finite coordinates (up to the float
// range) stay finite in texel units, where floats would overflow to
// infinity and the far corner to NaN. The corners are summed in world units
// and each converted on its own.
DensityMap::Parallelogram TerrainDetailTransformGroup::texelParallelogram(float x, float z, float widthX,
                                                                        float widthZ, float heightX,
                                                                        float heightZ) const
{
    DensityMap::Parallelogram shape = DensityMap::Parallelogram::fromEdges(x, z, widthX, widthZ, heightX, heightZ);
    for (int i = 0; i < 4; ++i) {
        shape.x[i] = worldToTexel(shape.x[i]);
        shape.y[i] = worldToTexel(shape.y[i]);
    }
    return shape;
}

int TerrainDetailTransformGroup::getDensityParallelogram(float x, float z, float widthX, float widthZ,
                                                         float heightX, float heightZ, int firstChannel,
                                                         int numChannels, int& count) const
{
    // Zeroed first, so a caller gets a defined count from the early return too.
    count = 0;
    if (!usable_ || !hasTerrainFor("read"))
        return 0;
    const DensityMap::Parallelogram p = texelParallelogram(x, z, widthX, widthZ, heightX, heightZ);
    return densityMap_->getParallelogramSum(p, channelAt(densityMapChannelOffset_, firstChannel), numChannels,
                                            returnValueShift_, compareTypeIndex_, count);
}

uint32_t TerrainDetailTransformGroup::setDensityParallelogram(float x, float z, float widthX, float widthZ,
                                                              float heightX, float heightZ, int firstChannel,
                                                              int numChannels, int value, int& count)
{
    // A null mask group selects the unmasked branch, which keeps range checks, writing and
    // notification in one place.
    return setDensityMaskedParallelogram(x, z, widthX, widthZ, heightX, heightZ, firstChannel, numChannels, nullptr,
                                         0, 0, value, count);
}

uint32_t TerrainDetailTransformGroup::setDensityMaskedParallelogram(
    float x, float z, float widthX, float widthZ, float heightX, float heightZ, int firstChannel, int numChannels,
    const TerrainDetailTransformGroup* maskGroup, int maskFirstChannel, int maskNumChannels, int value, int& count)
{
    count = 0;
    if (!usable_ || !hasTerrainFor("edited"))
        return 0;
    const DensityMap::Parallelogram p = texelParallelogram(x, z, widthX, widthZ, heightX, heightZ);
    const int first = channelAt(densityMapChannelOffset_, firstChannel);
    int rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    int sum;
    // The mask's map, channel offset and type index come from the mask group, but the comparison
    // and its value are those set on this group by setDensityMaskParams(). A mask group without a
    // map means nothing is written.
    if (maskGroup != nullptr) {
        if (maskGroup->densityMap_ == nullptr)
            return 0;
        sum = densityMap_->setMaskedParallelogram(
            p, first, numChannels, returnValueShift_, compareTypeIndex_,
            maskGroup->densityMap_, channelAt(maskGroup->densityMapChannelOffset_, maskFirstChannel), maskNumChannels,
            maskGroup->compareTypeIndex_, maskCompareGreater_ ? 1 : 0, maskValue_, static_cast<uint32_t>(value),
            newTypeIndex_, rectX, rectY, rectWidth, rectHeight, count);
    } else {
        sum = densityMap_->setMaskedParallelogram(p, first, numChannels, returnValueShift_, compareTypeIndex_, nullptr,
                                                  0, 0, -1, 0, 0, static_cast<uint32_t>(value), newTypeIndex_, rectX,
                                                  rectY, rectWidth, rectHeight, count);
    }
    const uint32_t total = static_cast<uint32_t>(sum);
    // The write has filled in the rectangle by now. The change goes out through the map instead of
    // straight to this group's cells, because other groups may be registered with the same map.
    notifyAfterWrite(value, total, firstChannel, numChannels, rectX, rectY, rectWidth, rectHeight);
    return total;
}

void TerrainDetailTransformGroup::notifyAfterWrite(int value, uint32_t sum, int firstChannel, int numChannels,
                                                   int rectX, int rectY, int rectWidth, int rectHeight)
{
    // Nothing is announced when zero was written, the sum came back zero and no new type index is
    // set. Writing 0 with a sum of 3, or 2 with a sum of 0, does notify.
    if (value == 0 && sum == 0 && newTypeIndex_ == -1)
        return;
    densityMap_->notifyRegionChanged(numChannels, rectX, rectY, rectWidth, rectHeight,
                                     channelAt(densityMapChannelOffset_, firstChannel));
}

// Positions and sizes are in texels here, so unlike getDensityRegionWorld() this needs no terrain.
int TerrainDetailTransformGroup::getDensityRegion(float x, float z, float width, float height, int firstChannel,
                                                  int numChannels) const
{
    if (!usable_)
        return 0;
    return densityMap_->getRegionSum(roundHalfUp(x), roundHalfUp(z), roundHalfUp(width), roundHalfUp(height),
                                     channelAt(densityMapChannelOffset_, firstChannel), numChannels, returnValueShift_,
                                     compareTypeIndex_);
}

int TerrainDetailTransformGroup::getDensityRegionWorld(float x, float z, float width, float height,
                                                       int firstChannel, int numChannels) const
{
    if (!usable_ || !hasTerrainFor("read"))
        return 0;
    const int x0 = roundHalfUp(worldToTexel(x));
    const int z0 = roundHalfUp(worldToTexel(z));
    // The size is the difference of two rounded corners, not a rounded size, so rectangles that
    // share an edge neither overlap nor leave a gap. Corners at texels 10.4 and 12.6 become 10 and
    // 13, a width of 3.
    const int w = roundHalfUp(worldToTexel(static_cast<double>(x) + width)) - x0;
    const int h = roundHalfUp(worldToTexel(static_cast<double>(z) + height)) - z0;
    return densityMap_->getRegionSum(x0, z0, w, h, channelAt(densityMapChannelOffset_, firstChannel), numChannels,
                                     returnValueShift_, compareTypeIndex_);
}

bool TerrainDetailTransformGroup::saveDensityMapToFile(const char* fileName)
{
    return densityMap_ != nullptr && densityMap_->saveToFile(fileName);
}

std::string TerrainDetailTransformGroup::getDensityMapFileName() const
{
    if (densityMap_ == nullptr)
        return "";
    const std::string& name = densityMap_->getFileName();
    const size_t slash = name.rfind('/');
    // Drops the directories: "data/maps/a.dat" gives "a.dat", and a name without a slash is
    // returned whole.
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void TerrainDetailTransformGroup::setDensityNewTypeIndexMode(int mode)
{
    // Mode 1 gives -1, mode 2 gives 0, and other values restore the layer's own index. The choice
    // holds for later writes and also decides whether notifyAfterWrite() may stay silent.
    newTypeIndex_ = mode == 1 ? -1 : (mode == 2 ? 0 : densityMapTypeIndex_);
}

void TerrainDetailTransformGroup::setDensityTypeIndexCompareMode(int mode)
{
    // Besides this group's own reads and writes, the setting applies when the group serves as the
    // mask of another one.
    compareTypeIndex_ = mode == 1 ? -1 : densityMapTypeIndex_;
}

void TerrainDetailTransformGroup::setDensityMaskParams(const char* compare, int value)
{
    // A null pointer or a word other than "greater" selects the other comparison, passed to the
    // map as 0.
    maskCompareGreater_ = compare != nullptr && std::strcmp(compare, "greater") == 0;
    maskValue_ = value;
}

bool TerrainDetailTransformGroup::distanceColorOf(int column, int row, uint8_t rgb[3]) const
{
    // The texel's first bit, counted row by row: with 1024 texels a row and 16 bits each, column 5
    // of row 2 starts at 2053 * 16 = 32848. The caller must keep column and row inside the map.
    const uint32_t start = static_cast<uint32_t>(row * densityMap_->getSize() + column) *
                           static_cast<uint32_t>(densityMap_->getBitsPerTexel());
    if (densityMapTypeIndex_ != -1 && !densityMap_->typeIndexEquals(start, densityMapTypeIndex_))
        return false;
    const uint32_t v = densityMap_->getChannelValue(column, row, densityMapChannelOffset_, numDensityMapChannels_);
    // A value of v picks colour v - 1, so 0 means no colour. Values beyond the colour count and
    // entries marked invalid are refused too.
    if (v < 1 || v > static_cast<uint32_t>(numDistanceColors_) || distanceColors_[v - 1][0] == 0)
        return false;
    std::memcpy(rgb, &distanceColors_[v - 1][1], 3);
    return true;
}

void TerrainDetailTransformGroup::updateDistanceColors(int x, int y, int width, int height)
{
    BaseTerrain* terrain = terrainData();
    if (numDistanceColors_ == 0 || !usable_ || terrain == nullptr)
        return;
    const int S = densityMap_->getSize();
    if (x + width < 1 || y + height < 1 || x >= S || y >= S)
        return;
    // The far ends are worked out before x and y are clamped: x = -4 with width 10 must end at 6,
    // not at 10.
    int x1 = std::min(x + width, S), y1 = std::min(y + height, S);
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int M = static_cast<int>(terrain->getColorMapSize());
    if (M <= 0)
        return;
    // The id tells the terrain which layer is painting or restoring a texel.
    const int id = getId();
    uint8_t rgb[3];
    if (S == M) {
        for (int row = y; row < y1; ++row)
            for (int column = x; column < x1; ++column) {
                if (distanceColorOf(column, row, rgb))
                    terrain->paintColorMap(rgb, id, column, row, 1.0f);
                else
                    terrain->restoreColorMapTexel(id, column, row);
            }
        return;
    }
    if (S < M) {
        if (!warnedBiggerColorMap) {
            warnedBiggerColorMap = true;
            Log::getInstance()
                << "Warning: distance colors with a bigger lod texture than the density map is not supported yet\n";
        }
        return;
    }
    // A density map that is not a multiple of the colour map would name
    // colour texels past its last row: both lookups stay inside their maps.
    const int D = S / M;
    // Rounds outwards to whole blocks, which are then recomputed in full: with D = 4, texels 3 to
    // 5 touch columns 0 and 1.
    const int columnEnd = std::min((x1 + D - 1) / D, M);
    const int rowEnd = std::min((y1 + D - 1) / D, M);
    const float blockArea = static_cast<float>(D * D);
    for (int row = y / D; row < rowEnd; ++row) {
        for (int column = x / D; column < columnEnd; ++column) {
            int sum[3] = {0, 0, 0};
            int colored = 0;
            for (int by = 0; by < D; ++by)
                for (int bx = 0; bx < D; ++bx) {
                    const int dc = std::min(column * D + bx, S - 1), dr = std::min(row * D + by, S - 1);
                    if (distanceColorOf(dc, dr, rgb)) {
                        for (int i = 0; i < 3; ++i)
                            sum[i] += rgb[i];
                        ++colored;
                    }
                }
            // Divides by the block's full area, so uncoloured texels count as black, and the share
            // of coloured ones goes along as the weight. With D = 2 and a single texel of red 200,
            // the red is 50 and the weight 0.25; an empty block is painted with weight 0.
            const uint8_t color[3] = {uint8_t(sum[0] / (D * D)), uint8_t(sum[1] / (D * D)),
                                      uint8_t(sum[2] / (D * D))};
            terrain->paintColorMap(color, id, column, row, static_cast<float>(colored) / blockArea);
        }
    }
}
