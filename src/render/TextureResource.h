// The texture resource (type 0): an image file decoded and uploaded to the
// render device as a texture object, shared by name through the resource
// manager; or an existing device texture wrapped so that it can be held and
// released like a loaded one.
#pragma once

#include "base/io/Resource.h"

#include <string>

class IRenderDevice;
class ITextureObject;
struct Image;

// What texture loading takes from the engine's start-up: the device and the
// filter and quality settings. The engine manager fills it once the device
// and the settings exist; textures read it when they load and upload.
struct TextureSettings {
    IRenderDevice* device = nullptr; // not owned; outlives every texture upload
    int skipMipmaps = 0;             // top mip levels of a DDS file left out
    float anisotropy = 0.0f;         // above 0: anisotropic filtering with this maximum
    bool trilinear = false;          // false: point filtering between mip levels
    bool classTextureFlag = true;    // copied into each texture, read by nobody here
};

class Texture : public Resource {
public:
    // The settings every texture reads; process-wide, main thread only.
    static TextureSettings& getSettings();

    // A texture to be loaded from the file of that name (the loader's form).
    Texture(const std::string& name, int type);
    // Wraps an existing device texture, which it takes over: loaded and
    // created from the start, and a reload leaves it untouched.
    Texture(const std::string& name, ITextureObject* textureObject);
    ~Texture() override;

    bool load() override;
    bool create() override { return upload(); }
    void destroyCreated() override { unload(); }
    void unloadData() override { freeImage(); }

    bool upload();
    void unload();
    void freeImage();

    // Whether the texture carries an alpha channel: from the device
    // texture's format once uploaded, else from the decoded image.
    bool hasAlpha() const;

    ITextureObject* getTextureObject() const { return textureObject_; }
    const Image* getImage() const { return image_; }
    // The path actually decoded by the last load (a ".dds" beside the file
    // when there is one).
    const std::string& getLoadedPath() const { return loadedPath_; }
    bool getClassTextureFlag() const { return classTextureFlag_; }
    bool isRepeat() const { return repeat_; }
    void setRepeat(bool repeat) { repeat_ = repeat; }

    // True for the pixel formats that carry alpha (DXT1 with its one-bit
    // alpha does not count).
    static bool formatHasAlpha(int format);

private:
    bool classTextureFlag_;
    Image* image_ = nullptr;                  // owned, freed through ImageUtil
    ITextureObject* textureObject_ = nullptr; // owned when ownsTextureObject_
    bool ownsTextureObject_ = true;
    bool repeat_ = true;
    std::string loadedPath_;
};
