// The shape node: geometry and material slots, the render-object rules,
// per-shape shader parameters, skin binding with its bone palette and
// bound, and the per-shape copy that cloning uses.
#include "scenegraph/Shape.h"

#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "support/FakeShaderDevice.h"
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "scenegraph/geometry/DynamicGeometry.h"
#include "scenegraph/geometry/IShapeRenderObject.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/RenderContext.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A geometry whose format flags, bound and mesh data a test chooses.
class TestGeometry : public Geometry {
public:
    // With deaths left null the destruction goes uncounted; otherwise the destructor adds one to
    // the test's counter. The format matters to the shape as well: its SKINNED and VERTEX_COLORS
    // flags are derived from these bits when the geometry is set.
    explicit TestGeometry(uint32_t format = 0, bool withMesh = true, int* deaths = nullptr)
        : Geometry("test geometry", false), deaths_(deaths)
    {
        setVertexFormatFlags(format);
        // The centre is off the origin on purpose of the arithmetic below: a shape moved to x = 5
        // must report a centre at x = 6, and a copy at x = 1 a centre at x = 2.
        setBoundingSphere(new BoundingSphere(Vector3(1, 0, 0), 1.0f));
        if (withMesh)
            setMeshData(new MeshData());
    }
    ~TestGeometry() override
    {
        if (deaths_)
            ++*deaths_;
    }
    void draw(RenderContext&) override {}
    // With ownCopies each copy listens through copyListener, as a new
    // particle system would.
    Geometry* createCopyForShape() override
    {
        // Null tells the shape that this geometry may be shared, so a cloned shape takes another
        // reference of the same object.
        if (!ownCopies)
            return nullptr;
        // The copy keeps the format but neither ownCopies nor the death counter, so a copy of the
        // copy would be shared and its end is not counted.
        TestGeometry* copy = new TestGeometry(getVertexFormatFlags());
        copy->renderListener = copyListener;
        return copy;
    }
    ActionListener* getShapeRenderListener() override { return renderListener; }
    // Replaces the mesh after construction, for tests that need bone indices and weights of their
    // own.
    void holdMesh(MeshData* mesh) { setMeshData(mesh); }

    bool ownCopies = false;
    ActionListener* copyListener = nullptr;
    ActionListener* renderListener = nullptr;

private:
    int* deaths_;
};

// A geometry that keeps a list of the shapes using it and tells them through notifyChanged() when
// its content changes.
class TestDynamicGeometry : public DynamicGeometry {
public:
    TestDynamicGeometry() : DynamicGeometry("dynamic", false)
    {
        setBoundingSphere(new BoundingSphere(Vector3(0, 0, 0), 2.0f));
    }
    void draw(RenderContext&) override {}
};

// Makes the shape's ownership visible: the shape deletes the object it was given, so the counts
// have to live outside it.
class CountingRenderObject : public IShapeRenderObject {
public:
    CountingRenderObject(int* deaths, int* invalidations) : deaths_(deaths), invalidations_(invalidations) {}
    ~CountingRenderObject() override { ++*deaths_; }
    void invalidate() override { ++*invalidations_; }

private:
    // Both counters belong to the test and must outlive the render object, whose destructor still
    // writes to one of them.
    int* deaths_;
    int* invalidations_;
};

class NullListener : public ActionListener {
public:
    // Does nothing because the test compares just the listener's address.
    void onAction(Entity*, int, void*, void*) override {}
};

// Records the bone palette a shape sends.
class PaletteDevice : public fakedevice::FakeShaderDevice {
public:
    // Notes which parameter was asked for and for which shader stage, then answers with
    // firstIndex. A test sets that to -1 to play a shader without the parameter.
    int getShaderParameterIndex(bool fragment, const char* name) override
    {
        asked = std::string(name) + (fragment ? " fragment" : " vertex");
        return firstIndex;
    }
    // One call is expected per bone: three vectors of four floats, the first three rows of its
    // matrix. The 12 floats are appended, so a second upload needs values cleared first or its
    // numbers land behind the old ones.
    void setShaderParameterArray(bool fragment, int index, const float* v, unsigned count) override
    {
        EXPECT_FALSE(fragment);
        EXPECT_EQ(count, 3u);
        calls.push_back(index);
        values.insert(values.end(), v, v + 12);
    }
    int firstIndex = 20;
    std::string asked;
    std::vector<int> calls;
    std::vector<float> values;
};

// The caller gets no reference of its own: a material added to one shape and also held by addRef()
// counts 2. The tests pass different cosPower values so that each asks for a different material.
Material* newMaterial(float cosPower)
{
    MaterialDesc desc;
    desc.cosPower = cosPower;
    return MaterialManager::getInstance().getMaterial(desc);
}

// Reads the flag without computing the bound. Since getBoundingVolume(0) clears the flag, tests
// call that first and then check whether a later step sets it again.
bool boundsDirty(const Shape& shape)
{
    return shape.hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY);
}

// Relies on a default-built Matrix4 being the identity. The tolerance takes up the rounding left
// by inverting and multiplying turned matrices.
void expectIdentity(const Matrix4& m, float tolerance = 1e-5f)
{
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], identity.m[i], tolerance) << i;
}

// root (moved) > bone0 > bone1 > bone2, each bone offset and turned a little.
struct Skeleton {
    // The bones form a chain, so moving one also moves those below it. Offsets run x = 1, 2, 3 and
    // the y turns 0.3, 0.6, 0.9, which gives each bone a different world matrix and lets a
    // mixed-up bone or parent show in the results.
    Skeleton()
    {
        root = new TransformGroup("skeleton root");
        root->setTranslation(Vector3(0, 0, -4));
        TransformGroup* parent = root;
        for (int i = 0; i < 3; ++i) {
            bones[i] = new TransformGroup("bone");
            bones[i]->setTranslation(Vector3(1.0f + float(i), 0.5f, 0));
            bones[i]->setRotation(Vector3(0, 0.3f * float(i + 1), 0.1f));
            parent->addChild(bones[i]);
            parent = bones[i];
        }
    }
    // Deleting the root deletes the bones below it, so they must not be deleted here. It also
    // works after a test has deleted a bone itself, because the root is the one pointer used.
    ~Skeleton() { delete root; }
    TransformGroup* root;
    TransformGroup* bones[3];
};

}  // namespace

TEST(ShapeTest, HoldsOneReferenceOfItsGeometry)
{
    int deaths = 0;
    TestGeometry* first = new TestGeometry(0, true, &deaths);
    TestGeometry* second = new TestGeometry(GeometryFormat::SKINNED | GeometryFormat::COLORS, true, &deaths);
    // The test's own reference keeps the second geometry alive after the shape is gone, so its
    // count can still be read.
    second->addRef();
    {
        Shape shape("shape", first);
        EXPECT_TRUE(shape.getKindBits() & EntityKind::SHAPE);
        EXPECT_TRUE(shape.getKindBits() & EntityKind::TRANSFORM_GROUP);
        EXPECT_STREQ(shape.getClassName(), "Shape");
        EXPECT_EQ(first->getRefCount(), 1);
        EXPECT_EQ(shape.getShapeFlags(), 0u);

        shape.setGeometry(second);
        EXPECT_EQ(deaths, 1); // the first had no other holder
        EXPECT_EQ(second->getRefCount(), 2);
        // The flags were 0 for the first geometry, so they have been worked out anew from the
        // second one's format.
        EXPECT_EQ(shape.getShapeFlags(), Shape::SKINNED | Shape::VERTEX_COLORS);
        // Setting the geometry it already holds must leave the count at 2: neither a second
        // reference taken nor the existing one lost.
        shape.setGeometry(second);
        EXPECT_EQ(second->getRefCount(), 2);
    }
    EXPECT_EQ(second->getRefCount(), 1);
    second->release();
    EXPECT_EQ(deaths, 2);

    Shape empty("empty", nullptr);
    EXPECT_EQ(empty.getGeometry(), nullptr);
    // A shape without geometry still returns a volume, an empty one of radius 0, so callers get no
    // null here.
    EXPECT_EQ(empty.getBoundingVolume(0)->getRadius(), 0.0f);
}

TEST(ShapeTest, ADynamicGeometryChangeMarksTheBoundsUntilTheShapeLetsGo)
{
    TestDynamicGeometry* dynamic = new TestDynamicGeometry();
    // Without this reference the geometry would die at setGeometry(nullptr), and the test could
    // not go on to notify it.
    dynamic->addRef();
    Shape shape("shape", dynamic);
    ASSERT_EQ(dynamic->getShapes().size(), 1u);
    shape.getBoundingVolume(0);
    EXPECT_FALSE(boundsDirty(shape));
    dynamic->notifyChanged();
    EXPECT_TRUE(boundsDirty(shape));

    shape.setGeometry(nullptr);
    EXPECT_TRUE(dynamic->getShapes().empty());
    // Clears the flag that dropping the geometry may have set, so the check after notifyChanged()
    // sees the effect of the notification alone.
    shape.getBoundingVolume(0);
    dynamic->notifyChanged();
    EXPECT_FALSE(boundsDirty(shape));

    {
        // The destructor has to take the shape off the geometry's list just as setGeometry() does,
        // or the geometry would notify a dead shape.
        Shape other("other", dynamic);
        EXPECT_EQ(dynamic->getShapes().size(), 1u);
    }
    EXPECT_TRUE(dynamic->getShapes().empty());
    dynamic->release();
}

TEST(ShapeTest, MaterialSlotsKeepTheirReferencesAndDropTheRenderObject)
{
    Material* a = newMaterial(11.0f);
    Material* b = newMaterial(12.0f);
    b->addRef(); // the test's own, to watch the count
    int deaths = 0, invalidations = 0;
    {
        Shape shape("shape", nullptr);
        shape.setRenderObject(new CountingRenderObject(&deaths, &invalidations));
        shape.addMaterial(a);
        // Adding a material deletes the render object rather than invalidating it; removing one
        // does the same further down.
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(shape.getRenderObject(), nullptr);
        shape.addMaterial(b);
        ASSERT_EQ(shape.getNumOfMaterials(), 2u);
        EXPECT_EQ(shape.getMaterial(1), b);
        // One reference is the test's and one the shape's.
        EXPECT_EQ(b->getRefCount(), 2);

        shape.setRenderObject(new CountingRenderObject(&deaths, &invalidations));
        shape.removeFirstMaterial();
        EXPECT_EQ(deaths, 2);
        ASSERT_EQ(shape.getNumOfMaterials(), 1u);
        EXPECT_EQ(shape.getMaterial(0), b);

        // Flag changes invalidate the render object only when the word changes.
        shape.setRenderObject(new CountingRenderObject(&deaths, &invalidations));
        // The first call changes the word from 0 and counts one invalidation; the repeated call
        // changes nothing and must not count.
        shape.addFlags(Shape::CASTS_SHADOWS);
        shape.addFlags(Shape::CASTS_SHADOWS);
        EXPECT_EQ(invalidations, 1);
        // NOT_RENDERABLE was not set, but clearing CASTS_SHADOWS changes the word, so the pair
        // makes one invalidation, not two or none.
        shape.removeFlags(Shape::CASTS_SHADOWS | Shape::NOT_RENDERABLE);
        EXPECT_EQ(invalidations, 2);
        EXPECT_EQ(shape.getShapeFlags(), 0u);
        // The refresh invalidates the render object even though the flags stood at 0 and the shape
        // has no geometry.
        shape.refreshGeometryFlags();
        EXPECT_EQ(invalidations, 3);
    }
    // The third render object was still set when the shape died and is deleted with it.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(b->getRefCount(), 1);
    MaterialManager::getInstance().releaseMaterial(b);
}

TEST(ShapeTest, AShaderParameterSetTwiceKeepsTheLastValues)
{
    Shape shape("shape", nullptr);
    EXPECT_EQ(shape.getShaderParameter("tint"), nullptr);
    shape.setShaderParameter("tint", 1, 2, 3, 4);
    shape.setShaderParameter("tint", 5, 6, 7, 8);
    // Reads through the const material interface to show that it reaches the same values as the
    // shape's own getter.
    const IMaterialObject& object = shape;
    const float* value = object.getShaderParameter("tint");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>({5, 6, 7, 8}));
    EXPECT_EQ(shape.getShaderParameter("other"), nullptr);
}

TEST(ShapeTest, BindingMakesEveryBoneMatrixTheIdentityAtBindTime)
{
    // Declared before the shape, so it is destroyed after it and the bones outlive the binding.
    Skeleton skeleton;
    TestGeometry* geometry = new TestGeometry(GeometryFormat::SKINNED);
    Shape shape("skinned", geometry);
    EXPECT_TRUE(shape.hasShapeFlags(Shape::SKINNED));
    // The skin's sphere exists once bones are bound; before that callers must expect null.
    EXPECT_EQ(shape.getSkinBoundingSphere(), nullptr);

    shape.setSkinBindNodes(std::vector<TransformGroup*>(skeleton.bones, skeleton.bones + 3));
    ASSERT_EQ(shape.getNumOfBones(), 3u);
    ASSERT_NE(shape.getSkinBoundingSphere(), nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Matrix4 m;
        shape.computeBoneMatrix(i, m);
        expectIdentity(m);
    }
    // Each bind matrix holds the mesh as it stands now relative to its bone:
    // the inverse of the bone's world times the shape's world.
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Matrix4 boneTimesBind;
        // The order matters: the bone's world matrix stands on the left and the bind matrix on the
        // right, so a vertex passes through the bind matrix first.
        MathUtil::multiply(boneTimesBind, skeleton.bones[i]->getWorldMatrix(), shape.getBindMatrix(i));
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(boneTimesBind.m[e], shape.getWorldMatrix().m[e], 1e-5f) << e;
    }
    PaletteDevice device;
    shape.uploadBoneMatrices(&device);
    EXPECT_EQ(device.asked, "In.skinning.boneMatrices[0] vertex");
    // Each bone takes three consecutive registers, so from index 20 the bones start at 20, 23 and
    // 26.
    EXPECT_EQ(device.calls, std::vector<int>({20, 23, 26}));
    ASSERT_EQ(device.values.size(), 36u);
    for (unsigned bone = 0; bone < 3; ++bone) {
        // Bone 2, row 1, column 3 sits at 2 * 12 + 1 * 4 + 3 = 31. The fourth row of a matrix is
        // not sent.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR(device.values[bone * 12 + row * 4 + column], row == column ? 1.0f : 0.0f, 1e-5f);
        }
    }

    // Moving a bone later sends its motion: rows of the transposed matrix.
    skeleton.bones[2]->setTranslation(Vector3(3.0f, 0.5f, 2.0f));
    // The device appends, so without this the comparison from offset 24 on would read bone 2 of
    // the first upload.
    device.values.clear();
    shape.uploadBoneMatrices(&device);
    Matrix4 moved;
    shape.computeBoneMatrix(2, moved);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(device.values[24 + row * 4 + column], moved.at(row, column));
    }
}

TEST(ShapeTest, NothingIsUploadedUnskinnedOrWithoutTheParameter)
{
    Skeleton skeleton;
    Shape plain("plain", new TestGeometry(0));
    // The geometry's format lacks SKINNED, so handing over bones is not enough to make the shape
    // send a palette.
    plain.setSkinBindNodes(skeleton.bones, 3);
    PaletteDevice device;
    plain.uploadBoneMatrices(&device);
    EXPECT_TRUE(device.calls.empty());

    Shape skinned("skinned", new TestGeometry(GeometryFormat::SKINNED));
    skinned.setSkinBindNodes(skeleton.bones, 3);
    // This time the shape is skinned and its bones are bound; a negative parameter index alone
    // must stop the upload.
    device.firstIndex = -1;
    skinned.uploadBoneMatrices(&device);
    EXPECT_TRUE(device.calls.empty());
}

// Any bone moving changes the pose, and the shape moving changes where the
// vertices are relative to it: each marks the bound.
TEST(ShapeTest, AnyBoneOrTheShapeMovingMarksTheBounds)
{
    Skeleton skeleton;
    std::unique_ptr<TransformGroup> holder(new TransformGroup("holder"));
    Shape* shape = new Shape("skinned", new TestGeometry(GeometryFormat::SKINNED));
    // The holder owns the shape from here on and deletes it, which is why the shape is a plain
    // pointer.
    holder->addChild(shape);
    shape->setSkinBindNodes(skeleton.bones, 3);
    const struct {
        const char* what;
        TransformGroup* node;
    } moves[] = {
        {"last bone", skeleton.bones[2]},
        {"middle bone", skeleton.bones[1]},
        {"first bone", skeleton.bones[0]},
        {"skeleton root", skeleton.root},
        {"the shape", shape},
        {"the shape's parent", holder.get()},
    };
    float y = 1.0f;
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        // Clears the mark left by the previous move, so each row of the table has to set it by
        // itself.
        shape->getBoundingVolume(0);
        ASSERT_FALSE(boundsDirty(*shape));
        move.node->setTranslation(Vector3(0, y, 0));
        y += 1.0f;
        EXPECT_TRUE(boundsDirty(*shape));
    }

    // A new binding replaces the old listener registrations.
    shape->setSkinBindNodes(skeleton.bones + 2, 1);
    shape->getBoundingVolume(0);
    skeleton.bones[1]->setTranslation(Vector3(0, 9, 0));
    EXPECT_TRUE(boundsDirty(*shape)); // bone 2 moves with its parent
    shape->getBoundingVolume(0);
    TransformGroup* leaf = new TransformGroup("leaf");
    skeleton.bones[2]->addChild(leaf);
    // Adding the child may have touched the bone's state, so the bound is brought up to date
    // before the leaf moves. A node below a bound bone does not affect the pose.
    shape->getBoundingVolume(0);
    leaf->setTranslation(Vector3(0, 9, 0));
    EXPECT_FALSE(boundsDirty(*shape));
    // A null array with a count of 0 undoes the binding, and the bones' later moves must no longer
    // mark the shape.
    shape->setSkinBindNodes(nullptr, 0);
    shape->getBoundingVolume(0);
    shape->setTranslation(Vector3(0, 20, 0));
    shape->getBoundingVolume(0);
    skeleton.bones[2]->setTranslation(Vector3(0, 9, 0));
    EXPECT_FALSE(boundsDirty(*shape));
}

TEST(ShapeTest, ABindingFailsWithoutMeshDataOrWithANullBone)
{
    Skeleton skeleton;
    Shape noMesh("no mesh", new TestGeometry(GeometryFormat::SKINNED, false));
    noMesh.setSkinBindNodes(skeleton.bones, 3);
    EXPECT_EQ(noMesh.getNumOfBones(), 0u);
    // Without mesh data the binding does not take place, yet the flag from the geometry's format
    // stays. With a null bone, below, the flag is cleared too.
    EXPECT_TRUE(noMesh.hasShapeFlags(Shape::SKINNED));

    Shape shape("skinned", new TestGeometry(GeometryFormat::SKINNED));
    // The hole comes second, so bone 0 has already been taken when the null is met and has to be
    // given back.
    TransformGroup* withHole[3] = {skeleton.bones[0], nullptr, skeleton.bones[2]};
    shape.setSkinBindNodes(withHole, 3);
    EXPECT_EQ(shape.getNumOfBones(), 0u);
    EXPECT_FALSE(shape.hasShapeFlags(Shape::SKINNED));
    // Bone 0 was bound and released again: its moves no longer reach the shape.
    shape.getBoundingVolume(0);
    skeleton.bones[0]->setTranslation(Vector3(5, 0, 0));
    EXPECT_FALSE(boundsDirty(shape));
}

TEST(ShapeTest, MoreThanFortyBonesAreBoundWithAWarningAndUploadedUpToThePalette)
{
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    std::vector<TransformGroup*> bones;
    // One bone more than the palette holds. They are siblings under the root, not a chain.
    for (int i = 0; i < 41; ++i) {
        bones.push_back(new TransformGroup("bone"));
        root->addChild(bones.back());
    }
    Shape shape("skinned", new TestGeometry(GeometryFormat::SKINNED));
    RecordingLogSink log;
    shape.setSkinBindNodes(bones);
    EXPECT_TRUE(log.contains("Warning: Max bones per mesh limit exceeded\n"));
    // The limit cuts the upload, not the binding: all 41 nodes stay bound. This mesh has no
    // weights that could ask for the last one.
    EXPECT_EQ(shape.getNumOfBones(), 41u);
    PaletteDevice device;
    shape.uploadBoneMatrices(&device);
    // The shader's palette holds 40 matrices: the 41st is not written past it.
    EXPECT_EQ(device.calls.size(), 40u);
}

TEST(ShapeTest, ADeletedBoneDropsTheBinding)
{
    Skeleton skeleton;
    Shape shape("skinned", new TestGeometry(GeometryFormat::SKINNED));
    shape.setSkinBindNodes(skeleton.bones, 3);
    // Deleting bone 1 deletes bone 2 with it.
    delete skeleton.bones[1];
    // Losing one bone drops the whole binding, the surviving bone 0 included. The pointers to
    // bones 1 and 2 in the skeleton are dangling now and must not be used.
    EXPECT_EQ(shape.getNumOfBones(), 0u);
    EXPECT_FALSE(shape.hasShapeFlags(Shape::SKINNED));
    PaletteDevice device;
    shape.uploadBoneMatrices(&device);
    EXPECT_TRUE(device.calls.empty());
    shape.getBoundingVolume(0);
    // Bone 0 outlives the binding, so its move shows whether the shape's listener was taken off it
    // as well.
    skeleton.bones[0]->setTranslation(Vector3(5, 0, 0));
    EXPECT_FALSE(boundsDirty(shape));
}

TEST(ShapeTest, TheRenderBoundFollowsTheLocalMatrixOrTheBones)
{
    Shape shape("shape", new TestGeometry(GeometryFormat::SKINNED));
    shape.setTranslation(Vector3(5, 0, 0));
    BoundingVolume* volume = shape.getBoundingVolume(0);
    // The sphere's centre at x = 1 moved by the translation of 5 gives 6.
    EXPECT_NEAR(volume->getCenter().x, 6.0f, 1e-5f);
    EXPECT_NEAR(volume->getRadius(), 1.0f, 1e-5f);
    EXPECT_EQ(shape.getBoundingVolume(1)->getRadius(), 0.0f);

    // Bound to one bone at x = 2: at binding the mesh stays where it was
    // drawn, so the bound does too. The geometry carries no weights, so the
    // whole sphere follows the bone.
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* bone = new TransformGroup("bone");
    bone->setTranslation(Vector3(2, 0, 0));
    root->addChild(bone);
    shape.setSkinBindNodes(&bone, 1);
    volume = shape.getBoundingVolume(0);
    EXPECT_NEAR(volume->getCenter().x, 6.0f, 1e-5f);
    ASSERT_NE(shape.getSkinBoundingSphere(), nullptr);
    EXPECT_NEAR(shape.getSkinBoundingSphere()->getRadius(), 1.0f, 1e-5f);
    // Moving the bone moves the bound by the same offset; moving the shape
    // alone moves nothing, the mesh follows its bone.
    bone->setTranslation(Vector3(4, 0, 0));
    volume = shape.getBoundingVolume(0);
    // The bone went from x = 2 to x = 4, so the centre goes from 6 to 6 + 2 = 8.
    EXPECT_NEAR(volume->getCenter().x, 8.0f, 1e-5f);
    shape.setTranslation(Vector3(-3, 0, 0));
    volume = shape.getBoundingVolume(0);
    // The shape went from x = 5 to x = -3, yet the centre stays at 8. The bound is given in the
    // space around the shape, where the bone holds the mesh in place.
    EXPECT_NEAR(volume->getCenter().x, 8.0f, 1e-5f);
}

TEST(ShapeTest, TheCloneCopySharesGeometryAndMaterialsButNotParameters)
{
    TestGeometry* geometry = new TestGeometry(GeometryFormat::SKINNED);
    Skeleton skeleton;
    Shape source("source", geometry);
    Material* material = newMaterial(21.0f);
    source.addMaterial(material);
    source.addFlags(Shape::CASTS_SHADOWS | Shape::RECEIVES_SHADOWS);
    source.setShaderParameter("tint", 1, 1, 1, 1);
    source.setTranslation(Vector3(1, 2, 3));
    // The source is bound so that the copy's bone count of 0 shows that the binding is left out,
    // not that there was none.
    source.setSkinBindNodes(skeleton.bones, 3);

    std::unique_ptr<Shape> copy(source.createFromGeometryNode("copy"));
    EXPECT_STREQ(copy->getName(), "copy");
    EXPECT_EQ(copy->getGeometry(), geometry);
    // Source and copy hold one reference each of the same geometry; the material's count below
    // works the same way.
    EXPECT_EQ(geometry->getRefCount(), 2);
    ASSERT_EQ(copy->getNumOfMaterials(), 1u);
    EXPECT_EQ(copy->getMaterial(0), material);
    EXPECT_EQ(material->getRefCount(), 2);
    // The flags are copied whole, so the copy keeps SKINNED although it has no bones yet and needs
    // a binding of its own.
    EXPECT_EQ(copy->getShapeFlags(), source.getShapeFlags());
    EXPECT_EQ(copy->getNumOfBones(), 0u);
    EXPECT_EQ(copy->getShaderParameter("tint"), nullptr);
    EXPECT_FLOAT_EQ(copy->getTranslation().z, 3.0f);
    EXPECT_EQ(copy->getParent(), nullptr);
    // Unbound, the copy's bound is the sphere through its local matrix.
    EXPECT_NEAR(copy->getBoundingVolume(0)->getCenter().x, 2.0f, 1e-5f);
}

TEST(ShapeTest, AGeometryThatMustNotBeSharedGivesTheCopyItsOwn)
{
    TestGeometry* geometry = new TestGeometry(0);
    // Declared before both shapes so that it outlives the copy that listens through it.
    NullListener animator;
    geometry->ownCopies = true;
    geometry->copyListener = &animator;
    Shape source("source", geometry);
    std::unique_ptr<Shape> copy(source.createFromGeometryNode("copy"));
    EXPECT_NE(copy->getGeometry(), geometry);
    EXPECT_EQ(copy->getGeometry()->getRefCount(), 1);
    // Still the source's reference alone: the copy did not keep one of the original.
    EXPECT_EQ(geometry->getRefCount(), 1);
    // The original geometry's own render listener is null, so this one was taken from the copied
    // geometry and registered on the new shape.
    ASSERT_EQ(copy->getRenderListeners().size(), 1u);
    EXPECT_EQ(copy->getRenderListeners()[0], &animator);
}

TEST(ShapeTest, AShapeInsideItsOwnSkeletonDiesWithIt)
{
    // The shape hangs below its first bone: deleting the skeleton deletes
    // the shape while the bones above it are being torn down.
    Skeleton* skeleton = new Skeleton();
    Shape* shape = new Shape("skinned", new TestGeometry(GeometryFormat::SKINNED));
    // The bone owns the shape now, so the test must not delete it. There is nothing left to check
    // after the skeleton is deleted; getting through the teardown is the test.
    skeleton->bones[0]->addChild(shape);
    shape->setSkinBindNodes(skeleton->bones, 3);
    delete skeleton;

    // And the other way round: bones that die first leave a clean shape.
    Skeleton* other = new Skeleton();
    std::unique_ptr<Shape> survivor(new Shape("survivor", new TestGeometry(GeometryFormat::SKINNED)));
    survivor->setSkinBindNodes(other->bones, 3);
    delete other;
    EXPECT_EQ(survivor->getNumOfBones(), 0u);
}

// A vertex must find its bone in the palette the shape sends: within the
// nodes bound and within the shader's 40 matrices, else the binding is
// refused with one line naming the shape and the shape is drawn unskinned.
TEST(ShapeTest, ABindingMustGiveEveryWeightedBoneAPaletteSlot)
{
    // One vertex influence and the expected outcome: how many nodes are bound, which bone the
    // vertex names, with what weight, and whether the binding is accepted.
    struct Case {
        unsigned bonesBound;
        uint8_t index;
        float weight;
        bool bound;
    };
    // Index 2 fits three bones and index 3 does not. With 41 nodes bound, 39 is the last usable
    // slot, since 40 lies past the palette. Index 7 without weight is accepted although three
    // nodes are bound, while 45 is refused even at weight 0.
    const Case cases[] = {
        {3, 2, 1.0f, true},  {3, 3, 1.0f, false}, {3, 7, 0.0f, true},   {41, 39, 1.0f, true},
        {41, 40, 1.0f, false}, {41, 45, 0.0f, false}, {2, 200, 0.5f, false},
    };
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    std::vector<TransformGroup*> bones;
    for (int i = 0; i < 41; ++i) {
        bones.push_back(new TransformGroup("bone"));
        root->addChild(bones.back());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.index) << " of " << c.bonesBound);
        TestGeometry* geometry = new TestGeometry(GeometryFormat::SKINNED, false);
        MeshData* mesh = new MeshData();
        mesh->alloc(MeshData::BONES, 2);
        mesh->getBoneWeights()[0] = 1.0f;
        // Each vertex has four influences, so element 4 is the first influence of the second
        // vertex.
        mesh->getBoneIndices()[4] = c.index;
        mesh->getBoneWeights()[4] = c.weight;
        geometry->holdMesh(mesh);
        Shape shape("walker", geometry);
        RecordingLogSink log;
        shape.setSkinBindNodes(bones.data(), c.bonesBound);
        EXPECT_EQ(c.bound ? c.bonesBound : 0u, shape.getNumOfBones());
        EXPECT_EQ(c.bound, shape.hasShapeFlags(Shape::SKINNED));
        // Compares both ways: a refused binding must log the line with the shape's name, the index
        // and the count, and an accepted one must not.
        EXPECT_EQ(!c.bound, log.contains("Error: Skinned shape walker uses bone index " +
                                         std::to_string(int(c.index)) + " but has " +
                                         std::to_string(c.bonesBound) + " bones bound")) << log.text();
        // A refused binding leaves no listener behind.
        shape.getBoundingVolume(0);
        // The bones are shared by all cases, and each case has a different index, so bone 0 really
        // changes place every time.
        bones[0]->setTranslation(Vector3(float(c.index), 0, 0));
        EXPECT_EQ(c.bound, boundsDirty(shape));
    }
}

namespace {

// A delete listener of a geometry or material that asks the shape which held
// it whether it still does.
struct HolderProbe : ActionListener {
    // Set before the listener is registered, as onAction() reads the shape without a check. The
    // shape may be in the middle of its own destruction at that moment.
    const Shape* shape = nullptr;
    std::vector<std::string> seen;
    void onAction(Entity* sender, int, void*, void*) override
    {
        const std::vector<Material*>& materials = shape->getMaterials();
        // Pointers are converted to Entity before comparing because the sender arrives as one.
        // Just the addresses are compared; the dying object itself is not read.
        const bool held = static_cast<const Entity*>(shape->getGeometry()) == sender ||
                          std::find_if(materials.begin(), materials.end(), [sender](const Material* m) {
                              return static_cast<const Entity*>(m) == sender;
                          }) != materials.end();
        // One entry per notification, so a second call would show up in the expected list of one.
        seen.push_back(held ? "still held" : "let go");
    }
};

}  // namespace

// The shape's last reference of a geometry or material goes: by the time the
// object's listeners hear of it, the shape no longer hands it out.
TEST(ShapeTest, TheShapeLetsGoOfWhatItReleasesBeforeItsListenersHear)
{
    struct Case {
        const char* name;
        bool material;
        bool deleteShape;
    };
    const Case cases[] = {
        {"geometry replaced", false, false},
        {"geometry of a deleted shape", false, true},
        {"material removed", true, false},
        {"material of a deleted shape", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HolderProbe probe;
        Entity* listened = nullptr;
        Shape* shape = new Shape("holder", nullptr);
        probe.shape = shape;
        if (c.material) {
            // The test takes no reference, so the shape's is the last one and giving it up
            // destroys the material. The geometry in the other branch is handled alike.
            Material* material = newMaterial(31.0f);
            shape->addMaterial(material);
            listened = material;
        } else {
            TestGeometry* geometry = new TestGeometry();
            shape->setGeometry(geometry);
            listened = geometry;
        }
        listened->addListener(&probe);
        if (c.deleteShape)
            Node::destroy(shape);
        else if (c.material)
            shape->removeFirstMaterial();
        else
            shape->setGeometry(nullptr);
        // Exactly one entry also proves that the listener was called at all. When the shape was
        // destroyed, the probe's pointer to it is no longer valid here.
        EXPECT_EQ(probe.seen, std::vector<std::string>{"let go"});
        if (!c.deleteShape)
            Node::destroy(shape);
    }
}
