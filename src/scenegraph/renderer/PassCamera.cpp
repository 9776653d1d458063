// The camera of one render pass.
#include "scenegraph/renderer/PassCamera.h"

#include "base/math/MathUtil.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

// Holds a pass's matrices and hands materials a render state that is refilled only where needed.
// Pass code writes the matrices, then refreshAxes and updateViewProjection derive the rest and
// raise cameraStamp_, which syncState compares with stateStamp_ before it copies the camera data.
// A matrix written without either call goes unnoticed by the state.
PassCamera::PassCamera(SceneRendererSettings* settings)
    : cullingBody_(this), viewportWidth_(settings->viewportWidth_), viewportHeight_(settings->viewportHeight_),
      settings_(settings)
{
    refreshAxes();
}

void PassCamera::refreshAxes()
{
    const Matrix4& w = worldMatrix_;
    xAxis_ = Vector3(w[0], w[1], w[2]);
    yAxis_ = Vector3(w[4], w[5], w[6]);
    zAxis_ = Vector3(w[8], w[9], w[10]);
    position_ = Vector3(w[12], w[13], w[14]);
    // Puts this camera back as the culling body, so a caster volume has to be set after this call,
    // not before.
    cullingBody_ = this;
    ++cameraStamp_;
}

void PassCamera::updateViewProjection()
{
    MathUtil::multiply(viewProjectionMatrix_, projectionMatrix_, viewMatrix_);
    setFromMatrix(viewProjectionMatrix_);
    ++cameraStamp_;
}

void PassCamera::setObjectMatrix(const Matrix4* matrix)
{
    objectMatrix_ = matrix;
    state_.setObjectMatrix(matrix);
}

MaterialRenderState& PassCamera::syncState()
{
    // The stamps start at 0 and 1, so the first call copies; later draws with an unchanged camera
    // skip this and keep the products worked out so far.
    if (stateStamp_ != cameraStamp_) {
        state_.cameraPosition = position_;
        state_.viewMatrix = viewMatrix_;
        state_.viewProjectionMatrix = viewProjectionMatrix_;
        state_.invalidateProducts();
        stateStamp_ = cameraStamp_;
    }
    // The settings may change between any two draws (scripts, the
    // depth-blend render): copied every time, which is cheap.
    const SceneRendererSettings& s = *settings_;
    state_.device = s.device_;
    state_.depthScale = depthScale_;
    float (&fog)[5][4] = state_.fogParameters;
    fog[0][0] = s.volumeFogStart_;
    fog[0][1] = s.volumeFogEnd_;
    fog[0][2] = s.volumeFogPlane_;
    fog[0][3] = 0.0f;
    for (int i = 0; i < 4; ++i) {
        fog[1][i] = s.volumeFogColor_[i];
        fog[3][i] = s.fogColor_[i];
    }
    fog[2][0] = s.fogStart_;
    fog[2][1] = s.fogEnd_;
    fog[2][2] = 0.0f;
    fog[2][3] = 0.0f;
    fog[4][0] = s.depthBlendRange_;
    fog[4][1] = s.depthBlendInvExtent_[0];
    fog[4][2] = s.depthBlendInvExtent_[1];
    fog[4][3] = s.depthBlendInvExtent_[2];
    for (int i = 0; i < 3; ++i)
        state_.ambientColor[i] = s.ambientColor_[i];
    return state_;
}
