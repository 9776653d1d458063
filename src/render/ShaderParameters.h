// A block of parameter values for one GPU program: the materials fill it and
// the program applies the slots that were set. It refers to its program's
// name tables, so it must be deleted before the program.
#pragma once

#include "render/IShaderParameters.h"

class ShaderParameterTable;

class ShaderParameters : public IShaderParameters {
public:
    struct ValueSlot {
        bool isSet = false;
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };
    struct TextureSlot {
        bool isSet = false;
        unsigned words[4] = {0, 0, 0, 0};
    };

    // Both tables belong to the program. With transposeMatrices a matrix
    // goes in by rows (what the programs' DP4 rows read), else by columns.
    ShaderParameters(const ShaderParameterTable& indices, const std::vector<std::string>& textureNames,
                     bool transposeMatrices);

    int setFloat4ByName(const char* name, const float v[4]) override;
    void setFloat4(int index, const float v[4]) override;
    int setFloat4ArrayByName(const char* name, const float* v, unsigned count) override;
    void setFloat4Array(int index, const float* v, unsigned count) override;
    int setMatrixByName(const char* name, const Matrix4& m) override;
    void setMatrix(int index, const Matrix4& m) override;
    int setMatrixArrayByName(const char* name, const Matrix4* m, unsigned count) override;
    void setMatrixArray(int index, const Matrix4* m, unsigned count) override;
    int setTextureByName(const char* name, const unsigned t[4]) override;
    void setTexture(int index, const unsigned t[4]) override;
    int setTextureArrayByName(const char* name, const unsigned* t, unsigned count) override;
    void setTextureArray(int index, const unsigned* t, unsigned count) override;
    int getParameterIndex(const char* name) override;
    void getParameterNames(std::vector<std::pair<std::string, int>>& out) override;
    void getTextureNames(std::vector<std::string>& out) override;

    // Value slots in local-parameter order; the program applies the set ones.
    const std::vector<ValueSlot>& getValues() const { return values_; }
    const std::vector<TextureSlot>& getTextures() const { return textures_; }
    bool transposesMatrices() const { return transposeMatrices_; }

private:
    void writeMatrix(unsigned slot, const float* m);

    const ShaderParameterTable& indices_;        // the program's; not owned
    const std::vector<std::string>& textureNames_; // the program's; not owned
    std::vector<ValueSlot> values_;
    std::vector<TextureSlot> textures_;
    bool transposeMatrices_;
};
