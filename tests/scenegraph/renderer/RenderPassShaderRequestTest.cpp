// A frame asks the shader builder ahead for every key its items need: on a
// first start all programs are outstanding before the first is waited for,
// each is taken once, and a later frame asks for nothing.
#include "scenegraph/renderer/SceneRenderer.h"

#include "RecordingSceneFixture.h"
#include "RendererTestScene.h"

#include "support/RecordingRenderDevice.h"

#include "scenegraph/LightSource.h"

#include "render/MaterialManager.h"
#include "render/ShaderDesc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace renderertest;

namespace {

// Hands out tickets for Cg programs and logs submits and finishes in order.
class TicketRenderDevice : public RecordingRenderDevice {
public:
    uint64_t submitShader(const ShaderDesc& desc) override
    {
        (void)desc;
        const uint64_t ticket = next++;
        events.push_back("submit " + std::to_string(ticket));
        outstanding.insert(ticket);
        mostOutstanding = std::max(mostOutstanding, outstanding.size());
        return ticket;
    }
    IShaderObject* finishShader(uint64_t ticket, const ShaderDesc& desc) override
    {
        events.push_back("finish " + std::to_string(ticket));
        EXPECT_EQ(1u, outstanding.erase(ticket)) << "ticket " << ticket;
        return createShader(desc);
    }
    uint64_t next = 1;
    std::vector<std::string> events;
    std::set<uint64_t> outstanding;
    size_t mostOutstanding = 0;
};

class RenderPassShaderRequestTest : public RecordingSceneFixture<TicketRenderDevice> {
protected:
    void SetUp() override
    {
        RecordingSceneFixture::SetUp();
        renderer_->getSettings().shadowQuality_ = &quality_;
    }
    void frame() { renderer_->render(320, 240, 320.0f / 240.0f); }

    float quality_ = 1.0f;
};

TEST_F(RenderPassShaderRequestTest, AFirstFramesProgramsAreAllOutstandingBeforeTheFirstWait)
{
    // Three shapes whose flags give three keys.
    const uint32_t flags[3] = {0, Shape::VERTEX_COLORS, Shape::SKINNED};
    for (int i = 0; i < 3; ++i) {
        Shape* s = shape(root_, ("box" + std::to_string(i)).c_str(), Vector3(float(i) - 1.0f, 0, -10),
                         new TriangleGeometry());
        s->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        s->addFlags(flags[i]);
    }
    frame();
    ASSERT_GE(device_.next - 1, 6u) << "two programs for each of the three keys";
    size_t firstFinish = device_.events.size();
    size_t lastSubmit = 0;
    for (size_t i = 0; i < device_.events.size(); ++i) {
        if (device_.events[i].compare(0, 6, "finish") == 0 && firstFinish == device_.events.size())
            firstFinish = i;
        if (device_.events[i].compare(0, 6, "submit") == 0)
            lastSubmit = i;
    }
    EXPECT_LT(lastSubmit, firstFinish) << "every program of the frame was started before one was waited for";
    EXPECT_EQ(device_.next - 1, device_.mostOutstanding);
    EXPECT_TRUE(device_.outstanding.empty()) << "the frame took every program it asked for";
    EXPECT_EQ(3u, device_.linesStartingWith("draw").size());

    const uint64_t submitted = device_.next;
    frame();
    EXPECT_EQ(submitted, device_.next) << "a later frame compiles nothing";
}

} // namespace
