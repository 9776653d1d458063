// A GPU program made by the render device.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IShaderParameters;

class IShaderObject {
public:
    virtual ~IShaderObject() {}
    virtual int getParameterIndex(const char* name) = 0; // negative when absent
    // The caller owns the block; it must be deleted before this program.
    virtual IShaderParameters* createShaderParameters() = 0;
    // Later duplicates replace earlier ones.
    virtual void setParameterNames(const std::vector<std::pair<std::string, int>>& pairs) = 0;
    virtual void setTextureNames(const std::vector<std::string>& names) = 0;
    // False when the driver refused the program's text (the object then
    // holds no program that can run).
    virtual bool isValid() const { return true; }
};
