// A block of parameter values for one GPU program, filled by the materials and
// applied by the device. The block refers to its program's tables and must
// not outlive the program.
#pragma once

#include "base/math/Matrix4.h"

#include <string>
#include <utility>
#include <vector>

class IShaderParameters {
public:
    virtual ~IShaderParameters() {}
    // The "ByName" forms return -1 and change nothing for an unknown name.
    virtual int setFloat4ByName(const char* name, const float v[4]) = 0;
    virtual void setFloat4(int index, const float v[4]) = 0;
    virtual int setFloat4ArrayByName(const char* name, const float* v, unsigned count) = 0;
    virtual void setFloat4Array(int index, const float* v, unsigned count) = 0;
    virtual int setMatrixByName(const char* name, const Matrix4& m) = 0;
    virtual void setMatrix(int index, const Matrix4& m) = 0;
    virtual int setMatrixArrayByName(const char* name, const Matrix4* m, unsigned count) = 0;
    virtual void setMatrixArray(int index, const Matrix4* m, unsigned count) = 0;
    virtual int setTextureByName(const char* name, const unsigned t[4]) = 0;
    virtual void setTexture(int index, const unsigned t[4]) = 0;
    virtual int setTextureArrayByName(const char* name, const unsigned* t, unsigned count) = 0;
    virtual void setTextureArray(int index, const unsigned* t, unsigned count) = 0;
    virtual int getParameterIndex(const char* name) = 0;
    virtual void getParameterNames(std::vector<std::pair<std::string, int>>& out) = 0;
    virtual void getTextureNames(std::vector<std::string>& out) = 0;
};
