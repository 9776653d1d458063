// Steps the 1,000-box pile through our layer or through raw Bullet, or a
// resting scene (900 boxes or barrels on the flat terrain or a plane), a
// fixed number of times, for counting instructions under callgrind
// (bench/physics/step-instructions.sh, resting-instructions.sh): unlike a
// clock, the count does not move with the machine's load. Each measured
// step is one call of measuredLayerStep, measuredRawStep or
// measuredRestingStep, never inlined, so callgrind can collect inside those
// calls only: the building of the scene, the warm-up and the rebuilds
// between the pile's rounds stay out of the count.
//
//   physics_box_steps layer|raw STEPS [WARMUP]
//   physics_box_steps boxes-terrain|boxes-plane|barrels-terrain|barrels-plane STEPS
//       (after the scene's settling steps)
#include "../LayerBoxes.h"
#include "../RawBoxes.h"
#include "../RestingScenes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

__attribute__((noinline)) void measuredLayerStep(LayerBoxes& world)
{
    world.step();
}

__attribute__((noinline)) void measuredRawStep(RawBoxes& world)
{
    world.step();
}

__attribute__((noinline)) void measuredRestingStep(NxScene& scene)
{
    scene.simulate(boxpile::STEP);
    scene.fetchResults(NX_RIGID_BODY_FINISHED, true);
}

namespace {

// Step numbers count from the pile's building on, warm-up included, so
// the pile is rebuilt on the same steps as in the benchmark.
template <typename World>
void run(World& world, void (*measured)(World&), int warmUp, int steps)
{
    for (int step = 1; step <= warmUp + steps; ++step) {
        if (step % boxpile::RESTART_STEPS == 0) {
            world.restart();
        }
        if (step > warmUp) {
            measured(world);
        } else {
            world.step();
        }
    }
}

// A resting scene settled, then stepped.
bool runResting(const char* name, int steps)
{
    const bool barrels = std::strncmp(name, "barrels-", 8) == 0;
    const char* ground = name + (barrels ? 8 : std::strncmp(name, "boxes-", 6) == 0 ? 6 : 0);
    if (ground == name || (std::strcmp(ground, "terrain") != 0 && std::strcmp(ground, "plane") != 0)) {
        return false;
    }
    const bool terrain = std::strcmp(ground, "terrain") == 0;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxScene* scene = barrels ? restingscenes::barrelsResting(sdk, terrain) : restingscenes::boxesResting(sdk, terrain);
    for (int step = 0; step < restingscenes::SETTLE_STEPS; ++step) {
        scene->simulate(boxpile::STEP);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    for (int step = 0; step < steps; ++step) {
        measuredRestingStep(*scene);
    }
    sdk->releaseScene(*scene);
    sdk->release();
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: physics_box_steps layer|raw STEPS [WARMUP]\n"
                         "       physics_box_steps boxes-terrain|boxes-plane|barrels-terrain|barrels-plane STEPS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        return usage();
    }
    const int steps = std::atoi(argv[2]);
    const int warmUp = argc == 4 ? std::atoi(argv[3]) : 0;
    if (steps <= 0 || warmUp < 0) {
        return usage();
    }
    if (std::strcmp(argv[1], "layer") == 0) {
        LayerBoxes world;
        run(world, measuredLayerStep, warmUp, steps);
    } else if (std::strcmp(argv[1], "raw") == 0) {
        RawBoxes world;
        run(world, measuredRawStep, warmUp, steps);
    } else if (argc == 3 && runResting(argv[1], steps)) {
        std::printf("%s: %d steps after %d settling\n", argv[1], steps, restingscenes::SETTLE_STEPS);
        return 0;
    } else {
        return usage();
    }
    std::printf("%s: %d steps after %d\n", argv[1], steps, warmUp);
    return 0;
}
