// Heightmap loading, height and normal sampling, layers and the colour map.
#include "terrain/BaseTerrain.h"

#include "base/io/Image.h"
#include "base/io/ImageUtil.h"
#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "render/IRenderDevice.h"
#include "render/ITextureObject.h"
#include "render/MaterialManager.h"
#include "render/TextureDesc.h"
#include "render/TextureResource.h"

#include <algorithm>
#include <string>

namespace {

bool isPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Counts colour textures over the process, so every build gets a new name.
unsigned colorTextureCounter = 0;

}  // namespace

BaseTerrain::BaseTerrain() = default;

BaseTerrain::~BaseTerrain()
{
    freeHeights();
    ImageUtil::freeImage(globalLayerMap_);
    globalLayerMap_ = nullptr;
    releaseLayers();
    releaseColorMap();
    for (TerrainInfoLayer& layer : infoLayers_)
        ImageUtil::freeImage(layer.image_);
}

void BaseTerrain::freeHeights()
{
    heights_.clear();
    heights_.shrink_to_fit();
    size_ = 0;
}

namespace {

// The raw height of one height-map pixel, by what the file stores: an 8-bit
// grey byte; a 16-bit grey word (little-endian in memory); with two or more
// 8-bit channels the first two make one word, high byte first (the form
// 8-bit editors can write); with two or more 16-bit channels, the first
// channel's word, since each channel already holds a whole height.
uint16_t heightSample(const uint8_t* pixel, int channels, bool sixteenBits)
{
    if (sixteenBits)
        return static_cast<uint16_t>(pixel[0] | (pixel[1] << 8));
    if (channels == 1)
        return pixel[0];
    return static_cast<uint16_t>((pixel[0] << 8) | pixel[1]);
}

} // namespace

bool BaseTerrain::loadHeightMap(const char* path)
{
    freeHeights();
    heightMapFileName_ = path != nullptr ? path : "";
    // 16-bit PNG samples stay whole: a height map's resolution is its word.
    Image* image = ImageUtil::loadImageFile(heightMapFileName_.c_str(), 0, 0, true);
    if (image == nullptr || !image->loaded) {
        Log::getInstance() << "faild to load heightmap '" << heightMapFileName_ << "'" << "\n";
        ImageUtil::freeImage(image);
        return false;
    }
    const int width = image->width;
    if (width != image->height) {
        Log::getInstance() << "load heightmap '" << heightMapFileName_ << "': height must equal width" << "\n";
        ImageUtil::freeImage(image);
        return false;
    }
    unsigned n;
    bool padded;
    if (isPowerOfTwo(width)) {
        n = static_cast<unsigned>(width) + 1;
        padded = true;
    } else if (isPowerOfTwo(width - 1)) {
        n = static_cast<unsigned>(width);
        padded = false;
    } else {
        Log::getInstance() << "load heightmap '" << heightMapFileName_ << "': width must either be n^2 or n^2+1"
                           << "\n";
        ImageUtil::freeImage(image);
        return false;
    }
    const int channels = image->channels;
    const size_t sampleBytes = image->bitDepth == 16 ? 2 : 1;
    const size_t pixels = static_cast<size_t>(width) * width;
    if (channels <= 0 || image->data.size() < pixels * channels * sampleBytes) {
        Log::getInstance() << "faild to load heightmap '" << heightMapFileName_ << "'" << "\n";
        ImageUtil::freeImage(image);
        return false;
    }

    if (channels == 1 && sampleBytes == 1) {
        // A common mistake: an 8-bit grey map gives heights of 0 to 255 out
        // of 65535, ground that looks flat.
        Log::getInstance() << "load heightmap '" << heightMapFileName_
                           << "': one 8-bit channel gives heights of 0-255 of 65535 (nearly flat ground); store"
                              " 16-bit grey, or 16-bit heights as grey (high byte) and alpha (low byte)\n";
    }
    size_ = n;
    heights_.assign(static_cast<size_t>(n) * n, 0);
    const uint8_t* data = image->data.data();
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = data + (static_cast<size_t>(y) * width + x) * channels * sampleBytes;
            heights_[x + static_cast<size_t>(y) * n] = heightSample(pixel, channels, sampleBytes == 2);
        }
    }
    if (padded) {
        const size_t total = static_cast<size_t>(n) * n;
        for (size_t i = total - n; i <= total - 2; ++i)
            heights_[i] = heights_[i - n];
        for (size_t i = n - 1; i < static_cast<size_t>(width) * n; i += n)
            heights_[i] = heights_[i - 1];
        heights_[total - 1] = static_cast<uint16_t>((heights_[total - n - 1] + heights_[total - 2]) >> 1);
    }
    ImageUtil::freeImage(image);
    // The patches set it again; height queries of a terrain whose patches
    // could not be built (no layer) still answer for the right place.
    halfSize_ = static_cast<float>(n - 1) * 0.5f;
    return true;
}

float BaseTerrain::getHeightAt(float x, float y) const
{
    const float n = static_cast<float>(size_);
    // Written so that NaN is outside too: it must never reach the casts.
    if (!(x >= 0.0f && y >= 0.0f && x < n && y < n))
        return 0.0f;
    const unsigned col = static_cast<unsigned>(x);
    const unsigned row = static_cast<unsigned>(y);
    const float hA = getHeight(col, row);
    const bool right = col + 1 < size_;
    const bool down = row + 1 < size_;
    const float hB = right ? getHeight(col + 1, row) : hA;
    const float hD = down ? getHeight(col, row + 1) : hA;
    // Past the last column or row the edge continues flat: the missing
    // corner takes its neighbour along the edge (as the normals do), so the
    // height does not fold back towards hA across the last half cell.
    const float hE = right && down ? getHeight(col + 1, row + 1) : (right ? hB : hD);
    const float fx = x - static_cast<float>(col);
    const float fy = y - static_cast<float>(row);
    return (hB * fx + hA * (1.0f - fx)) * (1.0f - fy) + fy * (fx * hE + (1.0f - fx) * hD);
}

void BaseTerrain::computeVertexNormal(unsigned row, unsigned column, float out[3]) const
{
    const unsigned up = std::max(row, 1u) - 1;
    const unsigned down = std::min(row, size_ - 2) + 1;
    const unsigned left = std::max(column, 1u) - 1;
    const unsigned right = std::min(column, size_ - 2) + 1;
    auto h = [this](unsigned r, unsigned c) { return getHeight(c, r); };
    // The surface's own normal (-dh/dx, 1, -dh/dz): the Sobel sums weigh 4
    // samples, and their difference spans two spacings inside the grid and
    // one at its border, so the slope is the same whatever the grid spacing.
    const float spanX = static_cast<float>(right - left) * unitsPerPixel_ * 4.0f;
    const float spanZ = static_cast<float>(down - up) * unitsPerPixel_ * 4.0f;
    out[0] = ((h(up, left) + 2.0f * h(row, left) + h(down, left)) -
              (h(up, right) + 2.0f * h(row, right) + h(down, right))) / spanX;
    out[1] = 1.0f;
    out[2] = ((h(up, left) + 2.0f * h(up, column) + h(up, right)) -
              (h(down, left) + 2.0f * h(down, column) + h(down, right))) / spanZ;
}

void BaseTerrain::getNormalAt(float x, float y, float out[3]) const
{
    const float n = static_cast<float>(size_);
    if (x < 0.0f || y < 0.0f || x >= n || y >= n || size_ < 2) {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        return;
    }
    const unsigned col = static_cast<unsigned>(x);
    const unsigned row = static_cast<unsigned>(y);
    float nA[3], nB[3], nD[3], nE[3];
    computeVertexNormal(row, col, nA);
    const bool right = col + 1 < size_;
    const bool down = row + 1 < size_;
    if (right)
        computeVertexNormal(row, col + 1, nB);
    else
        std::copy(nA, nA + 3, nB);
    if (down)
        computeVertexNormal(row + 1, col, nD);
    else
        std::copy(nA, nA + 3, nD);
    if (!right)
        std::copy(nD, nD + 3, nE);
    else if (down)
        computeVertexNormal(row + 1, col + 1, nE);
    else
        std::copy(nB, nB + 3, nE);
    const float fx = x - static_cast<float>(col);
    const float fy = y - static_cast<float>(row);
    for (int i = 0; i < 3; ++i)
        out[i] = fy * (fx * nE[i] + (1.0f - fx) * nD[i]) + (1.0f - fy) * (fx * nB[i] + (1.0f - fx) * nA[i]);
}

bool BaseTerrain::addLayer(const char* name, const char* detailTexturePath, float unitSize, const char* weightMapPath,
                           float plane, bool hasColor, const uint8_t color[3])
{
    ResourceManager& resources = ResourceManager::getInstance();
    Texture* texture = static_cast<Texture*>(resources.load(detailTexturePath, Resource::TYPE_TEXTURE, nullptr, true));
    Image* weightMap = ImageUtil::loadImageFile(weightMapPath);
    auto fail = [&]() {
        ImageUtil::freeImage(weightMap);
        if (texture != nullptr)
            resources.release(texture);
        return false;
    };
    if (texture == nullptr || weightMap == nullptr || !weightMap->loaded)
        return fail();
    if (weightMap->channels != 1) {
        Log::getInstance() << "Error: Terrain weightmap '" << weightMapPath
                           << "' incorrect format. Must be 8bit single channel.\n";
        return fail();
    }
    if (!layers_.empty() && (weightMap->width != layers_[0].weightMap_->width ||
                             weightMap->height != layers_[0].weightMap_->height)) {
        Log::getInstance() << "Error: Terrain weightmap '" << weightMapPath << "' size incorrect. Same size is needed.\n";
        return fail();
    }

    uint8_t distanceColor[3] = {128, 128, 128};
    if (hasColor) {
        std::copy(color, color + 3, distanceColor);
    } else {
        Image* detail = ImageUtil::loadImageFile(detailTexturePath);
        if (detail == nullptr || !detail->loaded) {
            ImageUtil::freeImage(detail);
            return fail();
        }
        // A running halving average over every pixel but the last. Three
        // bytes from each pixel's start: a one-channel image would read past
        // its end at the last pixels, so it uses its one channel thrice.
        const size_t pixels = static_cast<size_t>(detail->width) * detail->height;
        const int channels = detail->channels;
        unsigned e[3] = {128, 128, 128};
        for (size_t p = 0; p + 1 < pixels; ++p) {
            const uint8_t* at = detail->data.data() + p * channels;
            for (int c = 0; c < 3; ++c) {
                const unsigned value = channels == 1 ? at[0] : at[c];
                e[c] = (e[c] + value) / 2;
            }
        }
        for (int c = 0; c < 3; ++c)
            distanceColor[c] = static_cast<uint8_t>(e[c]);
        ImageUtil::freeImage(detail);
    }

    TerrainLayer layer;
    layer.repeat_ = static_cast<float>(size_ > 0 ? size_ - 1 : 0) * unitsPerPixel_ / unitSize;
    layer.name_ = name != nullptr ? name : "";
    layer.detailTexture_ = texture;
    layer.weightMapFileName_ = weightMapPath;
    layer.plane_ = plane;
    layer.hasDistanceColor_ = hasColor;
    std::copy(distanceColor, distanceColor + 3, layer.distanceColor_);
    layer.weightMap_ = weightMap;
    layers_.push_back(layer);
    return true;
}

bool BaseTerrain::addInfoLayer(const char* path, const char* name)
{
    Image* image = ImageUtil::loadImageFile(path);
    if (image == nullptr || !image->loaded) {
        ImageUtil::freeImage(image);
        return false;
    }
    TerrainInfoLayer layer;
    layer.name_ = name != nullptr ? name : "";
    layer.fileName_ = path;
    layer.image_ = image;
    infoLayers_.push_back(layer);
    return true;
}

bool BaseTerrain::loadGlobalLayerMap(const char* path)
{
    ImageUtil::freeImage(globalLayerMap_);
    globalLayerMap_ = nullptr;
    globalLayerMapFileName_ = path != nullptr ? path : "";
    // The map is optional: a terrain without one says nothing.
    if (globalLayerMapFileName_.empty())
        return false;
    Image* image = ImageUtil::loadImageFile(globalLayerMapFileName_.c_str());
    if (image == nullptr || !image->loaded) {
        Log::getInstance() << "Error: global layer map '" << globalLayerMapFileName_ << "' could not be loaded"
                           << "\n";
        ImageUtil::freeImage(image);
        return false;
    }
    if (image->channels != 3) {
        Log::getInstance() << "Error: global layer map '" << globalLayerMapFileName_ << "' does not have 3 channels"
                           << "\n";
        ImageUtil::freeImage(image);
        return false;
    }
    globalLayerMap_ = image;
    return true;
}

void BaseTerrain::createColorTexture()
{
    releaseColorMap();
    const unsigned s = colorMapSize_;
    if (s == 0)
        return;
    const size_t texels = static_cast<size_t>(s) * s;
    // The colours are blended into the resampled global map in place, and
    // the resampled weight maps are gone before the upload: the copies held
    // at once are what the size's budget counts (validLodTextureSize).
    std::vector<uint8_t> buffer(texels * 3, 255);
    if (globalLayerMap_ != nullptr)
        ImageUtil::resampleBilinear(globalLayerMap_->data.data(), globalLayerMap_->width, globalLayerMap_->height, 3,
                                    buffer.data(), static_cast<int>(s), static_cast<int>(s));
    {
        std::vector<std::vector<uint8_t>> weights(layers_.size(), std::vector<uint8_t>(texels));
        for (size_t l = 0; l < layers_.size(); ++l) {
            const Image* map = layers_[l].weightMap_;
            ImageUtil::resampleBilinear(map->data.data(), map->width, map->height, 1, weights[l].data(),
                                        static_cast<int>(s), static_cast<int>(s));
        }
        const float g = globalLayerWeight_;
        for (size_t t = 0; t < texels; ++t) {
            float sum = 0.0f;
            for (size_t l = 0; l < layers_.size(); ++l)
                sum += weights[l][t] / 255.0f;
            // Normalised weight maps never sum to 0; an unpainted texel keeps
            // the global colour instead of dividing by zero.
            const float d = sum > 0.0f ? 1.0f / sum : 0.0f;
            for (int c = 0; c < 3; ++c) {
                float k = 0.0f;
                for (size_t l = 0; l < layers_.size(); ++l)
                    k += layers_[l].distanceColor_[c] * (weights[l][t] / 255.0f * d);
                buffer[t * 3 + c] = static_cast<uint8_t>(k * (1.0f - g) + buffer[t * 3 + c] * g);
            }
        }
    }

    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    if (device != nullptr) {
        TextureDesc desc;
        desc.data = buffer.data();
        desc.mipsInData = 0;
        desc.mipLevels = dynamicColorMap_ ? 0 : -1;
        desc.width = static_cast<int>(s);
        desc.height = static_cast<int>(s);
        desc.depth = 1;
        desc.type = TEX_2D;
        desc.format = PF_BYTE_RGB24;
        desc.usage = 5;
        desc.minFilter = desc.mipFilter = desc.magFilter = FILTER_LINEAR;
        desc.wrapS = desc.wrapT = desc.wrapR = WRAP_REPEAT;
        desc.maxAnisotropy = 2.0f;
        ITextureObject* object = device->createTexture(desc);
        if (object != nullptr) {
            const std::string name = "BaseTerrainColorTexture" + std::to_string(colorTextureCounter++);
            colorTexture_ = new Texture(name, object);
            colorTexture_->addRef();
            ResourceManager::getInstance().registerResource(name, colorTexture_);
        } else {
            Log::getInstance() << "Error: terrain colour texture could not be created\n";
        }
    } else {
        Log::getInstance() << "Error: terrain colour texture needs a render device\n";
    }

    if (dynamicColorMap_) {
        unpaintedColorMap_ = buffer;
        liveColorMap_ = std::move(buffer);
        texelOwners_.assign(texels, 0);
    }
    colorMapDirty_ = false;
}

void BaseTerrain::paintColorMap(const uint8_t color[3], int layerId, int column, int row, float amount)
{
    if (texelOwners_.empty())
        return;
    const size_t texel = static_cast<size_t>(column) + static_cast<size_t>(row) * colorMapSize_;
    const int32_t owner = texelOwners_[texel];
    if (owner != layerId && owner != 0 && !(amount > 0.5f))
        return;
    for (int c = 0; c < 3; ++c)
        liveColorMap_[texel * 3 + c] =
            static_cast<uint8_t>((1.0f - amount) * unpaintedColorMap_[texel * 3 + c] + color[c]);
    texelOwners_[texel] = amount > 0.5f ? layerId : 0;
    colorMapDirty_ = true;
}

void BaseTerrain::restoreColorMapTexel(int layerId, int column, int row)
{
    if (texelOwners_.empty())
        return;
    const size_t texel = static_cast<size_t>(column) + static_cast<size_t>(row) * colorMapSize_;
    const int32_t owner = texelOwners_[texel];
    if (owner != layerId && owner != 0)
        return;
    for (int c = 0; c < 3; ++c)
        liveColorMap_[texel * 3 + c] = unpaintedColorMap_[texel * 3 + c];
    texelOwners_[texel] = 0;
    colorMapDirty_ = true;
}

void BaseTerrain::updateColorTexture()
{
    if (colorMapDirty_ && !liveColorMap_.empty() && colorTexture_ != nullptr &&
        colorTexture_->getTextureObject() != nullptr) {
        ITextureObject* object = colorTexture_->getTextureObject();
        LockedRegion region;
        object->lock(0, 0, 0, static_cast<int>(colorMapSize_), static_cast<int>(colorMapSize_), 1, 0, 0, 1, &region);
        region.data = liveColorMap_.data();
        object->unlock(&region);
    }
    colorMapDirty_ = false;
}

void BaseTerrain::releaseColorMap()
{
    if (colorTexture_ != nullptr) {
        ResourceManager::getInstance().release(colorTexture_);
        colorTexture_ = nullptr;
    }
    liveColorMap_.clear();
    unpaintedColorMap_.clear();
    texelOwners_.clear();
    colorMapDirty_ = false;
}

void BaseTerrain::releaseLayer(unsigned index)
{
    if (index >= layers_.size())
        return;
    TerrainLayer& layer = layers_[index];
    if (layer.detailTexture_ != nullptr)
        ResourceManager::getInstance().release(layer.detailTexture_);
    ImageUtil::freeImage(layer.weightMap_);
    layers_.erase(layers_.begin() + index);
}

void BaseTerrain::releaseLayers()
{
    while (!layers_.empty())
        releaseLayer(static_cast<unsigned>(layers_.size() - 1));
}
