// A scene renderer on the map-recording device with stub shader sources,
// the material manager on the same device and a camera at the origin
// looking down minus z, for the shadow, reflection and depth-blend tests.
#pragma once

#include "MapRecordingDevice.h"
#include "RecordingSceneFixture.h"
#include "RendererTestScene.h"

#include "scenegraph/renderer/RenderStatePresets.h"

#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"

namespace renderertest {

class MapTestFixture : public RecordingSceneFixture<MapRecordingDevice> {
protected:
    // The renderer probes its shadow formats afresh on this device (the
    // presets only keep what the renderer's construction found).
    void SetUp() override
    {
        RenderStatePresets::reset();
        RecordingSceneFixture::SetUp();
    }
    void TearDown() override
    {
        RecordingSceneFixture::TearDown();
        RenderStatePresets::reset();
    }

    // A shape of the test geometry with the material (the default one when
    // null; the shape takes the reference).
    Shape* addShape(const char* name, const Vector3& position, Material* material = nullptr, float radius = 1.0f)
    {
        Shape* s = shape(root_, name, position, new TriangleGeometry(radius));
        s->addMaterial(material ? material : MaterialManager::getInstance().getDefaultMaterial());
        return s;
    }
    void frame()
    {
        device_.lines.clear();
        renderer_->render(320, 240, 320.0f / 240.0f);
    }
};

} // namespace renderertest
