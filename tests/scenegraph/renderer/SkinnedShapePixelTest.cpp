// A skinned strip drawn by the scene renderer through the shipped shaders
// on the real device: a vertical strip of two bones, the upper one the child
// of the lower, drawn at rest covers exactly what the same strip drawn
// unskinned covers, and with the upper bone turned by 90 degrees its upper
// half lies sideways where the projection of the bent strip puts it.
#include "BoneStripMesh.h"
#include "DrawnFrame.h"

#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"

#include "render/MaterialManager.h"
#include "support/PixelSceneFixture.h"

#include <cmath>
#include <vector>

namespace {

const int SIZE = 128;
const double FOVY_DEGREES = 55.0;
const double DEPTH = 4.0;          // the strip's distance in front of the camera
const double HALF_WIDTH = 0.25;
const double CHARACTER_Y = -1.0;   // the character's origin below the view's centre

// The screen position of a point of the plane z = -DEPTH in front of the
// camera at the origin looking along -z, in pixels from the lower left.
struct ScreenPoint {
    int x, y;
};
ScreenPoint project(double x, double y)
{
    const double pixelsPerUnit = SIZE * 0.5 / (DEPTH * std::tan(FOVY_DEGREES * 0.5 * M_PI / 180.0));
    return ScreenPoint{int(std::floor(SIZE * 0.5 + x * pixelsPerUnit)), int(std::floor(SIZE * 0.5 + y * pixelsPerUnit))};
}

// The strip: two vertices a row from y = 0 to y = 2 in the character's
// space, rows 0 and 1 on bone 0, row 2 (the joint) half on each bone, rows 3
// and 4 on bone 1; all facing +z.
Geometry* strip(IRenderDevice* device, bool skinned)
{
    return new IndexedTriangleSetGeometry(device, boneStripMesh(2, HALF_WIDTH, skinned),
                                          skinned ? "skinned strip" : "strip", 0);
}

class SkinnedShapePixelTest : public PixelSceneFixture {
protected:
    SkinnedShapePixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        makeScene("eye", Vector3(0, 0, 0), Vector3(0, 0, 0));
        camera_->setVisible(false);
        // White ambient light on the white default material, on black.
        renderer_->getSettings().ambientColor_ = Vector3(1, 1, 1);
    }

    // The character: a group holding the strip and its skeleton, bone 0 at
    // the group's origin and bone 1 one unit up, its child.
    Shape* addCharacter(bool skinned)
    {
        TransformGroup* character = new TransformGroup("character");
        character->setTranslation(Vector3(0, float(CHARACTER_Y), float(-DEPTH)));
        root_->addChild(character);
        character_ = character;
        Shape* shape = new Shape("strip", strip(device_, skinned));
        shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        character->addChild(shape);
        TransformGroup* lower = new TransformGroup("lower bone");
        character->addChild(lower);
        upper_ = new TransformGroup("upper bone");
        upper_->setTranslation(Vector3(0, 1, 0));
        lower->addChild(upper_);
        if (skinned) {
            shape->setSkinBindNodes(std::vector<TransformGroup*>{lower, upper_});
            EXPECT_EQ(2u, shape->getNumOfBones());
        }
        return shape;
    }

    // Draws a frame and keeps its pixels.
    void frame()
    {
        pixels_ = drawnFrame(*renderer_, device_, SIZE);
    }
    bool lit(int x, int y) const { return pixels_[size_t(y * SIZE + x) * 3] > 128; }
    bool litAt(double x, double y) const
    {
        const ScreenPoint p = project(x, y);
        return lit(p.x, p.y);
    }
    int litCount() const
    {
        int count = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                count += lit(x, y) ? 1 : 0;
        return count;
    }

    TransformGroup* character_ = nullptr;
    TransformGroup* upper_ = nullptr;
    std::vector<uint8_t> pixels_;
};

} // namespace

TEST_F(SkinnedShapePixelTest, StripAtRestCoversWhatTheUnskinnedStripCovers)
{
    addCharacter(false);
    frame();
    const std::vector<uint8_t> unskinned = pixels_;
    const int unskinnedCount = litCount();
    // The strip's projected area, give or take its outline.
    const ScreenPoint lowLeft = project(-HALF_WIDTH, CHARACTER_Y);
    const ScreenPoint topRight = project(HALF_WIDTH, CHARACTER_Y + 2.0);
    const int width = topRight.x - lowLeft.x, height = topRight.y - lowLeft.y;
    EXPECT_NEAR(width * height, unskinnedCount, width + height + 2);

    character_->setVisible(false);
    addCharacter(true);
    frame();
    EXPECT_EQ(unskinnedCount, litCount());
    EXPECT_TRUE(unskinned == pixels_) << "the skinned strip at rest is the unskinned strip, pixel for pixel";
}

// World points (the camera's view plane at the strip's depth, the joint at
// the origin) and whether the strip covers them, at rest and with the upper
// bone turned a quarter turn about z, which lays the upper half along -x.
TEST_F(SkinnedShapePixelTest, TurningTheUpperBoneBendsTheUpperHalf)
{
    struct Case {
        const char* where;
        double x, y;
        bool atRest, bent;
    };
    const Case cases[] = {
        {"lower half", 0.0, -0.5, true, true},
        {"upper half at rest", 0.0, 0.75, true, false},
        {"tip at rest", 0.1, 0.9, true, false},
        {"upper half bent", -0.75, 0.0, false, true},
        {"tip bent", -0.9, -0.1, false, true},
        {"right of the joint", 0.75, 0.0, false, false},
    };
    addCharacter(true);
    frame();
    for (const Case& c : cases)
        EXPECT_EQ(c.atRest, litAt(c.x, c.y)) << c.where << " at rest";
    const int atRestCount = litCount();
    EXPECT_GT(atRestCount, 0);

    upper_->setRotation(Vector3(0, 0, float(M_PI / 2)));
    frame();
    for (const Case& c : cases)
        EXPECT_EQ(c.bent, litAt(c.x, c.y)) << c.where << " bent";

    // Straightened again, the strip is where it was at rest.
    upper_->setRotation(Vector3(0, 0, 0));
    frame();
    EXPECT_EQ(atRestCount, litCount());
}
