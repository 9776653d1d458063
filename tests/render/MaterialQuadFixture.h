// A window with a material manager on its device (the shipped shaders) and
// one textured quad facing +z, drawn the way the scene renderer draws a
// material's first-light pass under one directional light, so pixel tests
// see what a material puts on the screen.
#pragma once

#include "support/RenderTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/CustomShader.h"
#include "render/IMaterialObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/Material.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/ShaderBuilder.h"
#include "render/ShaderKey.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class MaterialQuadFixture : public ::testing::Test {
protected:
    // A square window of `size` pixels; the scene's ambient and the sun's
    // diffuse colour are greys of the given levels.
    MaterialQuadFixture(int size, float ambient, float sunDiffuse)
        : size_(size), ambient_(ambient), sunDiffuse_(sunDiffuse)
    {
    }

    // Files are found in data_ first, then in the demo's folder.
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(size_, size_));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 5));
        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_TEST_DATA_DIR "/../../demo/", 10));
        saved_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device_;
        manager_.reset(new MaterialManager());
        manager_->setRenderDevice(device_, profile_.path());

        const float quad[] = {
            // position, normal, texture coordinates
            -1, -1, 0, 0, 0, 1, 0, 0, 1, -1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1,
            -1, -1, 0, 0, 0, 1, 0, 0, 1, 1,  0, 0, 0, 1, 1, 1, -1, 1, 0, 0, 0, 1, 0, 1,
        };
        VertexBufferDesc vbDesc;
        vbDesc.data = quad;
        vbDesc.size = sizeof quad;
        buffer_.reset(device_->createVertexBuffer(vbDesc));
        VertexDeclarationDesc declDesc;
        declDesc.position.type = VET_FLOAT3;
        declDesc.normal.type = VET_FLOAT3;
        declDesc.texCoord[0].type = VET_FLOAT2;
        declaration_.reset(device_->createVertexDeclaration(declDesc));
        ASSERT_TRUE(buffer_ && declaration_);

        state_.device = device_;
        state_.cameraPosition = Vector3(0, 0, 2);
        state_.ambientColor[0] = state_.ambientColor[1] = state_.ambientColor[2] = ambient_;
        state_.setObjectMatrix(&object_);
        sun_.type = 0; // shines down -z onto the quad, which faces +z
        sun_.diffuseColor[0] = sun_.diffuseColor[1] = sun_.diffuseColor[2] = sunDiffuse_;
        context_.state = &state_;
        context_.lights = lights_;
        context_.lightCount = 1;
    }

    void TearDown() override
    {
        buffer_.reset();
        declaration_.reset();
        manager_.reset();
        Texture::getSettings() = saved_;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    // The programs for the material's first-light pass key with one
    // directional light (its count sits at bits 34-36 of the light
    // configuration), with the custom shader's names at the context's level.
    bool buildPrograms(Material* material)
    {
        const uint32_t word0 = material->getPassKey(4, context_.lodLevel);
        if (!word0)
            return false;
        const ShaderKey key(word0, 0, 0, 1u << (34 - 32));
        const CustomShader::LodLevel* level = nullptr;
        if (material->getCustomShader())
            level = material->getCustomShader()->getLodLevelAt(context_.lodLevel);
        Shader* vs = nullptr;
        Shader* fs = nullptr;
        manager_->getShaderBuilder()->getShaders(key, level ? &level->textureNames : nullptr,
                                                 level ? &level->parameterSlots : nullptr, vs, fs);
        context_.vertexShader = vs;
        context_.fragmentShader = fs;
        return vs && fs;
    }

    // Clears the window to black and draws the quad with the material and
    // the programs buildPrograms made over a viewport of width x height at
    // the device's origin; false when the material would not bind.
    bool drawQuad(Material* material, const IMaterialObject* object, int width, int height)
    {
        const float black[4] = {0, 0, 0, 1};
        device_->setViewport(0, 0, size_, size_);
        device_->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
        device_->setViewport(0, 0, width, height);
        device_->disableDepthTest();
        device_->setCullMode(CULL_NONE);
        device_->setVertexShader(context_.vertexShader->getProgram());
        device_->setFragmentShader(context_.fragmentShader->getProgram());
        const bool bound = material->bind(context_, true);
        if (bound) {
            material->setParameters(object, context_);
            device_->setVertexStream(buffer_.get());
            device_->setIndexBuffer(nullptr);
            device_->setVertexDeclaration(declaration_.get());
            device_->drawPrimitives(6, 0, PRIM_TRIANGLE_LIST, 0, 6);
            device_->unsetVertexDeclaration();
            material->unbind(context_);
        }
        device_->unsetVertexShader();
        device_->unsetFragmentShader();
        device_->flush();
        return bound;
    }

    const int size_;
    const float ambient_, sunDiffuse_;
    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir data_, profile_;
    TextureSettings saved_;
    std::unique_ptr<MaterialManager> manager_;
    std::unique_ptr<IVertexBuffer> buffer_;
    std::unique_ptr<IVertexDeclaration> declaration_;
    MaterialRenderState state_;
    Matrix4 object_;
    MaterialLight sun_;
    const MaterialLight* lights_[1] = {&sun_};
    MaterialBindContext context_;
};
