// What a material asks of the object it is drawn for: the object's own
// values of custom shader parameters (the scene graph's Shape implements it).
#pragma once

#include <string>

class IMaterialObject {
public:
    virtual ~IMaterialObject() {}
    // The object's own four floats for a parameter name, or null; they
    // override the material's value for this object alone.
    virtual const float* getShaderParameter(const std::string& name) const = 0;
};
