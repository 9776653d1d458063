// Skinned characters as a player sees them, drawn by the scene renderer
// through the shipped shaders on the real device: at the origin and far from
// it, moved after binding, under a moved scene root, bent by a bone's
// rotation and by a clip, cloned and placed, with and without a shadow map.
// Each frame is compared with one of plain meshes whose vertices stand where
// the bones put them: every vertex is carried by its bones' motion since the
// binding (bone world now x inverse bone world at binding x shape world at
// binding), weighted, computed here in double precision.
#include "BoneStripMesh.h"
#include "DrawnFrame.h"

#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframe.h"
#include "scenegraph/anim/Keyframes.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/renderer/RenderStatePresets.h"

#include "base/math/MathUtil.h"
#include "render/MaterialManager.h"
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"
#include "support/RecordingLogSink.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

const int SIZE = 128;
const double HALF_WIDTH = 0.25;

// Three bones up the strip, each the child of the one below, one unit apart;
// the rows at y = 1 and y = 2 are shared half and half.
const int BONES = 3;
MeshData* stripMesh(bool skinned)
{
    return boneStripMesh(BONES, HALF_WIDTH, skinned);
}

// Double-precision affine algebra for the expected positions.
struct Affine {
    double m[16]; // column-major like Matrix4
};
Affine toAffine(const Matrix4& f)
{
    Affine a;
    for (int i = 0; i < 16; ++i)
        a.m[i] = f.m[i];
    return a;
}
Affine multiply(const Affine& a, const Affine& b)
{
    Affine r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}
Affine inverse(const Affine& a)
{
    // Inverse of the upper 3x3 by cofactors, then the translation.
    const double* m = a.m;
    const double a00 = m[0], a10 = m[1], a20 = m[2], a01 = m[4], a11 = m[5], a21 = m[6], a02 = m[8],
                 a12 = m[9], a22 = m[10];
    const double det = a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
    Affine r{};
    r.m[0] = (a11 * a22 - a12 * a21) / det;
    r.m[4] = (a02 * a21 - a01 * a22) / det;
    r.m[8] = (a01 * a12 - a02 * a11) / det;
    r.m[1] = (a12 * a20 - a10 * a22) / det;
    r.m[5] = (a00 * a22 - a02 * a20) / det;
    r.m[9] = (a02 * a10 - a00 * a12) / det;
    r.m[2] = (a10 * a21 - a11 * a20) / det;
    r.m[6] = (a01 * a20 - a00 * a21) / det;
    r.m[10] = (a00 * a11 - a01 * a10) / det;
    for (int row = 0; row < 3; ++row)
        r.m[12 + row] = -(r.m[row] * m[12] + r.m[4 + row] * m[13] + r.m[8 + row] * m[14]);
    r.m[15] = 1;
    return r;
}
std::array<double, 3> apply(const Affine& a, const float* p)
{
    std::array<double, 3> out;
    for (int row = 0; row < 3; ++row)
        out[row] = a.m[row] * p[0] + a.m[4 + row] * p[1] + a.m[8 + row] * p[2] + a.m[12 + row];
    return out;
}

// One skinned character: a group holding the strip and its bones.
struct Character {
    TransformGroup* group = nullptr;
    Shape* shape = nullptr;
    TransformGroup* bones[BONES] = {};
    // Bone world at binding, inverted, times shape world at binding.
    Affine carried[BONES];
};

// Keyframes turning one node about z from 0 to angle over duration.
Keyframes* turnZ(int node, float angle, float duration)
{
    Keyframes* keys = new Keyframes();
    keys->setNodeIndex(node);
    for (int i = 0; i < 2; ++i) {
        Keyframe* key = new Keyframe();
        key->time_ = i == 0 ? 0.0f : duration;
        key->flags_ = Keyframe::ROTATION | Keyframe::TRANSLATION;
        key->translation_ = Vector3(0, node == 0 ? 0.0f : 1.0f, 0);
        key->rotation_ = Vector3(0.0f, 0.0f, i == 0 ? 0.0f : angle);
        keys->addKeyframe(key);
    }
    keys->buildTimeIndex();
    return keys;
}

class SkinnedCharacterPixelTest : public PixelSceneFixture {
protected:
    SkinnedCharacterPixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        RenderStatePresets::reset();
        makeScene("eye", Vector3(0, 0, 0), Vector3(0, 0, 0));
        camera_->setVisible(false);
        renderer_->getSettings().shadowQuality_ = &shadowQuality_;
        // White ambient light on the white default material, on black.
        renderer_->getSettings().ambientColor_ = Vector3(1, 1, 1);
        reference_ = new TransformGroup("reference");
        reference_->setVisible(false);
        root_->addChild(reference_);
    }
    void TearDown() override
    {
        renderer_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        RenderStatePresets::reset();
        PixelSceneFixture::TearDown();
    }

    // A character under parent at place, bound there (its world as parent's
    // is at that time).
    Character addCharacter(TransformGroup* parent, const Vector3& place)
    {
        Character c;
        c.group = new TransformGroup("character");
        c.group->setTranslation(place);
        parent->addChild(c.group);
        c.shape = new Shape("strip", new IndexedTriangleSetGeometry(device_, stripMesh(true), "skinned strip", 0));
        c.shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        c.shape->addFlags(Shape::CASTS_SHADOWS);
        c.group->addChild(c.shape);
        TransformGroup* below = c.group;
        for (int i = 0; i < BONES; ++i) {
            c.bones[i] = new TransformGroup("bone");
            c.bones[i]->setTranslation(Vector3(0, i == 0 ? 0.0f : 1.0f, 0));
            below->addChild(c.bones[i]);
            below = c.bones[i];
        }
        RecordingLogSink log;
        c.shape->setSkinBindNodes(c.bones, BONES);
        EXPECT_EQ(unsigned(BONES), c.shape->getNumOfBones());
        EXPECT_EQ("", log.text());
        noteBinding(c);
        return c;
    }
    // What the bones carry the mesh by, from the matrices as they are now.
    static void noteBinding(Character& c)
    {
        const Affine shapeWorld = toAffine(c.shape->getWorldMatrix());
        for (int i = 0; i < BONES; ++i)
            c.carried[i] = multiply(inverse(toAffine(c.bones[i]->getWorldMatrix())), shapeWorld);
    }

    // A plain mesh under reference_ (at the scene's origin) whose vertices
    // stand where c's bones put them now.
    void addExpected(const Character& c)
    {
        std::unique_ptr<MeshData> skinned(stripMesh(true));
        MeshData* plain = stripMesh(false);
        Affine moves[BONES];
        for (int i = 0; i < BONES; ++i)
            moves[i] = multiply(toAffine(c.bones[i]->getWorldMatrix()), c.carried[i]);
        Affine referenceWorld = inverse(toAffine(reference_->getWorldMatrix()));
        for (uint32_t v = 0; v < plain->getVertexCount(); ++v) {
            // The position and the normal through the weighted bone moves,
            // as a lit mesh needs both.
            std::array<double, 3> sum{0, 0, 0}, normal{0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const float w = skinned->getBoneWeights()[v * 4 + k];
                if (w == 0.0f)
                    continue;
                const Affine& move = moves[skinned->getBoneIndices()[v * 4 + k]];
                const std::array<double, 3> p = apply(move, skinned->getPositions() + v * 3);
                const float* n = skinned->getNormals() + v * 3;
                for (int j = 0; j < 3; ++j) {
                    sum[j] += w * p[j];
                    normal[j] += w * (move.m[j] * n[0] + move.m[4 + j] * n[1] + move.m[8 + j] * n[2]);
                }
            }
            const float world[3] = {float(sum[0]), float(sum[1]), float(sum[2])};
            const std::array<double, 3> local = apply(referenceWorld, world);
            const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            for (int j = 0; j < 3; ++j) {
                plain->getPositions()[v * 3 + j] = float(local[j]);
                plain->getNormals()[v * 3 + j] = float(normal[j] / length);
            }
        }
        Shape* shape = new Shape("expected", new IndexedTriangleSetGeometry(device_, plain, "expected strip", 0));
        shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        shape->addFlags(Shape::CASTS_SHADOWS);
        reference_->addChild(shape);
    }

    // The camera 6 units in front of a point, looking along -z.
    void lookAt(const Vector3& target)
    {
        camera_->setRotation(Vector3(0, 0, 0));
        camera_->setTranslation(target + Vector3(0, 0, 6));
    }

    // Draws a frame and keeps which pixels are bright.
    std::vector<bool> frame()
    {
        const std::vector<uint8_t> pixels = drawnFrame(*renderer_, device_, SIZE);
        std::vector<bool> bright(SIZE * SIZE);
        for (int i = 0; i < SIZE * SIZE; ++i)
            bright[i] = pixels[size_t(i) * 3] > threshold_;
        return bright;
    }

    // The frame with the characters, then the one with the expected meshes
    // in their place: both show about as many bright pixels, nearly all the
    // same ones.
    void expectDrawnWhereTheBonesAre(TransformGroup* characters, const char* what, int tolerance)
    {
        SCOPED_TRACE(what);
        characters->setVisible(true);
        reference_->setVisible(false);
        const std::vector<bool> drawn = frame();
        characters->setVisible(false);
        reference_->setVisible(true);
        const std::vector<bool> expected = frame();
        int drawnCount = 0, expectedCount = 0, differing = 0;
        for (int i = 0; i < SIZE * SIZE; ++i) {
            drawnCount += drawn[i];
            expectedCount += expected[i];
            differing += drawn[i] != expected[i];
        }
        EXPECT_GT(expectedCount, 200) << "the expected meshes are in view";
        EXPECT_LE(differing, tolerance) << drawnCount << " pixels drawn, " << expectedCount << " expected";
        characters->setVisible(true);
        reference_->setVisible(false);
    }

    float shadowQuality_ = 0.0f;
    int threshold_ = 128;
    TransformGroup* reference_ = nullptr;
};

enum class Move { NONE, CHARACTER, ROOT, BEND, CLIP };

struct CharacterCase {
    const char* name;
    Vector3 bindPlace;  // the character's place in its root at binding
    Move move;
    Vector3 moved;      // where the character (or the root) then goes
};

// Pixels may differ along the strip's outline only.
const int OUTLINE = 24;

const CharacterCase CHARACTER_CASES[] = {
    {"origin", Vector3(0, 0, 0), Move::NONE, Vector3()},
    {"x 20", Vector3(20, 0, 0), Move::NONE, Vector3()},
    {"x -20", Vector3(-20, 0, 0), Move::NONE, Vector3()},
    {"x 1000", Vector3(1000, 0, 0), Move::NONE, Vector3()},
    {"x -1000", Vector3(-1000, 0, 0), Move::NONE, Vector3()},
    {"moved by 4 after binding", Vector3(0, 0, 0), Move::CHARACTER, Vector3(4, 0, 0)},
    {"moved to x 19 after binding", Vector3(0, 0, 0), Move::CHARACTER, Vector3(19, 0, 0)},
    {"moved from x -21 to x 1000", Vector3(-21, 0, 0), Move::CHARACTER, Vector3(1000, 0, 0)},
    {"root moved to x 19", Vector3(0, 0, 0), Move::ROOT, Vector3(19, 0, 0)},
    {"root moved to x -1000", Vector3(2, 0, 0), Move::ROOT, Vector3(-1000, 0, 0)},
    {"bent at the origin", Vector3(0, 0, 0), Move::BEND, Vector3()},
    {"bent at x -21", Vector3(-21, 0, 0), Move::BEND, Vector3()},
    {"bent at x 1000", Vector3(1000, 0, 0), Move::BEND, Vector3()},
    {"bent by a clip at x 19", Vector3(19, 0, 0), Move::CLIP, Vector3()},
    {"bent by a clip at x -1000", Vector3(-1000, 0, 0), Move::CLIP, Vector3()},
};

} // namespace

TEST_F(SkinnedCharacterPixelTest, EachCharacterIsDrawnWhereItsBonesAre)
{
    for (const CharacterCase& c : CHARACTER_CASES) {
        SCOPED_TRACE(c.name);
        // The file's root, detached while its characters are bound, as the
        // scene loader binds them.
        TransformGroup* fileRoot = new TransformGroup("file root");
        Character character = addCharacter(fileRoot, c.bindPlace);
        root_->addChild(fileRoot);
        CharacterSet* set = nullptr;
        switch (c.move) {
        case Move::NONE:
            break;
        case Move::CHARACTER:
            character.group->setTranslation(c.moved);
            break;
        case Move::ROOT:
            fileRoot->setTranslation(c.moved);
            break;
        case Move::BEND:
            character.bones[1]->setRotation(Vector3(0, 0, float(M_PI / 2)));
            character.bones[2]->setRotation(Vector3(0, 0, float(-M_PI / 3)));
            break;
        case Move::CLIP: {
            auto* source = new CharacterSet::CharacterSetSource();
            Clip* clip = new Clip("bend", 1000.0f);
            clip->addTrack(turnZ(0, 0.0f, 1000.0f));
            clip->addTrack(turnZ(1, float(-M_PI / 2), 1000.0f));
            clip->addTrack(turnZ(2, float(M_PI / 4), 1000.0f));
            source->addClip(clip);
            set = new CharacterSet("bend set", source);
            TransformGroup* nodes[] = {character.bones[0], character.bones[1], character.bones[2]};
            ASSERT_TRUE(set->bindTransforms(nodes, 3));
            set->assignAnimTrackClip(0, 0);
            set->enableAnimTrack(0);
            set->update(750.0f);
            break;
        }
        }
        Vector3 centre;
        MathUtil::transformPoint(character.bones[1]->getWorldMatrix(), Vector3(), centre);
        lookAt(centre);
        addExpected(character);
        expectDrawnWhereTheBonesAre(fileRoot, c.name, OUTLINE);
        if (set)
            set->disableAnimTrack(0);
        delete fileRoot;
        delete reference_->getChildAt(0);
    }
}

// Sixteen copies of a bent character, each placed on a grid by a script's
// setTranslation, stand as the source stood when it was copied and follow
// their own bones; the source, moved on afterwards, is not disturbed.
TEST_F(SkinnedCharacterPixelTest, ClonedCharactersArePosedWhereTheyArePlaced)
{
    for (const float far : {0.0f, 1000.0f}) {
        SCOPED_TRACE(far);
        TransformGroup* scene = new TransformGroup("scene");
        root_->addChild(scene);
        Character source = addCharacter(scene, Vector3(far - 30.0f, 0, 0));
        source.bones[1]->setRotation(Vector3(0, 0, float(M_PI / 3)));
        TransformGroup* copies = new TransformGroup("copies");
        root_->addChild(copies);
        std::vector<Character> clones;
        for (int i = 0; i < 16; ++i) {
            TransformGroup* copy = TransformGroup::cloneTree(source.group, false);
            ASSERT_NE(nullptr, copy);
            copies->addChild(copy);
            copy->setTranslation(Vector3(far + 1.6f * float(i % 4 - 2), 3.6f * float(i / 4 - 2), 0));
            Character clone;
            clone.group = copy;
            clone.shape = static_cast<Shape*>(copy->getChildAt(0));
            ASSERT_EQ(unsigned(BONES), clone.shape->getNumOfBones());
            for (int b = 0; b < BONES; ++b)
                clone.bones[b] = clone.shape->getBoneNode(unsigned(b));
            // The copy carries the source's binding.
            for (int b = 0; b < BONES; ++b)
                clone.carried[b] = source.carried[b];
            clones.push_back(clone);
        }
        // Each copy turns its own upper bone a little differently.
        for (int i = 0; i < 16; ++i)
            clones[i].bones[2]->setRotation(Vector3(0, 0, 0.1f * float(i - 8)));
        source.group->setTranslation(Vector3(far - 40.0f, 0, 0));
        camera_->setTranslation(Vector3(far - 0.8f, -0.3f, 14.0f));
        for (const Character& clone : clones)
            addExpected(clone);
        expectDrawnWhereTheBonesAre(copies, "sixteen copies", 16 * OUTLINE);
        delete copies;
        delete scene;
        while (reference_->getNumOfChildren() > 0)
            delete reference_->getChildAt(0);
    }
}

// A shadow map from a sun shining down and sideways onto a floor under the
// character: the shadow the skinned strip casts is the one the expected
// mesh casts.
TEST_F(SkinnedCharacterPixelTest, ShadowsFallWhereTheBonesAre)
{
    shadowQuality_ = 1.0f;
    renderer_->getSettings().ambientColor_ = Vector3(0.2f, 0.2f, 0.2f);
    // Dark: shadowed floor (ambient alone is 51), and nothing at all.
    threshold_ = 90;
    const CharacterCase cases[] = {
        {"origin", Vector3(0, 0, 0), Move::NONE, Vector3()},
        {"x 19", Vector3(19, 0, 0), Move::NONE, Vector3()},
        {"x -21", Vector3(-21, 0, 0), Move::NONE, Vector3()},
        {"moved to x 20 after binding", Vector3(0, 0, 0), Move::CHARACTER, Vector3(20, 0, 0)},
        {"root moved to x -1000", Vector3(0, 0, 0), Move::ROOT, Vector3(-1000, 0, 0)},
        {"bent at x 19", Vector3(19, 0, 0), Move::BEND, Vector3()},
    };
    for (const CharacterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TransformGroup* fileRoot = new TransformGroup("file root");
        // The strip lies on its back one unit above the floor, facing up.
        Character character = addCharacter(fileRoot, c.bindPlace);
        root_->addChild(fileRoot);
        if (c.move == Move::CHARACTER)
            character.group->setTranslation(c.moved);
        if (c.move == Move::ROOT)
            fileRoot->setTranslation(c.moved);
        if (c.move == Move::BEND)
            character.bones[1]->setRotation(Vector3(0, 0, float(M_PI / 2)));
        Vector3 foot;
        MathUtil::transformPoint(character.group->getWorldMatrix(), Vector3(), foot);
        // Stand the group on its back after the binding: its bones turn
        // with it, and so must the mesh.
        character.group->setRotation(Vector3(float(-M_PI / 2), 0, 0));
        character.group->setTranslation(character.group->getTranslation() + Vector3(0, 1, 0));

        Shape* floor = new Shape("floor", rendertest::quads(device_, {foot}, {Vector3(0, 1, 0)}, 12.0f));
        floor->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        floor->addFlags(Shape::RECEIVES_SHADOWS);
        root_->addChild(floor);
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, false, true, 0.005f, 2.0f,
                                           0.02f, 512, false, 1000.0f, 2, 90.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           Vector3(1, 1, 1), Vector3(0, 0, 0));
        sun->setTranslation(foot + Vector3(0, 20, 0));
        sun->setRotation(Vector3(float(-M_PI / 2), 0, float(M_PI / 4)));
        root_->addChild(sun);
        // Straight above the strip's middle, looking down.
        camera_->setRotation(Vector3(float(-M_PI / 2), 0, 0));
        camera_->setTranslation(foot + Vector3(0.5f, 9, -1.5f));

        addExpected(character);
        expectDrawnWhereTheBonesAre(fileRoot, c.name, 3 * OUTLINE);
        delete sun;
        delete floor;
        delete fileRoot;
        delete reference_->getChildAt(0);
    }
}
