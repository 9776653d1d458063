// Loading, uploading and unloading of texture resources.
#include "render/TextureResource.h"

#include "base/3d/PixelFormat.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/Image.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/log/Log.h"
#include "render/IRenderDevice.h"
#include "render/ITextureObject.h"
#include "render/TextureDesc.h"

namespace {

// A texture here passes through two stages: load decodes an image file into memory, and upload
// turns that image into a device texture and then drops the decoded copy. The loaded flag follows
// the decoded image and the created flag the device texture, so a file texture that has been
// uploaded is created but no longer loaded. Upload therefore needs a successful load before it,
// and its failures after that check also free the image, so another attempt has to decode again.
// Device, filter and mipmap choices come from one shared settings record, read at the moment of
// use.
bool isPowerOfTwo(int value)
{
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is zero only when
    // a single bit was set: 64 & 63 is 0, but 96 & 95 is 64. The lower bound keeps out 0, which
    // would pass the bit test.
    return value >= 1 && (value & (value - 1)) == 0;
}

} // namespace

TextureSettings& Texture::getSettings()
{
    // Built on the first call and returned by reference, so a change made through one call is seen
    // by every later reader.
    static TextureSettings settings;
    return settings;
}

// The flag is copied at construction, so a later change of the settings does not reach textures
// that already exist. No file is touched until load.
Texture::Texture(const std::string& name, int type)
    : Resource(name, type, true), classTextureFlag_(getSettings().classTextureFlag)
{
}

Texture::Texture(const std::string& name, ITextureObject* textureObject)
    : Resource(name, TYPE_TEXTURE, true), classTextureFlag_(getSettings().classTextureFlag),
      textureObject_(textureObject)
{
    // Both flags are set at once, so load and upload return early and never try to read a file of
    // this name.
    setLoaded(true);
    setCreated(true);
    setCustomReloader(new EmptyResourceReloader());
}

Texture::~Texture()
{
    // Ownership starts out true and the wrapping constructor leaves it so, which means a wrapped
    // device texture is deleted here as well.
    if (ownsTextureObject_)
        delete textureObject_;
    textureObject_ = nullptr;
    freeImage();
}

bool Texture::load()
{
    if (isLoaded() || isCreated())
        return isLoaded();

    std::string path = getName();
    std::string::size_type dot = path.rfind('.');
    if (dot != std::string::npos) {
        // For "wood.png" this tries "wood.dds" first. The file is opened only to learn whether it
        // exists and is closed again at once; the decoder later opens it by path. A name without a
        // dot is used as it stands.
        std::string dds = path.substr(0, dot) + ".dds";
        if (File* file = FileSystem::getInstance().open(dds.c_str(), File::MODE_READ)) {
            delete file;
            path = dds;
        }
    }
    loadedPath_ = path;

    freeImage();
    image_ = ImageUtil::loadImageFile(path.c_str(), 1, getSettings().skipMipmaps);
    // An image object that comes back with its own loaded flag unset counts as a failure. It stays
    // in image_ until the next freeImage call, which the next load or the destructor makes.
    setLoaded(image_ && image_->loaded);
    return isLoaded();
}

bool Texture::upload()
{
    if (isCreated() || !isLoaded())
        return isCreated();

    IRenderDevice* device = getSettings().device;
    if (!device) {
        Log::getInstance() << "Error: Texture, no render device (" << getName() << ")\n";
        freeImage();
        return false;
    }

    const Image& image = *image_;
    // Sizes such as 640 x 480 pass only on a device that supports them; both sides must be powers
    // of two otherwise.
    if ((!isPowerOfTwo(image.width) || !isPowerOfTwo(image.height)) && !device->supportsNPOT()) {
        Log::getInstance() << "Error: Texture, width or height doesn't equal 2^n\n";
        freeImage();
        return false;
    }
    if (image.width > device->getMaxTextureSize() || image.height > device->getMaxTextureSize()) {
        Log::getInstance() << "Error: Texture, width or height to big\n";
        freeImage();
        return false;
    }

    TextureDesc desc;
    bool failed = false;
    // A wrong component type does not return yet, so the layout checks below can log their errors
    // too. The failed flag is tested once, before the device is asked for anything.
    if (image.componentType != 1) {
        Log::getInstance() << "Error: Texture, invalid component type, only unsigned byte supported ("
                           << getName() << ")\n";
        failed = true;
    }

    // The channel count decides between the two DXT1 forms: four channels select the variant with
    // alpha, three the one without.
    if (image.channels == 4) {
        switch (image.layout) {
        case IL_RGBA: desc.format = PF_BYTE_RGBA32; break;
        case IL_BGRA: desc.format = PF_BYTE_BGRA32; break;
        case IL_DXT1: desc.format = PF_DXT1_A; break;
        case IL_DXT3: desc.format = PF_DXT3; break;
        case IL_DXT5: desc.format = PF_DXT5; break;
        default:
            Log::getInstance() << "Error: Texture, invalid 4-channel format (" << getName() << ")\n";
            failed = true;
        }
    } else if (image.channels == 3) {
        switch (image.layout) {
        case IL_DXT1: desc.format = PF_DXT1; break;
        case IL_BGR: desc.format = PF_BYTE_BGR24; break;
        case IL_RGB: desc.format = PF_BYTE_RGB24; break;
        default:
            Log::getInstance() << "Error: Texture, invalid 3-channel format (" << getName() << ")\n";
            failed = true;
        }
    } else {
        Log::getInstance() << "Error: Texture, invalid number of channels (" << getName() << ")\n";
        failed = true;
    }

    desc.width = image.width;
    desc.height = image.height;
    // The descriptor only borrows the pixels from image_, so the image must stay alive until
    // createTexture has returned.
    desc.data = image.data.empty() ? nullptr : image.data.data();
    // A positive count means the file's own mip levels follow in the same data. With zero, the
    // descriptor keeps its default mip fields.
    if (image.mipCount > 0) {
        desc.mipLevels = image.mipCount;
        desc.mipsInData = 1;
    }

    const TextureSettings& settings = getSettings();
    desc.minFilter = FILTER_LINEAR;
    desc.mipFilter = FILTER_LINEAR;
    desc.magFilter = FILTER_LINEAR;
    desc.maxAnisotropy = 0.0f;
    // Anisotropy takes precedence: when it is above 0 the mip filter stays linear and the
    // trilinear setting is not looked at.
    if (settings.anisotropy > 0.0f) {
        desc.maxAnisotropy = settings.anisotropy;
        desc.minFilter = FILTER_ANISOTROPIC;
        desc.magFilter = FILTER_ANISOTROPIC;
    } else if (!settings.trilinear) {
        desc.mipFilter = FILTER_POINT;
    }

    if (failed) {
        freeImage();
        return false;
    }
    textureObject_ = device->createTexture(desc);
    ownsTextureObject_ = true;
    setCreated(textureObject_ != nullptr);
    // The decoded data is not kept once the device has its copy.
    freeImage();
    return isCreated();
}

// Leaves the loaded flag and any decoded image alone; only the device side is given up.
void Texture::unload()
{
    if (ownsTextureObject_) {
        delete textureObject_;
        textureObject_ = nullptr;
    }
    setCreated(false);
}

// May be called repeatedly: without an image it only clears the loaded flag.
void Texture::freeImage()
{
    if (image_) {
        ImageUtil::freeImage(image_);
        image_ = nullptr;
    }
    setLoaded(false);
}

bool Texture::formatHasAlpha(int format)
{
    switch (format) {
    case PF_A8:
    case PF_BYTE_LA16:
    case PF_BYTE_RGBA32:
    case PF_BYTE_BGRA32:
    case PF_DXT3:
    case PF_DXT5:
    case PF_FLOAT_RGBA64:
    case PF_FLOAT_RGBA128:
    case PF_SHORT_RGBA64:
        return true;
    default:
        return false;
    }
}

// The device texture's format is asked first because the decoded image is gone after an upload.
// With neither present the answer is false.
bool Texture::hasAlpha() const
{
    if (textureObject_)
        return formatHasAlpha(textureObject_->getFormat());
    if (image_)
        return image_->channels > 3;
    return false;
}
