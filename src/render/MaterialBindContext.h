// What the scene renderer hands a material for each draw: the LOD level, the
// renderer state (device, camera, the object's matrices with their cached
// products, fog and ambient settings), the object's lights and the two
// shaders the builder gave for the item.
#pragma once

#include "base/math/MathUtil.h"
#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <cmath>

class IRenderDevice;
class ITextureObject;
class Shader;

// One light as a material reads it: the light node's values and what the
// renderer computed for it this frame.
struct MaterialLight {
    int type = 0;                 // 0 directional, 1 point, 2 spot
    Matrix4 worldMatrix;          // the light's world transform
    Matrix4 lightMatrix;          // projection of the light's shadow/cookie space
    ITextureObject* shadowMap = nullptr; // not owned; null when the light has none this frame
    float shadowDepthScale = 1.0f;
    bool castsShadowMap = false;
    float range = 1.0f;
    float coneParams[2] = {0.0f, 0.0f};
    float diffuseColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specularColor[3] = {1.0f, 1.0f, 1.0f};
    float depthBias[3] = {0.0f, 0.0f, 0.0f};
};

// The part of the renderer's state a material reads. The products with the
// object matrix are computed at most once per object: setObjectMatrix
// forgets them.
class MaterialRenderState {
public:
    IRenderDevice* device = nullptr; // not owned
    Vector3 cameraPosition;
    // What shadow-map passes scale the depth they store by (1 / the light
    // camera's depth range); 1 elsewhere. Programs read it as
    // In.cameraPosition.w.
    float depthScale = 1.0f;
    Matrix4 viewMatrix;
    Matrix4 viewProjectionMatrix;
    // Semantics 12 to 16: volume-fog parameters, volume-fog colour, fog
    // parameters, fog colour, depth-blend rendering information.
    float fogParameters[5][4] = {};
    float ambientColor[3] = {0.0f, 0.0f, 0.0f};

    // matrix: the object's world matrix, not owned, alive while the object
    // is drawn.
    void setObjectMatrix(const Matrix4* matrix)
    {
        objectMatrix_ = matrix;
        haveViewObject_ = haveViewProjectionObject_ = haveInverse_ = false;
    }
    // Call after changing the view or view-projection matrix.
    void invalidateProducts() { setObjectMatrix(objectMatrix_); }

    const Matrix4& getObjectMatrix() const { return objectMatrix_ ? *objectMatrix_ : identity_; }
    const Matrix4& getViewObjectMatrix()
    {
        if (!haveViewObject_) {
            MathUtil::multiply(viewObject_, viewMatrix, getObjectMatrix());
            haveViewObject_ = true;
        }
        return viewObject_;
    }
    const Matrix4& getViewProjectionObjectMatrix()
    {
        if (!haveViewProjectionObject_) {
            MathUtil::multiply(viewProjectionObject_, viewProjectionMatrix, getObjectMatrix());
            haveViewProjectionObject_ = true;
        }
        return viewProjectionObject_;
    }
    // The inverse of the object matrix, or null when the upper 3x3 is
    // (nearly) singular.
    const Matrix4* getInverseObjectMatrix()
    {
        if (!haveInverse_) {
            const Matrix4& m = getObjectMatrix();
            float det = m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
                        m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
                        m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
            inverseValid_ = std::fabs(det) > 1e-36f && MathUtil::invert(inverse_, m);
            haveInverse_ = true;
        }
        return inverseValid_ ? &inverse_ : nullptr;
    }

private:
    const Matrix4* objectMatrix_ = nullptr;
    Matrix4 identity_;
    Matrix4 viewObject_;
    Matrix4 viewProjectionObject_;
    Matrix4 inverse_;
    bool haveViewObject_ = false;
    bool haveViewProjectionObject_ = false;
    bool haveInverse_ = false;
    bool inverseValid_ = false;
};

struct MaterialBindContext {
    int lodLevel = 0;
    MaterialRenderState* state = nullptr; // not owned
    // One entry per light slot of the item's shader key, or none.
    const MaterialLight* const* lights = nullptr;
    unsigned lightCount = 0;
    Shader* vertexShader = nullptr;   // the builder's
    Shader* fragmentShader = nullptr; // the builder's
};
