// Bodies of a scene file loaded from a script, as a game's init and update
// functions load, link and launch them: launched in init, in the first
// update or later, loaded before the game runs or while the simulation
// runs, taken out of the loaded file one by one and linked elsewhere. Each
// is judged by its flight against the closed form of damped motion under
// gravity (DampedFlight), from the pass that applied the launch.
#include "WindowBindingFixture.h"

#include "support/CrateScene.h"
#include "support/DampedFlight.h"
#include "support/PhysicsActorTestSupport.h"
#include "support/TempDir.h"
#include "support/gen/MathGen.h"

#include "base/util/EntityRegistry.h"
#include "scenefile/OxsLoader.h"
#include "script/bindings/SceneFileScriptFunctions.h"

#include <rapidcheck/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace physicstest;

namespace {

// The game: act(frame) runs in init (frame -1) and in each update (frame
// 0, 1, ...). At loadAt it loads the file and links it below the root, or
// with takeOut links each crate below holder, leaving the file's root
// aside; at launchAt every crate gets the velocity, before the linking when
// launchFirst and both fall in the same frame. In the frames moveFrames
// names every crate is moved (setTranslation, by dx, dy, dz); in the
// launch frame the changes come in the order `launchOrder` spells, "L" a
// launch and "M" a move (a move stops the body; see launchKept).
const char* const GAME = R"(
crates = {}
function launch()
    for i = 1, 4 do setLinearVelocity(crates[i], vx, vy, vz) end
end
function move()
    for i = 1, 4 do
        local x, y, z = getTranslation(crates[i])
        setTranslation(crates[i], x + dx, y + dy, z + dz)
    end
end
function act(frame)
    local launching = launchAt ~= nil and frame == launchAt
    if frame == loadAt then
        scene = loadOXSFile('maps/crates.oxs')
        for i = 1, 4 do crates[i] = getChild(scene, 'Crate' .. i) end
        if launching and launchFirst then launch() launching = false end
        if takeOut then
            for i = 1, 4 do link(holder, crates[i]) end
        else
            link(root, scene)
        end
    end
    if moveFrames[frame] then move() end
    if launching then
        for k = 1, #launchOrder do
            if launchOrder:sub(k, k) == 'M' then move() else launch() end
        end
    end
end
function init() act(-1) end
function update(frame) act(frame) end
)";

struct Game {
    int loadAt = -1;    // -1: in init
    int launchAt = -1;  // -1: in init; below loadAt: never
    bool takeOut = false;
    bool launchFirst = false;
    Vector3 velocity;
    bool parallel = true;
    Vector3 holderOffset;  // where takeOut links the crates: a group this far from the root
    // Moves by `move` in these frames (after the load, before the launch)
    // and the order of moves and launches in the launch frame.
    std::vector<int> moveFrames;
    std::string launchOrder = "L";
    Vector3 move;
};

void showValue(const Game& g, std::ostream& os)
{
    os << "load at " << g.loadAt << ", launch at " << g.launchAt << (g.takeOut ? ", taken out" : "")
       << (g.launchFirst ? ", launched before the link" : "") << (g.parallel ? ", parallel" : ", serial")
       << ", velocity (" << g.velocity.x << ", " << g.velocity.y << ", " << g.velocity.z << "), moves in frames";
    for (int frame : g.moveFrames)
        os << " " << frame;
    os << ", launch frame \"" << g.launchOrder << "\", move (" << g.move.x << ", " << g.move.y << ", " << g.move.z
       << ")";
}

// Whether the crates keep the launch. A move stops a body. Stepping in
// series, a script's move places the body at once and the velocity waits
// for the next pass: every launch is kept. Stepping in parallel, the move
// waits for the pass too, which applies velocities asked before it, then
// the moves, then velocities asked after them: the frame's last launch
// must come after its last move.
bool launchKept(const std::string& order, bool parallel)
{
    const size_t lastLaunch = order.rfind('L');
    const size_t lastMove = order.rfind('M');
    if (lastLaunch == std::string::npos)
        return false;
    return !parallel || lastMove == std::string::npos || lastLaunch > lastMove;
}

Vector3 worldPosition(RawTransformGroup* node)
{
    const Matrix4& m = node->getWorldMatrix();
    return Vector3(m.m[12], m.m[13], m.m[14]);
}

class LoadedBodiesScriptTest : public WindowBindingFixture {
protected:
    void SetUp() override
    {
        // The generated test makes the fixture once a case, outside the
        // suite's own set-up.
        static bool registered = false;
        if (!registered) {
            BindingTestFixture::SetUpTestSuite();
            registered = true;
        }
        // The file's meshes are made on the window's device.
        WindowBindingFixture::SetUp();
        data_.writeFile("maps/crates.oxs", CrateScene::kFile);
        savedHooks_ = OxsLoader::hooks();
        OxsLoader::hooks() = OxsLoader::Hooks();
        SceneFileScriptFunctions::installLoaderHooks();
        world_ = std::make_unique<PhysicsActorScene>();
    }

    void TearDown() override
    {
        // The file's root left aside by takeOut is the test's to delete.
        if (Entity* scene = EntityRegistry::getInstance().findEntity(sceneId_)) {
            Node* node = static_cast<Node*>(scene);
            if (node->getParent() == nullptr)
                delete node;
        }
        world_.reset();
        OxsLoader::hooks() = savedHooks_;
        WindowBindingFixture::TearDown();
    }

    // Runs the game until `framesAfterLaunch` steps have simulated after the
    // pass that applied the launch (or after the load, without a launch),
    // and gives each crate's displacement since that pass and the time.
    void play(const Game& game, int framesAfterLaunch, std::vector<Vector3>& moved, double& seconds)
    {
        ScenegraphPhysicsContext& context = world_->context();
        context.parallelMode_ = game.parallel;
        TransformGroup* holder = new TransformGroup("holder");
        holder->setTranslation(game.holderOffset);
        world_->root()->addChild(holder);
        context.addNode(world_->root());
        std::ostringstream globals;
        globals << "root = " << world_->root()->getId() << " holder = " << holder->getId()
                << " loadAt = " << game.loadAt << " launchAt = " << game.launchAt
                << " takeOut = " << (game.takeOut ? "true" : "false")
                << " launchFirst = " << (game.launchFirst ? "true" : "false") << " vx = " << game.velocity.x
                << " vy = " << game.velocity.y << " vz = " << game.velocity.z << " dx = " << game.move.x
                << " dy = " << game.move.y << " dz = " << game.move.z << " launchOrder = '" << game.launchOrder
                << "' moveFrames = {";
        for (int frame : game.moveFrames)
            globals << "[" << frame << "] = true, ";
        globals << "}";
        runOk(globals.str());
        runOk(GAME);
        // The frames before the load run the simulation, so a later load
        // arrives while a step is under way (in parallel mode).
        runOk("init()");
        const bool launched = game.launchAt >= game.loadAt;
        const int fromStep = std::max(0, launched ? game.launchAt : game.loadAt);
        std::vector<Vector3> start;
        const int lastStep = fromStep + framesAfterLaunch;
        for (int step = 0; step <= lastStep; ++step) {
            runOk("update(" + std::to_string(step) + ")");
            world_->stepFrames(1);
            if (step == fromStep) {
                sceneId_ = static_cast<int>(number("scene"));
                crates_.clear();
                for (int i = 1; i <= 4; ++i) {
                    runOk("crate = crates[" + std::to_string(i) + "]");
                    Entity* entity = EntityRegistry::getInstance().findEntity(static_cast<int>(number("crate")));
                    ASSERT_NE(entity, nullptr);
                    crates_.push_back(static_cast<Shape*>(entity));
                    start.push_back(worldPosition(crates_.back()));
                }
            }
        }
        moved.clear();
        for (size_t i = 0; i < crates_.size(); ++i) {
            const Vector3 end = worldPosition(crates_[i]);
            moved.push_back(Vector3(end.x - start[i].x, end.y - start[i].y, end.z - start[i].z));
        }
        seconds = framesAfterLaunch * double(context.timestep_);
    }

    Vector3 gravity()
    {
        NxVec3 g;
        world_->scene().getGravity(g);
        return Vector3(g.x, g.y, g.z);
    }

    // Within 2 % of the closed form's distance and 2 cm.
    static bool near(const Vector3& actual, const Vector3& expected)
    {
        const double dx = actual.x - expected.x, dy = actual.y - expected.y, dz = actual.z - expected.z;
        const double length = std::sqrt(double(expected.x) * expected.x + double(expected.y) * expected.y +
                                        double(expected.z) * expected.z);
        return std::sqrt(dx * dx + dy * dy + dz * dz) <= 0.02 * length + 0.02;
    }

    static std::string text(const Vector3& v)
    {
        std::ostringstream out;
        out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
        return out.str();
    }

    OxsLoader::Hooks savedHooks_;
    std::unique_ptr<PhysicsActorScene> world_;
    std::vector<Shape*> crates_;
    int sceneId_ = 0;
};

}  // namespace

// Crates of a file loaded in init, launched at 20 m/s along z in init (after
// or before linking the file), in the first update or later, fly 0.3 s as
// the closed form says (about 5.4 m along z while they fall).
TEST_F(LoadedBodiesScriptTest, ALaunchInInitOrAnyUpdateIsKept)
{
    struct Case {
        const char* name;
        int launchAt;
        bool launchFirst;
    };
    const Case cases[] = {
        {"in init, after the link", -1, false}, {"in init, before the link", -1, true},
        {"in the first update", 0, false},      {"in the second update", 1, false},
        {"in update 5", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Game game;
        game.launchAt = c.launchAt;
        game.launchFirst = c.launchFirst;
        game.velocity = Vector3(0, 0, 20);
        std::vector<Vector3> moved;
        double seconds = 0.0;
        play(game, 18, moved, seconds);
        ASSERT_EQ(moved.size(), 4u);
        const Vector3 expected = DampedFlight::displacement(game.velocity, gravity(), DampedFlight::kSceneBodyDamping,
                                                            seconds);
        for (const Vector3& m : moved)
            EXPECT_TRUE(near(m, expected)) << "moved " << text(m) << ", closed form " << text(expected);
    }
}

// A file loaded while the simulation runs: crates taken out of it with
// getChild and linked below the root or below a group 5 m aside become
// bodies there, fall as the closed form says over 0.5 s and keep a launch
// given with the link or after it; the file's root linked whole, the same.
TEST_F(LoadedBodiesScriptTest, CratesTakenOutOfAFileLoadedMidGameFallAndKeepTheirLaunch)
{
    struct Case {
        const char* name;
        bool takeOut;
        int launchAt;  // below the load: no launch
        Vector3 holderOffset;
    };
    const Case cases[] = {
        {"the file's root linked", false, -1, Vector3()},
        {"taken out below the root", true, -1, Vector3()},
        {"taken out and launched with the link", true, 4, Vector3()},
        {"taken out and launched a frame later", true, 5, Vector3()},
        {"taken out below a group 5 m aside and launched", true, 4, Vector3(5, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Game game;
        game.loadAt = 4;
        game.launchAt = c.launchAt;
        game.takeOut = c.takeOut;
        game.holderOffset = c.holderOffset;
        game.velocity = Vector3(-6, 3, 12);
        std::vector<Vector3> moved;
        double seconds = 0.0;
        play(game, 30, moved, seconds);
        ASSERT_EQ(moved.size(), 4u);
        const Vector3 launch = c.launchAt >= game.loadAt ? game.velocity : Vector3();
        const Vector3 expected =
            DampedFlight::displacement(launch, gravity(), DampedFlight::kSceneBodyDamping, seconds);
        for (size_t i = 0; i < moved.size(); ++i) {
            EXPECT_TRUE(near(moved[i], expected)) << "moved " << text(moved[i]) << ", closed form " << text(expected);
            EXPECT_NE(actorOf(crates_[i]), nullptr);
            // Where the file placed it, offset by the group it was linked to.
            const Vector3 at = worldPosition(crates_[i]);
            EXPECT_NEAR(at.x - moved[i].x, 3.0f * float(i) + c.holderOffset.x, 0.01f);
        }
    }
}

// Oracle: the closed form of damped flight under gravity (DampedFlight),
// from the pass that applied the launch. Drawn: the frame of the load (in
// init or a later update, while the simulation runs), the frame of the
// launch (the same or up to three later), the file linked whole or its
// crates taken out, the launch before or after the link, the velocity and
// whether physics steps in parallel with the frame; once the bodies exist
// (a frame after the load), moves in the frames before the launch and
// moves and launches in any order in the launch frame.
RC_GTEST_FIXTURE_PROP(LoadedBodiesScriptTest, ALaunchedCrateFliesAsTheClosedFormOfDampedFlightSays, ())
{
    // RapidCheck narrows every range by the case's size (0 to 100 over a
    // run): held at 100, every case draws from the whole space, not only
    // the late ones.
    const auto drawn = *rc::gen::resize(100, rc::gen::exec([] {
        Game game;
        game.loadAt = *rc::gen::inRange(-1, 5);
        game.launchAt = game.loadAt + *rc::gen::inRange(0, 4);
        game.takeOut = *rc::gen::arbitrary<bool>();
        game.launchFirst = *rc::gen::arbitrary<bool>();
        game.parallel = *rc::gen::arbitrary<bool>();
        game.velocity = *MathGen::vector3(25.0f);
        if (game.launchAt > game.loadAt) {
            for (int frame = game.loadAt + 1; frame < game.launchAt; ++frame)
                if (*rc::gen::arbitrary<bool>())
                    game.moveFrames.push_back(frame);
            // One to four changes, each a launch or a move, at least one
            // launch: "L", "ML", "LM", "MLM", "LML", ...
            game.launchOrder =
                *rc::gen::suchThat(rc::gen::container<std::string>(*rc::gen::inRange<size_t>(1, 5),
                                                                  rc::gen::element('L', 'M')),
                                   [](const std::string& order) { return order.find('L') != std::string::npos; });
            // Up 0.5 to 5 m and up to 1 m aside: clear of the other crates
            // 3 m away, and never back where it stood (a move to the same
            // place is no move).
            game.move = Vector3(*rc::gen::inRange(-100, 101) / 100.0f, *rc::gen::inRange(50, 501) / 100.0f,
                                *rc::gen::inRange(-100, 101) / 100.0f);
        }
        return std::make_pair(game, *rc::gen::inRange(6, 40));
    }));
    const Game& game = drawn.first;
    const int frames = drawn.second;
    std::vector<Vector3> moved;
    double seconds = 0.0;
    play(game, frames, moved, seconds);
    RC_ASSERT(moved.size() == 4u);
    const Vector3 launch = launchKept(game.launchOrder, game.parallel) ? game.velocity : Vector3();
    const Vector3 expected = DampedFlight::displacement(launch, gravity(), DampedFlight::kSceneBodyDamping, seconds);
    for (const Vector3& m : moved) {
        RC_LOG() << "moved " << text(m) << ", closed form " << text(expected) << "\n";
        RC_ASSERT(near(m, expected));
    }
}
