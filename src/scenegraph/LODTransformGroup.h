// A level-of-detail group: up to eight switch distances from which the
// renderer picks the one child it draws.
#pragma once

#include "scenegraph/TransformGroup.h"

#include "base/math/Vector3.h"

#include <string>

class LODTransformGroup : public TransformGroup {
public:
    static constexpr unsigned MAX_LODS = 8;
    static constexpr float DEFAULT_DISTANCE = 100.0f;

    // Fewer than two distances give 0 then seven times 100; otherwise the
    // first min(count, 8) are copied and the last one fills the rest.
    LODTransformGroup(const std::string& name, const float* distances, unsigned count);

    // Reports its base's script class, "TransformGroup" (inherited).

    // The first i in 1..7 whose distance equals distance i-1 (distance 0
    // counts as 0.0 there); 8 when there is none.
    unsigned getNumOfLods() const;
    float getDistance(unsigned index) const { return index < MAX_LODS ? distances_[index] : 0.0f; }
    const float* getDistances() const { return distances_; }

    // The child to draw for a camera at cameraPosition (world space): level
    // n-1 for the first n in 1..7 with d < distance n, the last child
    // otherwise, clamped to the last child. Null without children.
    Node* selectLod(const Vector3& cameraPosition);

    // Same name and the first getNumOfLods distances.
    TransformGroup* clone() override;

private:
    float distances_[MAX_LODS];
};
