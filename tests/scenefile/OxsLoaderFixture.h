// A fixture for loader tests: a temporary data folder behind the file
// system, the process-wide material cache on a recording device, a texture
// loader, and helpers that write a scene document and load it.
#pragma once

#include "support/MaterialTestSupport.h"

#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "scenegraph/Node.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"
#include "support/RecordingLogSink.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class OxsLoaderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.writeStubShaders(true);
        savedSettings_ = Texture::getSettings();
        Texture::getSettings().device = &device_;
        ResourceManager::getInstance().registerLoader(Resource::TYPE_TEXTURE,
                                                      new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
        MaterialManager::getInstance().setRenderDevice(&device_, profile_.path());
        savedHooks_ = OxsLoader::hooks();
        OxsLoader::hooks() = OxsLoader::Hooks();
    }

    void TearDown() override
    {
        delete root_;
        root_ = nullptr;
        OxsLoader::hooks() = savedHooks_;
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        Texture::getSettings() = savedSettings_;
    }

    // Writes the document under the data folder and loads it; the root (or
    // null) is kept and deleted at the end of the test.
    TransformGroup* loadText(const std::string& xml, const std::string& path = "scene.oxs", bool physics = false)
    {
        data_.writeFile(path, xml);
        delete root_;
        root_ = OxsLoader::loadSceneFile(path.c_str(), physics);
        return root_;
    }

    // The document <oxS version="1.6"> with body inside.
    static std::string doc(const std::string& body, const std::string& version = "1.6")
    {
        return "<?xml version=\"1.0\"?>\n<oxS version=\"" + version + "\" name=\"test\">\n" + body + "</oxS>\n";
    }
    static std::string scene(const std::string& nodes) { return "<Scene>\n" + nodes + "</Scene>\n"; }

    // The first node of that name in the subtree, depth first; null when
    // there is none or it is not a T.
    template <typename T = TransformGroup>
    static T* find(Node* node, const std::string& name)
    {
        if (!node)
            return nullptr;
        if (name == node->getName())
            return dynamic_cast<T*>(node);
        for (Node* child : node->getChildren())
            if (T* found = find<T>(child, name))
                return found;
        return nullptr;
    }

    // Writes a small PNG of one colour below the data folder.
    void png(const std::string& name, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0)
    {
        const uint8_t pixel[3] = {r, g, b};
        ASSERT_TRUE(materialtest::writePng(data_.file(name), 2, 2, 3, pixel));
    }

    TestDataFolder data_;
    TempDir profile_;
    materialtest::RecordingDevice device_;
    TextureSettings savedSettings_;
    OxsLoader::Hooks savedHooks_;
    TransformGroup* root_ = nullptr;
};
