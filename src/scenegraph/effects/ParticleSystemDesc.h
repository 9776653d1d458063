// The parameters of a particle system, as the scene loader fills them and
// as a system writes them back for a copied shape. Times in milliseconds.
#pragma once

#include "base/math/Vector3.h"

#include <string>

class Shape;

struct ParticleSystemDesc {
    // Emitter kinds: 0 point, 1 parallelogram, 2 ring, 3 the emitter mesh.
    static constexpr int EMITTER_POINT = 0;
    static constexpr int EMITTER_PARALLELOGRAM = 1;
    static constexpr int EMITTER_RING = 2;
    static constexpr int EMITTER_MESH = 3;

    int emitterKind = EMITTER_POINT;
    int maxCount = 1000;
    float rate = 0.1f;  // particles per millisecond
    float lifespan = 1000.0f;
    bool lifespanInfinite = false;
    float spriteScaleX = 0.5f;
    float spriteScaleY = 0.5f;
    float speed = 0.001f;
    float speedRandom = 0.0f;
    Vector3 gravity;
    Vector3 air;
    bool depthSort = false;
    bool buildTangents = false;
    float blendFactor = 0.35f;
    float blendInFactor = 0.2f;
    float blendOutFactor = 0.8f;
    float spriteScaleYGain = 0.0f;
    float spriteScaleXGain = 0.0f;
    float emitterShapeVelocityScale = 0.0f;
    float normalSpeed = 1.0f;
    float tangentSpeed = 0.0f;
    float ringInnerRadius = 0.0f;
    float ringOuterRadius = 0.0f;
    Vector3 edgeA;
    Vector3 edgeB;
    Vector3 baseVelocity;
    std::string name = "unnamed";
    Shape* emitterShape = nullptr;  // not owned
};
