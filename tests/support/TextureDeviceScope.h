// Points the textures and the process-wide material manager at a test's
// device, with the texture loader registered, until the scope ends: what a
// terrain or foliage layer needs to build.
#pragma once

#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"

#include <string>

class IRenderDevice;

class TextureDeviceScope {
public:
    // What the textures start from: the caller's settings (a binding test
    // sees what its script set), or the defaults (a pixel test draws the
    // same whatever ran before it). Either way they are put back at the end.
    enum Settings { KEEP_SETTINGS, DEFAULT_SETTINGS };

    ~TextureDeviceScope() { detach(); }

    // profileFolder holds the shader cache the material manager writes.
    void attach(IRenderDevice* device, const std::string& profileFolder, Settings settings = KEEP_SETTINGS)
    {
        detach();
        saved_ = Texture::getSettings();
        if (settings == DEFAULT_SETTINGS)
            Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device;
        MaterialManager::getInstance().setRenderDevice(device, profileFolder);
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
        attached_ = true;
    }
    // Before the device closes: the manager's device objects go first.
    void detach()
    {
        if (!attached_)
            return;
        attached_ = false;
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        Texture::getSettings() = saved_;
    }

private:
    TextureSettings saved_;
    bool attached_ = false;
};
