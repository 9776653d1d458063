// Nodes whose world transform is not finite or lies far beyond any world
// (a box moved to x = 2e19, a group turned by 1e39 radians, a translation
// that is not a number) are left out by the renderer, or refused where the
// value is set when it is not finite, with one line each, and everything else is drawn as before: a box in front of the camera,
// drawn through the shipped shaders on the real device, stays on the screen
// wherever the far node hangs in the tree.
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"

#include "render/MaterialManager.h"
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"
#include "support/RecordingLogSink.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const int SIZE = 64;

// How a scene file's "1e39" reads: a float overflows to infinity.
float fromText(const char* text)
{
    return std::strtof(text, nullptr);
}

class FarNodeCullingPixelTest : public PixelSceneFixture {
protected:
    FarNodeCullingPixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        resetScene();
    }

    // A new renderer over a root with the camera and the near box only.
    void resetScene()
    {
        makeScene("eye", Vector3(0, 0, 0), Vector3(0, 0, 0));
        camera_->setVisible(false);
        // White ambient light on the white default material, on black.
        renderer_->getSettings().ambientColor_ = Vector3(1, 1, 1);
        nearBox_ = box("near box", 0.5f);
        nearBox_->setTranslation(Vector3(0, 0, -4));
        root_->addChild(nearBox_);
    }

    Shape* box(const char* name, float halfSize)
    {
        Shape* shape = new Shape(name, rendertest::box(device_, halfSize));
        shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        return shape;
    }

    // The colour in the middle of the view, where the near box is.
    Rgb frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
        return pixelAt(SIZE / 2, SIZE / 2);
    }

    static int occurrences(const std::string& text, const std::string& needle)
    {
        int count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    Shape* nearBox_ = nullptr;
};

} // namespace

TEST_F(FarNodeCullingPixelTest, NearBoxIsDrawnWhateverFarNodeHangsInTheTree)
{
    struct Case {
        const char* what;
        const char* reported;  // the node the line names
        std::function<void()> add;
    };
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"a box at x = 2e19 beside it", "far box",
         [this] {
             Shape* far = box("far box", 0.5f);
             far->setTranslation(Vector3(2e19f, 0, 0));
             root_->addChild(far);
         }},
        {"a box at x = 2e19 below it", "far box",
         [this] {
             Shape* far = box("far box", 0.5f);
             far->setTranslation(Vector3(2e19f, 0, 0));
             nearBox_->addChild(far);
         }},
        {"a group turned by 1e39 over a box scaled 2 beside it", "turned group",
         [this] {
             TransformGroup* group = new TransformGroup("turned group");
             group->setRotation(Vector3(fromText("1e39"), 0, 0));
             Shape* child = box("scaled box", 0.5f);
             child->setScale(Vector3(2, 2, 2));
             group->addChild(child);
             root_->addChild(group);
         }},
        {"a group whose translation is not a number, beside it", "lost group",
         [this, notANumber] {
             TransformGroup* group = new TransformGroup("lost group");
             group->setTranslation(Vector3(notANumber, 0, 0));
             group->addChild(box("lost box", 0.5f));
             root_->addChild(group);
         }},
    };
    const Rgb white{255, 255, 255};
    ASSERT_EQ(white, frame()) << "the near box alone";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetScene();
        RecordingLogSink log;
        c.add();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(white, frame()) << "frame " << i;
        // One line names the node: the renderer's warning for a far one, or
        // the refusal of a value that is not finite where it was set.
        EXPECT_EQ(1, occurrences(log.text(), std::string("Warning: node '") + c.reported + "'") +
                         occurrences(log.text(), std::string("Error: node '") + c.reported + "'"))
            << log.text();
    }
}
