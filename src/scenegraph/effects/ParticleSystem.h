// Camera-facing textured quads emitted from the surface of an emitter
// shape's mesh (or a point, parallelogram or ring). The system is the
// geometry of the shape that draws it and advances only when that shape is
// drawn, once per rendered frame, in the drawn shape's space; between
// frames it follows its emitter as an Updateable.
#pragma once

#include "scenegraph/effects/ParticleSystemDesc.h"
#include "scenegraph/geometry/DynamicGeometry.h"

#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"
#include "base/util/Updateable.h"

#include <cstdint>
#include <string>
#include <vector>

class IVertexDeclaration;
class Matrix4;
class PassCamera;

class ParticleSystem : public DynamicGeometry, public ActionListener, public Updateable {
public:
    struct Particle {
        Vector3 position;  // in the drawn shape's space
        Vector3 velocity;  // per millisecond
        float sizeX = 0.0f;
        float sizeY = 0.0f;
        float birthTime = 0.0f;
        float sortKey = 0.0f;
    };

    // The most particles one system holds: all its quads are rebuilt and
    // uploaded whole every drawn frame, so more than this is no effect but a
    // stall (or a failed allocation).
    static constexpr int MAX_COUNT_LIMIT = 100000;
    // count within [0, MAX_COUNT_LIMIT]; a count outside is logged with the
    // system's name and the limit, and the nearest bound is used.
    static int limitMaxCount(long long count, const std::string& name);
    // The most particles all systems of the game hold storage for at once
    // (about 470 bytes each with their vertices and vertex buffer): twice
    // what one scene file may draw. A system that would grow past it shows
    // fewer, with one line naming it.
    static constexpr long long DEFAULT_GAME_PARTICLE_BUDGET = 1000000;
    static long long getGameParticleBudget();
    // A smaller machine may lower it; systems already holding more keep it
    // and grow no further.
    static void setGameParticleBudget(long long particles);
    // The particles all live systems hold storage for now.
    static long long getHeldParticles();

    // The maximum count is limited as by limitMaxCount.
    explicit ParticleSystem(const ParticleSystemDesc& desc);
    ~ParticleSystem() override;

    const char* getClassName() const override;

    // Null detaches. A mesh emitter whose shape has no mesh data, or a mesh
    // of more than 65536 vertices, emits nothing.
    void setEmitter(Shape* shape);
    Shape* getEmitter() const { return emitter_; }
    void getDescriptor(ParticleSystemDesc& desc) const;

    void update(float frameTimeMs) override;
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;
    void draw(RenderContext& context) override;
    IVertexBuffer* prepare(RenderContext& context) override;
    Geometry* createCopyForShape() override;
    ActionListener* getShapeRenderListener() override { return this; }
    // A copy whose emitter was cloned with it emits from the cloned emitter.
    void retargetClonedShapes(const std::function<Shape*(Shape*)>& cloneOf) override;
    std::string getDebugString() const;

    // One simulation step of `step` milliseconds seen from the camera; the
    // render event calls it once per frame.
    void advance(float step, PassCamera& camera);

    void setEmittingState(bool emitting) { emitting_ = emitting; }
    bool isEmitting() const { return emitting_; }
    void setTimeScale(float scale) { timeScale_ = scale; }
    float getTimeScale() const { return timeScale_; }
    float getClock() const { return clock_; }
    float getAccumulator() const { return accumulator_; }
    const std::vector<Particle>& getParticles() const { return particles_; }
    std::vector<Particle>& getParticles() { return particles_; }
    // The alpha factor of a particle of that age.
    float fadeFactor(float age) const;
    // The bytes of one vertex.
    int getVertexStride() const { return stride_; }
    // The client copy of the vertex buffer; the vertices last written, 6 a
    // particle, fill its first getVertexBytesUsed() bytes.
    const std::vector<uint8_t>& getVertexData() const { return vertices_; }
    size_t getVertexBytesUsed() const { return usedBytes_; }
    // The particles this system holds storage for: what it has shown at
    // most, in steps, never above its maximum count.
    int getCapacity() const { return capacity_; }

    // Every live particle system, for the effects statistics page.
    static const std::vector<ParticleSystem*>& getAll();

private:
    void setBoundingSphereAt(const Vector3& centre, float radius);
    float growth() const;
    void emitParticle(int triangle, const Matrix4& inverseObject);
    void buildVertices(PassCamera& camera, const Matrix4& inverseObject);
    // Grows the storage towards `wanted` particles (at most the maximum
    // count, within the game-wide budget); the capacity afterwards. It
    // grows by the system's own count only: a list longer than maxCount
    // (filled from outside) is drawn up to it.
    int growCapacity(int wanted);
    static long long& heldParticleCount();
    static constexpr int MIN_CAPACITY = 64;

    ParticleSystemDesc desc_;  // parameters; air is stored scaled by 1e-6
    float blendInTime_;
    float blendOutTime_;
    bool hasGravity_;
    bool hasAir_;
    bool hasGain_;
    uint32_t lastFrame_ = 0;
    float clock_ = 0.0f;
    float timeScale_ = 1.0f;
    float accumulator_ = 0.0f;
    bool emitting_ = true;
    Shape* emitter_ = nullptr;  // not owned; delete-listened
    Vector3 lastEmitterPosition_;
    Vector3 emitterVelocity_;
    std::vector<float> triangleAreas_;
    float totalArea_ = 0.0f;
    std::vector<Particle> particles_;
    IVertexBuffer* vertexBuffer_ = nullptr;      // owned
    IVertexDeclaration* declaration_ = nullptr;  // owned
    int stride_;
    std::vector<uint8_t> vertices_;
    size_t usedBytes_ = 0;
    int capacity_ = 0;
    size_t shownCount_ = 0;  // the particles the last vertices were built for
    bool budgetWarned_ = false;
};
