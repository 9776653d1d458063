// The additive pass of a further light set scissored to its lights' lit
// volumes, on the real device: a floor lit by three point lights and a spot
// light (two light sets of two, the second drawn additively) gives the same
// frame, byte for byte, as the frame whose additive pass is drawn whole,
// while fewer of its fragments pass; and the second set does light the
// floor (without it the frame differs).
#include "render/GLFunctionTable.h"
#include "render/MaterialManager.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/LightScissor.h"

#include "DrawnFrame.h"
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"

#include <GL/glext.h>

#include <cstdint>
#include <vector>

namespace {

const int SIZE = 128;

class LightScissorPixelTest : public PixelSceneFixture {
protected:
    LightScissorPixelTest() : PixelSceneFixture(SIZE) {}
    void TearDown() override
    {
        LightScissor::setEnabled(true);
        PixelSceneFixture::TearDown();
    }

    LightSource* light(const char* name, int type, const Vector3& at, float range, const Vector3& colour,
                       const Vector3& rotation = Vector3(-1.5707963f, 0, 0))
    {
        LightSource* l = new LightSource(name, type, true, true, false, 0.005f, 0.005f, 0.02f, 512, false, range, 2,
                                         50.0f, 2.0f, 80.0f, 0.45f, 200.0f, 5.0f, colour, colour);
        l->setTranslation(at);
        l->setRotation(rotation); // a spot light shines along its -z axis
        root_->addChild(l);
        return l;
    }
    // The frame, and the fragments of it that passed the depth test.
    std::vector<uint8_t> frame(GLuint& samples)
    {
        GLuint query = 0;
        glExt.glGenQueriesARB(1, &query);
        glExt.glBeginQueryARB(GL_SAMPLES_PASSED_ARB, query);
        std::vector<uint8_t> pixels = drawnFrame(*renderer_, device_, SIZE);
        glExt.glEndQueryARB(GL_SAMPLES_PASSED_ARB);
        glExt.glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, &samples);
        glExt.glDeleteQueriesARB(1, &query);
        return pixels;
    }
};

} // namespace

TEST_F(LightScissorPixelTest, TheScissoredFrameIsTheWholePassesFrameWithFewerFragments)
{
    makeScene("eye", Vector3(0, 9, 0.01f), Vector3(-1.5607963f, 0, 0));
    camera_->setVisible(false);
    Shape* floor = new Shape("floor", rendertest::quads(device_, {Vector3()}, {Vector3(0, 1, 0)}, 4.0f));
    floor->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
    root_->addChild(floor);
    // Four lights reach the floor, a spot light among them: two sets of two
    // (with a spot light, four lights cost too much for one set). Each
    // lights a small patch of its own.
    // Sorted by distance less range, p2 and p3 make the first set (top of
    // the window) and the spot light and p1 the second (bottom right and
    // bottom left: each light's region sets one side of their union).
    light("p2", LightSource::TYPE_POINT, Vector3(-2, 0.5f, -2), 2.6f, Vector3(0.2f, 0.2f, 0.9f));
    light("p3", LightSource::TYPE_POINT, Vector3(0.5f, 0.5f, -2.5f), 2.5f, Vector3(0.9f, 0.9f, 0.2f));
    // The spot light shines along the floor towards +x, a hand's breadth
    // over it: the floor cuts its cone along the axis, so the lit wedge
    // reaches the sides of the cone's bound.
    LightSource* last = light("spot", LightSource::TYPE_SPOT, Vector3(0.8f, 0.15f, 2.5f), 2.5f,
                              Vector3(0.9f, 0.2f, 0.2f), Vector3(0, -1.5707963f, 0));
    light("p1", LightSource::TYPE_POINT, Vector3(-2.5f, 0.5f, 2.0f), 1.5f, Vector3(0.2f, 0.9f, 0.2f));

    ASSERT_TRUE(LightScissor::isEnabled());
    GLuint scissored = 0, whole = 0, fewer = 0;
    const std::vector<uint8_t> withScissor = frame(scissored);
    LightScissor::setEnabled(false);
    const std::vector<uint8_t> withoutScissor = frame(whole);
    EXPECT_TRUE(withScissor == withoutScissor) << "the scissor changed the frame";
    // The floor covers most of the window; the additive set's two small
    // lights a little of it.
    EXPECT_LT(scissored + SIZE * SIZE / 8, whole) << scissored << " fragments scissored, " << whole << " whole";
    LightScissor::setEnabled(true);
    EXPECT_TRUE(frame(scissored) == withoutScissor);

    last->setVisible(false);
    EXPECT_FALSE(frame(fewer) == withoutScissor) << "the further light set lights the floor";
}
