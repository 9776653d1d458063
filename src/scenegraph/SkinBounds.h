// What a skinned mesh's bound needs of its vertices, gathered once per
// binding: per bone the sphere (in the mesh's space) around the vertices
// that bone moves. A vertex is a weighted sum of its bones' images of it;
// with weights of one sign the sum lies inside the spheres its bones carry
// it into, scaled about the mesh's origin by the weights' sum. So the bound
// of any pose costs one sphere transform per bone; the few vertices with a
// negative weight are skinned one by one.
#pragma once

#include "base/math/BoundingSphere.h"
#include "base/math/Matrix4.h"

#include <cstdint>
#include <vector>

class MeshData;

class SkinBounds {
public:
    // Scans the mesh's weights and bone indices. Without weight arrays the
    // whole of fallback is taken to follow every bone.
    void build(const MeshData& mesh, const BoundingSphere& fallback);
    void clear();

    // The largest bone index a vertex gives a non-zero weight, -1 for none;
    // the largest index stored at all (weights of 0 included), -1 for none.
    int getLargestWeightedBone() const { return largestWeightedBone_; }
    int getLargestBoneIndex() const { return largestBoneIndex_; }

    // The sphere in the mesh's space holding every vertex as the palette
    // (count matrices, bone i moving its vertices by palette[i]) places it.
    // Bones past count move nothing. Empty (radius 0) for an empty mesh.
    void computeSphere(const MeshData& mesh, const Matrix4* palette, unsigned count,
                       BoundingSphere& out) const;

private:
    std::vector<BoundingSphere> boneSpheres_; // radius 0: the bone moves no vertex
    std::vector<uint32_t> signedVertices_;    // vertices with a negative weight
    bool hasUnsignedVertices_ = false;
    float minWeightSum_ = 1.0f;               // over the vertices of one sign
    float maxWeightSum_ = 1.0f;
    bool followsEveryBone_ = false;           // no weights: fallback_ goes with every bone
    BoundingSphere fallback_;
    int largestWeightedBone_ = -1;
    int largestBoneIndex_ = -1;
};
