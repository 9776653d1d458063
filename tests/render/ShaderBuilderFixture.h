// A shader builder on a fake shader device of the test's kind, over a data
// folder of small shared sources (shaderbuilder.cg declares one more
// uniform with ALBEDO_MAP, so keys with and without it differ) and a
// profile folder of its own for the user cache.
#pragma once

#include "render/ShaderBuilder.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <class Device>
class ShaderBuilderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        data_.writeFile("shared/shader/shared.cg", "float4 a;\n");
        data_.writeFile("shared/shader/functions_vs.cg", "\n");
        data_.writeFile("shared/shader/functions_fs.cg", "\n");
        data_.writeFile("shared/shader/shaderbuilder.cg", "#ifdef ALBEDO_MAP\nfloat4 b;\n#endif\n");
        builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    }
    void TearDown() override
    {
        builder_.reset();
        FileSystem::getInstance().removeAllLoaders();
    }

    // The name of key's cache files, from its program source.
    std::string nameOf(const ShaderKey& key)
    {
        std::string out;
        int counts[5];
        EXPECT_TRUE(builder_->buildProgramSource(key, out, counts));
        return builder_->cacheName(out);
    }
    std::string cacheFolder() const { return profile_.path() + "shader_cache/"; }

    TempDir data_;
    TempDir profile_;
    Device device_;
    std::unique_ptr<ShaderBuilder> builder_;
};
