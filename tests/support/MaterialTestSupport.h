// A recording render device for texture and material tests: it keeps every
// texture description it was given, hands out texture objects that report
// their deletion, makes programs with the parameter and sampler names a test
// chooses, and records texture-unit, parameter and apply calls in order.
#pragma once

#include "support/FakeShaderDevice.h"
#include "support/TestImageUtil.h"

#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "render/ITextureObject.h"
#include "render/IndexBufferDesc.h"
#include "render/RenderMapBudget.h"
#include "render/Shader.h"
#include "render/TextureDesc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace materialtest {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class FakeTexture : public ITextureObject {
public:
    FakeTexture(const TextureDesc& desc, int* deletions) : desc_(desc), deletions_(deletions)
    {
        // The names for log lines are the caller's and live only during the call.
        desc_.owner = desc_.what = nullptr;
    }
    ~FakeTexture() override
    {
        if (deletions_)
            ++*deletions_;
        RenderMapBudget::releaseTarget(this);
    }
    int getType() override { return desc_.type; }
    int getFormat() override { return desc_.format; }
    int getWidth() override { return desc_.width; }
    int getHeight() override { return desc_.height; }
    int getNumFaces() override { return desc_.type == TEX_CUBE ? 6 : 1; }
    void lock(int, int, int, int, int, int, int, int, int, LockedRegion*) override {}
    void unlock(LockedRegion*) override {}
    void readBack(void*, int) override {}
    unsigned getMemorySize() override { return 0; }

    TextureDesc desc_;

private:
    int* deletions_;
};

// A parameter block that keeps the last value written at each index.
class RecordingParameters : public fakedevice::FakeParameters {
public:
    using FakeParameters::FakeParameters;
    void setFloat4(int index, const float v[4]) override { values[index].assign(v, v + 4); }
    std::map<int, std::vector<float>> values;
};

class RecordingProgram : public fakedevice::FakeProgram {
public:
    RecordingProgram(const ShaderDesc& desc, const fakedevice::NameList& names, const std::vector<std::string>& samplers,
                     int* blocksMade)
        : FakeProgram(desc, names, samplers), blocksMade_(blocksMade)
    {
    }
    IShaderParameters* createShaderParameters() override
    {
        ++*blocksMade_;
        return new RecordingParameters(names, samplers);
    }

private:
    int* blocksMade_;
};

struct DeviceCall {
    enum Op { SET_TEXTURE, SET_PARAMETER, SET_PARAMETER_ARRAY, SET_MATRIX, APPLY } op;
    bool fragment = false;
    int index = 0; // parameter index or texture unit
    std::vector<float> values;
    ITextureObject* texture = nullptr;
    IShaderParameters* block = nullptr;
};

class RecordingDevice : public fakedevice::FakeShaderDevice {
public:
    bool supportsNPOT() override { return npot; }
    int getMaxTextureSize() override { return maxTextureSize; }
    ITextureObject* createTexture(const TextureDesc& desc) override
    {
        textureDescs.push_back(desc);
        textureDescs.back().owner = textureDescs.back().what = nullptr; // the caller's, for the call only
        const uint8_t* bytes = static_cast<const uint8_t*>(desc.data);
        textureBytes.push_back(bytes ? std::vector<uint8_t>(bytes, bytes + 4) : std::vector<uint8_t>());
        if (failTextures)
            return nullptr;
        // As the real device does: render targets within the scene's
        // render-map budget.
        TextureDesc made = desc;
        if (!RenderMapBudget::reserveTarget(made))
            return nullptr;
        FakeTexture* texture = new FakeTexture(made, &textureDeletions);
        RenderMapBudget::adoptTarget(texture, made);
        return texture;
    }
    IShaderObject* createShader(const ShaderDesc& desc) override
    {
        return new RecordingProgram(desc, compiledParameters, compiledSamplers, &blocksMade);
    }
    // Index buffers are recorded (width and size) and not made.
    IIndexBuffer* createIndexBuffer(const IndexBufferDesc& desc) override
    {
        indexBuffers.push_back(desc);
        indexBuffers.back().data = nullptr;
        return nullptr;
    }
    void setTexture(unsigned unit, ITextureObject* texture) override
    {
        DeviceCall call;
        call.op = DeviceCall::SET_TEXTURE;
        call.index = static_cast<int>(unit);
        call.texture = texture;
        calls.push_back(call);
        units[unit] = texture;
    }
    void setShaderParameter(bool fragment, int index, const float v[4]) override
    {
        record(DeviceCall::SET_PARAMETER, fragment, index, v, 4);
    }
    void setShaderParameterArray(bool fragment, int index, const float* v, unsigned count) override
    {
        record(DeviceCall::SET_PARAMETER_ARRAY, fragment, index, v, 4 * count);
    }
    void setShaderMatrix(bool fragment, int index, const Matrix4& m) override
    {
        record(DeviceCall::SET_MATRIX, fragment, index, m.data(), 16);
    }
    void applyShaderParameters(bool fragment, IShaderParameters* block) override
    {
        DeviceCall call;
        call.op = DeviceCall::APPLY;
        call.fragment = fragment;
        call.block = block;
        calls.push_back(call);
    }

    // The last value set directly at a parameter index, empty when none.
    std::vector<float> lastParameter(bool fragment, int index) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op != DeviceCall::SET_TEXTURE && it->op != DeviceCall::APPLY && it->fragment == fragment &&
                it->index == index)
                return it->values;
        return std::vector<float>();
    }
    // The texture-unit calls in order, as (unit, texture).
    std::vector<std::pair<int, ITextureObject*>> textureCalls() const
    {
        std::vector<std::pair<int, ITextureObject*>> out;
        for (const DeviceCall& c : calls)
            if (c.op == DeviceCall::SET_TEXTURE)
                out.emplace_back(c.index, c.texture);
        return out;
    }

    // A Shader whose program has these parameters and samplers.
    std::unique_ptr<Shader> makeShader(bool isVertex, const fakedevice::NameList& parameters,
                                       const std::vector<std::string>& samplers,
                                       const std::vector<std::string>* textureNames = nullptr,
                                       const Shader::ParameterMap* parameterMap = nullptr,
                                       const int lightCounts[5] = nullptr)
    {
        static const int noLights[5] = {0, 0, 0, 0, 0};
        compiledParameters = parameters;
        compiledSamplers = samplers;
        std::unique_ptr<Shader> shader(new Shader(ShaderKey(1, 0, 0, 0)));
        shader->createFromSource(*this, isVertex, "// test", textureNames, parameterMap,
                                 lightCounts ? lightCounts : noLights);
        return shader;
    }

    bool npot = false;
    int maxTextureSize = 4096;
    bool failTextures = false;
    std::vector<TextureDesc> textureDescs;
    std::vector<IndexBufferDesc> indexBuffers;
    std::vector<std::vector<uint8_t>> textureBytes; // the first four bytes of each texture's data
    int textureDeletions = 0;
    int blocksMade = 0;
    std::vector<DeviceCall> calls;
    std::map<unsigned, ITextureObject*> units;

private:
    void record(DeviceCall::Op op, bool fragment, int index, const float* v, unsigned count)
    {
        DeviceCall call;
        call.op = op;
        call.fragment = fragment;
        call.index = index;
        call.values.assign(v, v + count);
        calls.push_back(call);
    }
};

#pragma GCC diagnostic pop

// An 8-bit image of the given size and channel count (1, 3 or 4), every
// pixel the same bytes, saved as PNG.
inline bool writePng(const std::string& path, int width, int height, int channels, const uint8_t* pixel)
{
    return TestImageUtil::writePng(path, width, height, channels, [&](int, int, uint8_t* out) {
        std::copy(pixel, pixel + channels, out);
    });
}

// An uncompressed 32-bit (RGBA byte order) DDS file of width x height with
// mipLevels levels in all, each level filled with the byte of its number.
inline std::string makeDds(uint32_t width, uint32_t height, uint32_t mipLevels)
{
    std::string bytes(128, '\0');
    auto put = [&](int offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); };
    std::memcpy(&bytes[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | (mipLevels > 1 ? 0x20000 : 0));
    put(12, height);
    put(16, width);
    put(28, mipLevels);
    put(76, 32);
    put(80, 0x40 | 0x1); // RGB with alpha
    put(88, 32);
    put(92, 0x000000ff);
    put(96, 0x0000ff00);
    put(100, 0x00ff0000);
    put(104, 0xff000000);
    put(108, 0x1000 | (mipLevels > 1 ? 0x400000 | 0x8 : 0));
    uint32_t w = width, h = height;
    for (uint32_t level = 0; level < mipLevels; ++level) {
        bytes.append(size_t(w) * h * 4, static_cast<char>(level));
        if (w > 1)
            w /= 2;
        if (h > 1)
            h /= 2;
    }
    return bytes;
}

} // namespace materialtest
