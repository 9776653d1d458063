// Moving nodes in a wide scene and asking for their world state again: the
// walks that dirty matrices and volumes should cost one pass per changed
// subtree, however often a node moves between two requests.
#include "scenegraph/TransformGroup.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// root with `groups` children of `leaves` leaves each.
struct Scene {
    std::unique_ptr<TransformGroup> root;
    std::vector<TransformGroup*> groups;
    std::vector<TransformGroup*> leaves;
};

Scene buildScene(int groups, int leaves)
{
    Scene scene;
    scene.root = std::make_unique<TransformGroup>("root");
    for (int g = 0; g < groups; ++g) {
        TransformGroup* group = new TransformGroup("group");
        scene.root->addChild(group);
        scene.groups.push_back(group);
        for (int l = 0; l < leaves; ++l) {
            TransformGroup* leaf = new TransformGroup("leaf");
            leaf->setTranslation(Vector3(float(l), float(g), 0.0f));
            group->addChild(leaf);
            scene.leaves.push_back(leaf);
        }
    }
    return scene;
}

// Every leaf moves once, then the render walk asks for the root's bounds
// and every leaf's world matrix.
void BM_MoveEveryLeafThenRebuild(benchmark::State& state)
{
    Scene scene = buildScene(int(state.range(0)), 16);
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        for (TransformGroup* leaf : scene.leaves) {
            leaf->setRotation(Vector3(0.0f, t, 0.0f));
        }
        BenchSink::keep(scene.root->getWorldBoundingVolume(0));
        for (TransformGroup* leaf : scene.leaves) {
            BenchSink::keep(leaf->getWorldMatrix());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.leaves.size()));
}
BENCHMARK(BM_MoveEveryLeafThenRebuild)->Arg(16)->Arg(256);

// The root moves many times between two requests: only the first move
// walks the tree.
void BM_MoveRootRepeatedly(benchmark::State& state)
{
    Scene scene = buildScene(256, 16);
    float t = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            t += 0.01f;
            scene.root->setTranslation(Vector3(t, 0.0f, 0.0f));
        }
        BenchSink::keep(scene.leaves.back()->getWorldMatrix());
    }
}
BENCHMARK(BM_MoveRootRepeatedly)->Arg(1)->Arg(64);

} // namespace
