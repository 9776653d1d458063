// A fixture for material tests: a temporary data folder behind the file
// system (with tiny shared shader sources, so a shader builder can be made),
// a material manager on a recording device, and wrapped textures of a chosen
// pixel format.
#pragma once

#include "support/MaterialTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceManager.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class MaterialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        data_.writeFile("shared/shader/shared.cg", "//customPos_vertex\n");
        data_.writeFile("shared/shader/functions_vs.cg", "\n");
        data_.writeFile("shared/shader/functions_fs.cg", "//customPos_fragment\n");
        data_.writeFile("shared/shader/shaderbuilder.cg", "\n");
        savedSettings_ = Texture::getSettings();
        Texture::getSettings().device = &device_;
        manager_.reset(new MaterialManager());
        manager_->setRenderDevice(&device_, profile_.path());
    }
    void TearDown() override
    {
        for (Texture* texture : textures_)
            ResourceManager::getInstance().release(texture);
        textures_.clear();
        manager_.reset();
        Texture::getSettings() = savedSettings_;
        FileSystem::getInstance().removeAllLoaders();
    }

    // A wrapped texture of that format, held once by the fixture (released
    // at the end of the test).
    Texture* texture(int format, const std::string& name)
    {
        TextureDesc desc;
        desc.format = format;
        Texture* t = new Texture(name, device_.createTexture(desc));
        t->addRef();
        textures_.push_back(t);
        return t;
    }

    // Writes a custom-shader file below the data folder; returns its name.
    std::string customShaderFile(const std::string& name, const std::string& body)
    {
        data_.writeFile(name, "<CustomShader>\n" + body + "</CustomShader>\n");
        return name;
    }

    TempDir data_;
    TempDir profile_;
    materialtest::RecordingDevice device_;
    std::unique_ptr<MaterialManager> manager_;
    std::vector<Texture*> textures_;
    TextureSettings savedSettings_;
};
