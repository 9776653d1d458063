// Generated trees of transform groups: every node's world matrix, read in a
// random order after random moves, equals the product of the local matrices
// on its path, done in double precision here (the oracle).
#include "scenegraph/TransformGroup.h"
#include "support/gen/MathGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct DoubleMatrix {
    double m[16];
};

DoubleMatrix widened(const Matrix4& a)
{
    DoubleMatrix d;
    for (int i = 0; i < 16; ++i)
        d.m[i] = a.m[i];
    return d;
}

// a * b, column-major as Matrix4.
DoubleMatrix multiply(const DoubleMatrix& a, const DoubleMatrix& b)
{
    DoubleMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            out.m[c * 4 + r] = sum;
        }
    return out;
}

} // namespace

RC_GTEST_PROP(TransformGroupGenerated, WorldMatricesAreTheProductOfTheLocalsOnThePathOracleDoubleProduct, ())
{
    const int count = *rc::gen::inRange(1, 16);
    // parents[i] < i: node 0 is the root.
    std::vector<int> parents(count, -1);
    for (int i = 1; i < count; ++i)
        parents[i] = *rc::gen::inRange(0, i);
    std::vector<Matrix4> locals;
    for (int i = 0; i < count; ++i)
        locals.push_back(*MathGen::rigidTransform(100.0f));

    std::unique_ptr<TransformGroup> root(new TransformGroup("n0"));
    std::vector<TransformGroup*> nodes{root.get()};
    for (int i = 1; i < count; ++i) {
        TransformGroup* node = new TransformGroup("n");
        nodes[parents[i]]->addChild(node);
        nodes.push_back(node);
    }
    for (int i = 0; i < count; ++i)
        nodes[i]->setLocalMatrix(locals[i]);

    auto check = [&](int i) {
        DoubleMatrix expected = widened(locals[i]);
        for (int p = parents[i]; p >= 0; p = parents[p])
            expected = multiply(widened(locals[p]), expected);
        const Matrix4& world = nodes[i]->getWorldMatrix();
        for (int e = 0; e < 16; ++e)
            RC_ASSERT(std::fabs(world.m[e] - expected.m[e]) < 2e-3);
    };

    // Rounds of: move some nodes, then read the world matrices in a random
    // order (a node read before or after its ancestors moved).
    const int rounds = *rc::gen::inRange(1, 4);
    for (int round = 0; round < rounds; ++round) {
        const std::vector<int> moved = *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, count));
        for (int i : moved) {
            locals[i] = *MathGen::rigidTransform(100.0f);
            nodes[i]->setLocalMatrix(locals[i]);
        }
        const std::vector<int> order = *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, count));
        for (int i : order)
            check(i);
    }
    for (int i = 0; i < count; ++i)
        check(i);
}
