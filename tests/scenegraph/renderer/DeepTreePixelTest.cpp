// The deepest tree a scene file may hold, drawn on the real device through
// the shipped shaders: a box and the shadow-casting sun that lights it hang
// at the bottom of a chain of nested groups, with a level-of-detail group
// half-way down. The frame finds the light, draws the lit box and its
// shadow on the floor, with the debug view and without, and the chain is
// deleted afterwards; no walk of the frame may run out of stack.
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"

#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/RenderStatePresets.h"

#include "base/math/MathUtil.h"
#include "render/MaterialManager.h"

#include <cmath>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const int SIZE = 64;

// A scene file may nest 200,000 elements: the document and its scene take
// two levels and the leaves one, which leaves this many nested groups.
const int DEEPEST_CHAIN = 199997;

int brightness(const Rgb& c)
{
    return c[0] + c[1] + c[2];
}

class DeepTreePixelTest : public PixelSceneFixture {
protected:
    DeepTreePixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        RenderStatePresets::reset();
        // Straight above the origin, looking down: screen x is world x.
        makeScene("eye", Vector3(0, 10, 0), Vector3(-MathUtil::PI / 2.0f, 0, 0));
        camera_->setVisible(false);
        renderer_->getSettings().shadowQuality_ = &quality_;
        renderer_->getSettings().ambientColor_ = Vector3(0, 0, 0);

        Shape* floor = new Shape("floor", rendertest::quads(device_, {Vector3(0, 0, 0)}, {Vector3(0, 1, 0)}, 6.0f));
        floor->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        floor->addFlags(Shape::RECEIVES_SHADOWS);
        root_->addChild(floor);
    }
    void TearDown() override
    {
        PixelSceneFixture::TearDown();
        RenderStatePresets::reset();
    }

    // The chain below the root; its bottom group holds the box and the sun.
    TransformGroup* buildChain(int depth)
    {
        TransformGroup* top = new TransformGroup("chain");
        TransformGroup* bottom = top;
        for (int level = 1; level < depth; ++level) {
            TransformGroup* next = level == depth / 2 ? new LODTransformGroup("lod", nullptr, 0) : new TransformGroup("g");
            bottom->addChild(next);
            bottom = next;
        }
        box_ = new Shape("box", rendertest::box(device_, 0.5f));
        box_->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        box_->addFlags(Shape::CASTS_SHADOWS | Shape::RECEIVES_SHADOWS);
        box_->setTranslation(Vector3(0, 1.5f, 0));
        bottom->addChild(box_);
        // Shines along (1, -1, 0) / sqrt 2: the box's shadow falls on the
        // floor at x 0.5 to 2.5.
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, false, true, 0.005f, 2.0f,
                                           0.02f, 512, false, 1000.0f, 2, 90.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           Vector3(1, 1, 1), Vector3(0, 0, 0));
        sun->setTranslation(Vector3(0, 20, 0));
        sun->setRotation(Vector3(-MathUtil::PI / 2.0f, 0, MathUtil::PI / 4.0f));
        bottom->addChild(sun);
        root_->addChild(top);
        return top;
    }

    void frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
    }
    // The window column of a world x on the floor (10 below the camera).
    static int column(float x)
    {
        return SIZE / 2 + int(x / (10.0f * std::tan(27.5f * MathUtil::PI / 180.0f)) * SIZE / 2);
    }
    Rgb floorAt(float x) { return pixelAt(column(x), SIZE / 2); }

    Shape* box_ = nullptr;
    float quality_ = 1.0f;
};

} // namespace

TEST_F(DeepTreePixelTest, DeepestChainIsLitShadowedDrawnAndDeleted)
{
    TransformGroup* chain = buildChain(DEEPEST_CHAIN);
    for (bool debugView : {false, true}) {
        SCOPED_TRACE(debugView ? "with the debug view" : "without the debug view");
        renderer_->getSettings().debugView_ = debugView;
        frame();
        // Without ambient light only the sun at the bottom lights anything.
        const Rgb boxTop = pixelAt(SIZE / 2, SIZE / 2);
        EXPECT_GT(brightness(boxTop), 300) << "the box at the bottom, lit by the sun beside it";
        const Rgb lit = floorAt(-2.0f);
        const Rgb shadowed = floorAt(1.5f);
        EXPECT_GT(brightness(lit), 150) << "the floor in the sun";
        EXPECT_LT(brightness(shadowed), brightness(lit) / 2) << "the box's shadow on the floor";
    }
    renderer_->getSettings().debugView_ = false;

    // Deleted, the chain leaves the floor unlit.
    delete chain;
    EXPECT_EQ(root_->getNumOfChildren(), 2u);
    frame();
    EXPECT_LT(brightness(floorAt(-2.0f)), 30);
}
