// Steps the 1,000-box pile through our layer or through raw Bullet a fixed
// number of times, for counting instructions under callgrind
// (bench/physics/step-instructions.sh): unlike a clock, the count does not
// move with the machine's load. Each measured step is one call of
// measuredLayerStep or measuredRawStep, never inlined, so callgrind can
// collect inside those calls only: the building of the pile, the warm-up
// and the rebuilds between the pile's rounds stay out of the count.
//
//   physics_box_steps layer|raw STEPS [WARMUP]
#include "../LayerBoxes.h"
#include "../RawBoxes.h"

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

int usage()
{
    std::fprintf(stderr, "usage: physics_box_steps layer|raw STEPS [WARMUP]\n");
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
    } else {
        return usage();
    }
    std::printf("%s: %d steps after %d\n", argv[1], steps, warmUp);
    return 0;
}
