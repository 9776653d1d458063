// Generated particle files, loaded and unloaded many times: the file's
// budget is charged only for the Dynamic nodes (the definitions draw
// nothing), in document order, as a running sum in the test says; loading
// holds no particle storage until something is emitted, and the heap in use
// stays within a bound while loaded and comes back to where it was after
// each unload. The heap is read from the allocator itself (glibc's mallinfo2,
// or the sanitizer's count in the sanitizer build), not from the engine.
#include "OxsLoaderFixture.h"

#include "scenegraph/Shape.h"
#include "scenegraph/effects/ParticleSystem.h"

#include <rapidcheck.h>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime keeps its own count (its header is not always
// installed, the function always is).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

long long heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

const char* const kEmitterMesh =
    "<Shapes><IndexedTriangleSet name=\"disc\" shapeId=\"8\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 0 1\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";

// Far below the 20 MB and more a full system's storage took at load.
constexpr long long LOADED_HEAP_BOUND = 4LL << 20;
// What a load may leave behind (caches of the loader and the log).
constexpr long long UNLOADED_HEAP_BOUND = 1LL << 20;

} // namespace

class OxsLoaderParticleMemoryTest : public OxsLoaderFixture {};

TEST_F(OxsLoaderParticleMemoryTest, GeneratedParticleFilesChargeTheirInstancesAndHoldNoStorageUntilTheyEmit)
{
    // One load and unload first: the loader's and the material cache's
    // one-off allocations are not what is measured.
    loadText(doc(std::string(kEmitterMesh) + "<Dynamics><ParticleSystem name=\"warm\" emitterShapeId=\"8\"/>"
                                             "</Dynamics>" + scene("<Dynamic name=\"w\" ref=\"warm\"/>")));
    delete root_;
    root_ = nullptr;

    const bool ok = rc::check("particle files load and unload within bounds", [this] {
        const int definitions = *rc::gen::inRange(1, 6);
        std::vector<int> counts;
        std::string body = std::string(kEmitterMesh) + "<Dynamics>";
        for (int d = 0; d < definitions; ++d) {
            // The whole accepted range, and past it (limited to 100,000).
            const int count = *rc::gen::oneOf(rc::gen::inRange(0, ParticleSystem::MAX_COUNT_LIMIT + 1),
                                              rc::gen::just(ParticleSystem::MAX_COUNT_LIMIT),
                                              rc::gen::inRange(ParticleSystem::MAX_COUNT_LIMIT, 2000000000));
            counts.push_back(std::min(count, ParticleSystem::MAX_COUNT_LIMIT));
            body += "<ParticleSystem name=\"p" + std::to_string(d) + "\" emitterShapeId=\"8\" maxCount=\"" +
                    std::to_string(count) + "\" rate=\"" + std::to_string(*rc::gen::inRange(0, 100) / 10.0) + "\"/>";
        }
        body += "</Dynamics>";
        const int instances = *rc::gen::inRange(0, 13);
        std::vector<int> refs;
        std::string nodes;
        for (int i = 0; i < instances; ++i) {
            refs.push_back(*rc::gen::inRange(0, definitions));
            nodes += "<Dynamic name=\"d" + std::to_string(i) + "\" ref=\"p" + std::to_string(refs.back()) + "\"/>";
        }
        const std::string text = doc(body + scene(nodes));
        const int loads = *rc::gen::inRange(1, 5);

        const long long heldBefore = ParticleSystem::getHeldParticles();
        const long long start = heapInUse();
        for (int load = 0; load < loads; ++load) {
            TransformGroup* root = loadText(text);
            RC_ASSERT(root != nullptr);
            // The budget's running sum over the instances only.
            long long left = OxsLoader::EFFECT_BUDGET;
            for (int i = 0; i < instances; ++i) {
                Shape* shape = find<Shape>(root, "d" + std::to_string(i));
                RC_ASSERT(shape != nullptr);
                auto* system = dynamic_cast<ParticleSystem*>(shape->getGeometry());
                RC_ASSERT(system != nullptr);
                ParticleSystemDesc desc;
                system->getDescriptor(desc);
                const long long expected = std::min<long long>(counts[size_t(refs[size_t(i)])], left);
                left -= expected;
                RC_ASSERT(desc.maxCount == expected);
                RC_ASSERT(system->getCapacity() == 0);
            }
            RC_ASSERT(ParticleSystem::getHeldParticles() == heldBefore);
            RC_ASSERT(heapInUse() - start < LOADED_HEAP_BOUND);
            delete root_;
            root_ = nullptr;
            RC_ASSERT(heapInUse() - start < UNLOADED_HEAP_BOUND);
        }
        RC_ASSERT(ParticleSystem::getHeldParticles() == heldBefore);
    });
    EXPECT_TRUE(ok);
}
