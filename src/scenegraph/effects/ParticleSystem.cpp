// Emission, motion, ageing, sorting and quad building of a particle system.
#include "scenegraph/effects/ParticleSystem.h"

#include "scenegraph/ScenegraphNode.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/RenderContext.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/FrameClock.h"
#include "base/math/FloatToIntUtil.h"
#include "base/log/Log.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix4.h"
#include "base/math/MeshUtil.h"
#include "base/util/Entity.h"
#include "base/util/UpdateableList.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialManager.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// One over the square root of three, which gives the vector (±1, ±1, 1) unit length.
constexpr float kCornerNormalScale = 0.57735026f;

float length(const Vector3& v)
{
    return std::sqrt(v.lengthSquared());
}

std::vector<ParticleSystem*>& registry()
{
    static std::vector<ParticleSystem*> systems;
    return systems;
}

// Corner signs of the six vertices of a quad and their texture coordinates.
struct Corner {
    int sx, sy;
    float u, v;
};
// Two triangles with the same winding, sharing the diagonal from (-,+) to (+,-). Each texture
// coordinate is 0 on the negative side and 1 on the positive one.
const Corner kQuadVertices[6] = {{1, 1, 1, 1}, {-1, 1, 0, 1}, {1, -1, 1, 0},
                                 {-1, 1, 0, 1}, {-1, -1, 0, 0}, {1, -1, 1, 0}};
// Corner index of a sign pair: (+,+) 0, (-,+) 1, (+,-) 2, (-,-) 3.
int cornerIndex(int sx, int sy)
{
    // The corner tables in buildVertices are laid out in this order and must change together with
    // it.
    return (sx > 0 ? 0 : 1) + (sy > 0 ? 0 : 2);
}

}  // namespace

// Takes a wide integer so that a count too large for int is judged before it is narrowed. A count
// of -5 becomes 0, and one above the limit becomes the limit.
int ParticleSystem::limitMaxCount(long long count, const std::string& name)
{
    if (count >= 0 && count <= MAX_COUNT_LIMIT)
        return static_cast<int>(count);
    const int used = count < 0 ? 0 : MAX_COUNT_LIMIT;
    Log::getInstance() << "Warning: ParticleSystem '" << name << "': maxCount " << std::to_string(count)
                       << " is outside 0 to " << MAX_COUNT_LIMIT << "; " << used << " is used\n";
    return used;
}

ParticleSystem::ParticleSystem(const ParticleSystemDesc& desc)
    : DynamicGeometry(desc.name, true), desc_(desc), stride_(desc.buildTangents ? 52 : 36)
{
    // Kept in scaled form for the per-step motion; getDescriptor multiplies it back, so a copy
    // made from the descriptor is not scaled twice.
    desc_.air = desc.air * 0.000001f;
    // The live pointer is emitter_, which is cleared when the shape is deleted. A second pointer
    // in the description would not be.
    desc_.emitterShape = nullptr;
    // The factors are shares of the lifespan: 0.2 and 0.8 of 1000 ms give the ages 200 and 800
    // that fadeFactor compares with.
    blendInTime_ = desc_.lifespan * desc.blendInFactor;
    blendOutTime_ = desc_.lifespan * desc.blendOutFactor;
    hasGravity_ = desc_.gravity.x != 0.0f || desc_.gravity.y != 0.0f || desc_.gravity.z != 0.0f;
    hasAir_ = desc_.air.x != 0.0f || desc_.air.y != 0.0f || desc_.air.z != 0.0f;
    hasGain_ = desc_.spriteScaleXGain != 0.0f || desc_.spriteScaleYGain != 0.0f;
    desc_.maxCount = limitMaxCount(desc.maxCount, desc.name);
    addKindBits(EntityKind::PARTICLE_SYSTEM);
    addGeometryKind(GeometryKind::PARTICLE_SYSTEM);
    setVertexFormatFlags(GeometryFormat::COLORS);

    Vector3 centre;
    float extra = 0.0f;
    if (desc_.emitterKind == ParticleSystemDesc::EMITTER_RING) {
        extra = desc_.ringOuterRadius;
    } else if (desc_.emitterKind == ParticleSystemDesc::EMITTER_PARALLELOGRAM) {
        // Particles start at edgeA * r1 + edgeB * r2, with the origin at one corner, so the middle
        // lies at half the sum of the edges.
        centre = (desc_.edgeA + desc_.edgeB) * 0.5f;
        extra = 0.5f * std::max(length(desc_.edgeA), length(desc_.edgeB));
    }
    setBoundingSphere(new BoundingSphere(centre, desc_.lifespan * growth() + extra));
    // Comes after the sphere above, because a mesh emitter replaces it with one around its mesh.
    // It also reads the emitter kind and the scaled air from desc_, which must be set by then.
    setEmitter(desc.emitterShape);

    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    // Without a device there is no declaration and draw does nothing, but particles are still
    // simulated and their vertices built in memory.
    if (device != nullptr) {
        VertexDeclarationDesc declaration;
        declaration.position.type = VET_FLOAT3;
        declaration.normal.type = VET_FLOAT3;
        declaration.color.type = VET_COLOR;
        declaration.texCoord[0].type = VET_FLOAT2;
        if (desc_.buildTangents)
            declaration.tangent.type = VET_FLOAT4;
        declaration_ = device->createVertexDeclaration(declaration);
    }
    // Storage for particles, their vertices and the vertex buffer is taken
    // as they are emitted (growCapacity): a definition that never emits, or
    // a system that shows a few of its maxCount, costs what it shows.
    UpdateableList::add(this);
    registry().push_back(this);
}

ParticleSystem::~ParticleSystem()
{
    UpdateableList::remove(this);
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Gives this system's share of the game-wide budget back, so that others can grow into it.
    heldParticleCount() -= static_cast<long long>(capacity_);
    delete vertexBuffer_;
    delete declaration_;
    // The emitter may live longer than the system and would otherwise call a destroyed listener.
    if (emitter_ != nullptr)
        static_cast<Entity*>(emitter_)->removeListener(this);
}

const char* ParticleSystem::getClassName() const
{
    return "ParticleSystem";
}

const std::vector<ParticleSystem*>& ParticleSystem::getAll()
{
    return registry();
}

// The sum of capacity_ over all living systems: growCapacity adds to it and the destructor
// subtracts. It counts reserved room, not live particles.
long long& ParticleSystem::heldParticleCount()
{
    static long long held = 0;
    return held;
}

long long ParticleSystem::getHeldParticles()
{
    return heldParticleCount();
}

namespace {

long long gameParticleBudget = ParticleSystem::DEFAULT_GAME_PARTICLE_BUDGET;

}  // namespace

long long ParticleSystem::getGameParticleBudget()
{
    return gameParticleBudget;
}

// Lowering the budget takes nothing from systems that already hold more; it only stops further
// growth. A negative value becomes 0.
void ParticleSystem::setGameParticleBudget(long long particles)
{
    gameParticleBudget = std::max(0LL, particles);
}

// Returns the capacity after trying to make room for the wanted count, which may be less or more
// than asked. Capacity never shrinks. Callers must use the returned value, since maxCount, the
// budget or a failed buffer can hold it back.
int ParticleSystem::growCapacity(int wanted)
{
    wanted = std::min(wanted, desc_.maxCount);
    if (wanted <= capacity_)
        return capacity_;
    // Doubling keeps the copies few while a system fills up; the game-wide
    // bound is what all systems may hold at once.
    long long grown = std::max<long long>(wanted, std::max<long long>(MIN_CAPACITY, 2LL * capacity_));
    grown = std::min<long long>(grown, desc_.maxCount);
    // The system's own share is added back because it is already in the held count. With a budget
    // of 1000, 950 held and 100 of those its own, it may reach 150, so a doubling from 100 to 200
    // is cut to 150.
    const long long available = gameParticleBudget - heldParticleCount() + capacity_;
    if (grown > available)
        grown = std::max<long long>(available, capacity_);
    // Reported once per system, since a starved system would come here again at every step.
    if (grown < wanted && !budgetWarned_) {
        budgetWarned_ = true;
        Log::getInstance() << "Warning: ParticleSystem '" << getName() << "' shows " << std::to_string(grown)
                           << " of the " << std::to_string(wanted) << " particles it would: the game's "
                           << std::to_string(gameParticleBudget) << " particles are all held\n";
    }
    if (grown <= capacity_)
        return capacity_;
    // Each particle takes six vertices without an index buffer: 216 bytes at stride 36, 312 at
    // stride 52.
    const size_t bytes = static_cast<size_t>(grown) * 6 * static_cast<size_t>(stride_);
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    IVertexBuffer* buffer = nullptr;
    if (device != nullptr) {
        VertexBufferDesc desc;
        // Within the count limit the product fits the buffer's size field.
        desc.size = static_cast<unsigned>(bytes);
        desc.usage = 14;
        buffer = device->createVertexBuffer(desc);
        // Nothing has been changed yet at this point, so on failure the old buffer, capacity and
        // held count still agree.
        if (buffer == nullptr) {
            Log::getInstance() << "Error: ParticleSystem '" << getName() << "': no vertex buffer for "
                               << std::to_string(grown) << " particles; it keeps " << capacity_ << "\n";
            return capacity_;
        }
    }
    // The old contents need no copying: buildVertices writes the vertices anew from the particles
    // and uploads them before they are drawn.
    delete vertexBuffer_;
    vertexBuffer_ = buffer;
    particles_.reserve(static_cast<size_t>(grown));
    // The client copy has the buffer's size: every upload writes it whole.
    vertices_.resize(bytes, 0);
    // Must run before capacity_ changes, as it adds only the difference.
    heldParticleCount() += grown - capacity_;
    capacity_ = static_cast<int>(grown);
    return capacity_;
}

// Adds up the sizes of the influences that move or enlarge a particle, ignoring their directions.
// Multiplied by the lifespan it gives the reach used for the bounding sphere. It uses the scaled
// air, so desc_.air must be converted first.
float ParticleSystem::growth() const
{
    return desc_.speed + std::max(desc_.spriteScaleXGain * desc_.spriteScaleX, desc_.spriteScaleY * desc_.spriteScaleYGain) +
           desc_.speedRandom + length(desc_.gravity) + length(desc_.air);
}

void ParticleSystem::setBoundingSphereAt(const Vector3& centre, float radius)
{
    setBoundingSphere(new BoundingSphere(centre, radius));
}

// Changes the emitter and the data derived from it. The old shape is released first, and its
// triangle areas are dropped because they are meaningless for another mesh. Null only detaches.
// For a mesh emitter the areas of all triangles are gathered, which advance uses to spread new
// particles.
void ParticleSystem::setEmitter(Shape* shape)
{
    if (emitter_ != nullptr)
        static_cast<Entity*>(emitter_)->removeListener(this);
    emitter_ = shape;
    triangleAreas_.clear();
    totalArea_ = 0.0f;
    if (shape == nullptr)
        return;
    // A shape being destroyed refuses the listener, and kept without it the
    // pointer would dangle once the shape is gone.
    if (!static_cast<Entity*>(shape)->addListener(this)) {
        Log::getInstance() << "Error: ParticleSystem " << getName() << ": emitter shape "
                           << static_cast<Entity*>(shape)->getName() << " is being destroyed\n";
        emitter_ = nullptr;
        return;
    }
    const Matrix4& world = shape->getWorldMatrix();
    // Starts from the shape's present place; otherwise the first update would take its distance
    // from the old position for a movement and throw particles off.
    lastEmitterPosition_ = Vector3(world.m[12], world.m[13], world.m[14]);
    emitterVelocity_ = Vector3();
    if (desc_.emitterKind != ParticleSystemDesc::EMITTER_MESH)
        return;

    const Geometry* geometry = shape->getGeometry();
    const MeshData* mesh = geometry != nullptr ? geometry->getMeshData() : nullptr;
    // The areas stay empty here, which advance and emitParticle take as a sign to emit nothing.
    if (mesh == nullptr || mesh->getPositions() == nullptr || mesh->getVertexCount() == 0)
        return;
    const uint32_t count = mesh->getVertexCount();
    std::vector<Vector3> points(count);
    const float* positions = mesh->getPositions();
    for (uint32_t i = 0; i < count; ++i)
        points[i] = Vector3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    BoundingSphere* sphere = BoundingSphere::fromPoints(points.data(), static_cast<int>(count));
    const Vector3 centre = sphere->getCenter();
    const float radius = sphere->getRadius();
    delete sphere;

    if (mesh->uses32BitIndices()) {
        Log::getInstance() << "Error: ParticleSystem does not support 32bit emitter meshes '" << getName() << "'\n";
    } else {
        const uint32_t triangles = mesh->getTriangleCount();
        triangleAreas_.resize(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
            const Vector3& a = points[mesh->getIndex(3 * t)];
            const Vector3& b = points[mesh->getIndex(3 * t + 1)];
            const Vector3& c = points[mesh->getIndex(3 * t + 2)];
            // Half the length of the cross product of two edges: edges (2,0,0) and (0,3,0) give 6
            // and so an area of 3. The points are in the mesh's own space, without the shape's
            // scale.
            const float area = 0.5f * length((b - a).cross(c - a));
            triangleAreas_[t] = area;
            totalArea_ += area;
        }
    }
    setBoundingSphereAt(centre, desc_.lifespan * growth() + radius);
    notifyChanged();
}

// Reverses the conversions of the constructor, so that a system built from the result behaves like
// this one. The count is the limited one and the emitter the current one, which may differ from
// those first given.
void ParticleSystem::getDescriptor(ParticleSystemDesc& desc) const
{
    desc = desc_;
    desc.air = desc_.air * 1000000.0f;
    // A zero lifespan would divide by zero, and its blend times are zero anyway.
    desc.blendInFactor = desc_.lifespan != 0.0f ? blendInTime_ / desc_.lifespan : 0.0f;
    desc.blendOutFactor = desc_.lifespan != 0.0f ? blendOutTime_ / desc_.lifespan : 0.0f;
    desc.emitterShape = emitter_;
    desc.name = getName();
}

// The copy starts without particles and follows the same emitter shape until retargetClonedShapes
// moves it to the cloned one.
Geometry* ParticleSystem::createCopyForShape()
{
    ParticleSystemDesc desc;
    getDescriptor(desc);
    return new ParticleSystem(desc);
}

void ParticleSystem::retargetClonedShapes(const std::function<Shape*(Shape*)>& cloneOf)
{
    if (emitter_ == nullptr)
        return;
    // When the emitter was not among the cloned nodes there is no copy, and the system stays with
    // the original shape.
    if (Shape* copy = cloneOf(emitter_))
        setEmitter(copy);
}

// Carries the bounding sphere along with the emitter, keeping its radius, and measures the
// emitter's velocity. Particles are not moved here but in advance, which the render event starts.
void ParticleSystem::update(float frameTimeMs)
{
    if (emitter_ == nullptr)
        return;
    const Matrix4& world = emitter_->getWorldMatrix();
    const Vector3 position(world.m[12], world.m[13], world.m[14]);
    const float radius = getBoundingSphere() != nullptr ? getBoundingSphere()->getRadius() : 0.0f;
    setBoundingSphereAt(position, radius);
    notifyChanged();
    // A frame without length would divide by zero. The last position is then left alone, so the
    // movement is counted in the next frame.
    if (desc_.emitterShapeVelocityScale != 0.0f && frameTimeMs > 0.0f) {
        // Units per millisecond: a move of 10 units in 20 ms at scale 0.5 gives 0.25.
        emitterVelocity_ = (position - lastEmitterPosition_) * (desc_.emitterShapeVelocityScale / frameTimeMs);
        lastEmitterPosition_ = position;
    }
}

// Handles two events: the deletion of the emitter, after which the pointer must not be used, and
// rendering, which steps the simulation. A system that is not rendered therefore does not advance.
void ParticleSystem::onAction(Entity* sender, int eventId, void*, void* arg2)
{
    if (eventId == Entity::getDeletedEventId()) {
        if (emitter_ != nullptr && sender == static_cast<Entity*>(emitter_)) {
            // Said when the emitter itself was removed, not when it goes with
            // a whole subtree being torn down (a scene deleted, the game
            // ending), which takes the shape showing the system with it in
            // the scene files' layout.
            const Node* parent = emitter_->getParent();
            if (parent == nullptr || !parent->isBeingDestroyed())
                Log::getInstance() << "Warning: Emitter has been removed from particle system\n";
            emitter_ = nullptr;
            // Without the areas a mesh system stops emitting, while the particles already born
            // live on.
            triangleAreas_.clear();
            totalArea_ = 0.0f;
        }
        return;
    }
    if (eventId != ScenegraphNode::renderEventId || arg2 == nullptr)
        return;
    PassCamera* camera = static_cast<PassCamera*>(arg2);
    const uint32_t frame = camera->getSettings() != nullptr ? camera->getSettings()->frameCounter_ : 0;
    // Several passes may render the system in one frame. Only the first one steps it, so time does
    // not run faster with more passes; its camera orients the quads for that frame.
    if (frame == lastFrame_)
        return;
    lastFrame_ = frame;
    advance(timeScale_ * FrameClock::getInstance().getFrameTime(), *camera);
}

// Rises from 0 to 1 up to blendInTime_, stays at 1, and falls to 0 between blendOutTime_ and the
// lifespan. With 200, 800 and 1000 ms, age 50 gives 0.25, age 500 gives 1 and age 900 gives 0.5.
// The conditions avoid dividing by an empty blend span.
float ParticleSystem::fadeFactor(float age) const
{
    if (age <= blendInTime_)
        return blendInTime_ > 0.0f ? age / blendInTime_ : 1.0f;
    if (age > blendOutTime_ && desc_.lifespan > blendOutTime_)
        return (desc_.lifespan - age) / (desc_.lifespan - blendOutTime_);
    return 1.0f;
}

// Adds one particle born at the present clock. Mesh emitters place it on the given triangle; other
// kinds ignore that argument. The caller must have made room through growCapacity, since the
// limits are not checked here.
void ParticleSystem::emitParticle(int triangle, const Matrix4& inverseObject)
{
    Particle particle;
    const MeshData* mesh = nullptr;
    if (desc_.emitterKind == ParticleSystemDesc::EMITTER_MESH) {
        // Without a usable mesh a mesh system emits nothing.
        if (emitter_ == nullptr || emitter_->getGeometry() == nullptr || triangleAreas_.empty())
            return;
        mesh = emitter_->getGeometry()->getMeshData();
        if (mesh == nullptr || mesh->getIndexCount() < 3)
            return;
        // Takes mesh points through the emitter's world matrix into the object space of the
        // system, where particle positions are kept.
        Matrix4 g;
        MathUtil::multiplyAffine(g, inverseObject, emitter_->getWorldMatrix());
        const float* positions = mesh->getPositions();
        const float* normals = mesh->getNormals();
        Vector3 p[3], n[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = mesh->getIndex(3 * static_cast<uint32_t>(triangle) + k);
            MathUtil::transformPoint(g, Vector3(positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]),
                                     p[k]);
            // A mesh without normals emits along the y axis of the emitter.
            const Vector3 normal = normals != nullptr
                                       ? Vector3(normals[3 * index], normals[3 * index + 1], normals[3 * index + 2])
                                       : Vector3(0.0f, 1.0f, 0.0f);
            MathUtil::rotateVector(g, normal, n[k]);
        }
        const float r1 = MathUtil::randomFloat();
        const float r2 = MathUtil::randomFloat();
        // The weights add up to 1, so the point lies within the triangle: r1 = r2 = 0.5 gives
        // 0.25, 0.5 and 0.25.
        const float w0 = (1.0f - r1) * (1.0f - r2), w1 = r1, w2 = r2 * (1.0f - r1);
        particle.position = p[0] * w0 + p[1] * w1 + p[2] * w2;
        Vector3 normal = n[0] * w0 + n[1] * w1 + n[2] * w2;
        // Blending unit vectors shortens them, so the length is restored before normalSpeed is
        // applied.
        MathUtil::normalize(normal);
        Vector3 direction = normal * desc_.normalSpeed;
        if (desc_.tangentSpeed != 0.0f) {
            // An edge and its cross product with the normal span the sideways directions; a random
            // mix of both, made unit length, gives the tangential part.
            Vector3 e = p[0] - p[1];
            MathUtil::normalize(e);
            const Vector3 b = normal.cross(e);
            const float s1 = 2.0f * MathUtil::randomFloat() - 1.0f;
            const float s2 = 2.0f * MathUtil::randomFloat() - 1.0f;
            Vector3 t = e * s1 + b * s2;
            MathUtil::normalize(t);
            direction += t * desc_.tangentSpeed;
        }
        // The direction already carries normalSpeed and tangentSpeed as its length, so those two
        // act as multipliers of the speed.
        particle.velocity = direction * (desc_.speed + desc_.speedRandom * MathUtil::randomFloat());
        if (desc_.emitterShapeVelocityScale != 0.0f)
            particle.velocity += emitterVelocity_;
    } else {
        if (desc_.emitterKind == ParticleSystemDesc::EMITTER_PARALLELOGRAM) {
            const float r1 = MathUtil::randomFloat();
            const float r2 = MathUtil::randomFloat();
            particle.position = desc_.edgeA * r1 + desc_.edgeB * r2;
        } else if (desc_.emitterKind == ParticleSystemDesc::EMITTER_RING) {
            const float angle = MathUtil::randomRange(-MathUtil::PI, MathUtil::PI);
            const float h = MathUtil::randomRange(desc_.ringInnerRadius, desc_.ringOuterRadius);
            particle.position = Vector3(std::cos(angle), 0.0f, std::sin(angle)) * (desc_.ringInnerRadius + h);
        }
        particle.velocity = desc_.baseVelocity;
        if (desc_.speedRandom != 0.0f) {
            Vector3 random;
            // The random part has a fixed length of speedRandom; only its direction varies.
            MathUtil::randomUnitVector(random);
            particle.velocity += random * desc_.speedRandom;
        }
    }
    // Age is measured on the system's own scaled clock, so particles also stop ageing while the
    // time scale is zero.
    particle.birthTime = clock_;
    particle.sizeX = desc_.spriteScaleX;
    particle.sizeY = desc_.spriteScaleY;
    particles_.push_back(particle);
}

// Runs one step in a fixed order: move, remove the expired, emit, sort, build vertices. New
// particles come after the motion, so they are first drawn at their birth place with age 0.
// Sorting must follow emission and precede building, because vertices are written in list order.
void ParticleSystem::advance(float step, PassCamera& camera)
{
    clock_ += step;
    Matrix4 inverseObject;
    if (const Matrix4* inverse = camera.getInverseObjectMatrix())
        inverseObject = *inverse;

    for (Particle& particle : particles_) {
        // Moves with the velocity from before this step; the changes below take effect in the next
        // one.
        particle.position += particle.velocity * step;
        if (hasGravity_)
            particle.velocity += desc_.gravity * (step / 100000.0f);
        if (hasAir_)
            particle.velocity += desc_.air;
        if (hasGain_) {
            particle.sizeX += desc_.spriteScaleXGain * step;
            particle.sizeY += desc_.spriteScaleYGain * step;
        }
    }
    if (!desc_.lifespanInfinite) {
        for (size_t i = 0; i < particles_.size();) {
            if (clock_ - particles_[i].birthTime > desc_.lifespan) {
                // The last particle fills the gap, which avoids shifting the list but changes its
                // order. The index stays where it is so that the moved particle is tested too.
                particles_[i] = particles_.back();
                particles_.pop_back();
            } else {
                ++i;
            }
        }
    }

    if (emitting_) {
        // The fraction is carried over: at 0.05 particles per ms and steps of 16 ms it is 0.8
        // after the first step, which emits none, and 1.6 after the second, which emits one and
        // leaves 0.6.
        accumulator_ += desc_.rate * step;
        // A scene's rate may be as large as a float: the owed count saturates.
        const int owed = FloatToIntUtil::truncSaturated(accumulator_);
        const int live = static_cast<int>(particles_.size());
        // The owed count is cut to the free places before it is added to the live count, so the
        // sum cannot overflow.
        const int room = owed > 0 ? growCapacity(live + std::min(owed, desc_.maxCount - live)) - live : 0;
        // The room is negative when more particles were put in from outside than the capacity
        // holds; nothing is emitted then.
        const int e = std::max(0, std::min(owed, room));
        if (e > 0) {
            accumulator_ -= static_cast<float>(e);
            // While the system is full the accumulator keeps rising, so the backlog is capped once
            // emission resumes.
            accumulator_ = std::min(accumulator_, static_cast<float>(desc_.maxCount) * desc_.rate * desc_.lifespan);
            const MeshData* mesh = emitter_ != nullptr && emitter_->getGeometry() != nullptr
                                       ? emitter_->getGeometry()->getMeshData()
                                       : nullptr;
            if (desc_.emitterKind == ParticleSystemDesc::EMITTER_MESH && mesh != nullptr &&
                mesh->getIndexCount() >= 3 && !triangleAreas_.empty() && totalArea_ > 0.0f) {
                const int triangles = static_cast<int>(triangleAreas_.size());
                // A random start keeps the rounding below from favouring the same triangles at
                // every step.
                const int start = static_cast<int>((triangles - 1) * MathUtil::randomFloat());
                float sum = 0.0f;
                int emitted = 0;
                for (int j = 0; j < triangles; ++j) {
                    const int triangle = (start + j) % triangles;
                    sum += triangleAreas_[triangle];
                    // Shares the particles out by running area. For 10 particles and areas 1, 2
                    // and 1, starting at the first, the targets are 2, 7 and 10, so the triangles
                    // get 2, 5 and 3. The last target is the full count, which makes up for
                    // everything lost in rounding.
                    const int target = j == triangles - 1 ? e : std::min(e, static_cast<int>(e * sum / totalArea_));
                    for (int k = emitted; k < target; ++k)
                        emitParticle(triangle, inverseObject);
                    emitted = std::max(emitted, target);
                }
            } else if (desc_.emitterKind != ParticleSystemDesc::EMITTER_MESH) {
                for (int k = 0; k < e; ++k)
                    emitParticle(0, inverseObject);
            }
        }
    }

    if (desc_.depthSort) {
        for (Particle& particle : particles_)
            particle.sortKey = particle.position.dot(camera.zAxis_);
        // The list order becomes the draw order, so particles with the smallest key are drawn
        // first.
        std::sort(particles_.begin(), particles_.end(),
                  [](const Particle& a, const Particle& b) { return a.sortKey < b.sortKey; });
    }
    buildVertices(camera, inverseObject);
}

// Turns the particles into camera-facing quads in the client copy and uploads it. The counts are
// cleared first, so that an early return leaves draw with nothing to show instead of the quads of
// an earlier step.
void ParticleSystem::buildVertices(PassCamera& camera, const Matrix4& inverseObject)
{
    usedBytes_ = 0;
    shownCount_ = 0;
    if (particles_.empty())
        return;
    // Particles may also arrive through getParticles (a copy, a test): the
    // storage grows to them, and what the budget cannot hold is not drawn.
    const int wanted = particles_.size() > static_cast<size_t>(desc_.maxCount) ? desc_.maxCount
                                                                               : static_cast<int>(particles_.size());
    const size_t shown = std::min(particles_.size(), static_cast<size_t>(growCapacity(wanted)));
    if (shown == 0)
        return;
    Vector3 right, up;
    // Particle positions are in object space, so the camera's axes are turned into it as well;
    // quads spanned by them face the camera.
    MathUtil::rotateVector(inverseObject, camera.xAxis_, right);
    MathUtil::rotateVector(inverseObject, camera.yAxis_, up);
    Matrix4 q;
    // A matrix that cannot be inverted, such as one with a zero scale, falls back to identity,
    // which leaves the normals unturned.
    if (!MathUtil::invertAffine(camera.getViewObjectMatrix(), q))
        MathUtil::setIdentity(q);
    Vector3 normals[4];
    // Each normal leans outwards to its corner, so the flat quad is shaded as if it were curved.
    for (int sy : {1, -1})
        for (int sx : {1, -1})
            MathUtil::rotateVector(q, Vector3(sx * kCornerNormalScale, sy * kCornerNormalScale, kCornerNormalScale),
                                   normals[cornerIndex(sx, sy)]);

    float tangents[4][4] = {};
    // All quads share one orientation, so the four corner tangents are computed once for all
    // particles.
    if (desc_.buildTangents) {
        const Vector3 offsets[4] = {right + up, up - right, right - up, -right - up};
        const float uvs[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
        // Each corner's triangle of the unit quad, the corner first.
        const int triangles[4][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {3, 2, 1}};
        for (int c = 0; c < 4; ++c) {
            const int* t = triangles[c];
            Vector3 tangent, binormal;
            float handedness = 1.0f;
            MeshUtil::computeTriangleTangent(offsets[t[0]], offsets[t[1]], offsets[t[2]], uvs[t[0]], uvs[t[1]], uvs[t[2]],
                                             normals[c], tangent, binormal, handedness);
            tangents[c][0] = tangent.x;
            tangents[c][1] = tangent.y;
            tangents[c][2] = tangent.z;
            tangents[c][3] = handedness;
        }
    }

    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    usedBytes_ = shown * 6 * static_cast<size_t>(stride_);
    shownCount_ = shown;
    uint8_t* out = vertices_.data();
    for (size_t i = 0; i < shown; ++i) {
        const Particle& particle = particles_[i];
        const float age = clock_ - particle.birthTime;
        // Clamped before the conversion, since a float outside the byte's range has no defined
        // result. A blend factor of 0.5 at a fade of 0.5 gives 63.75, stored as 63.
        const float alpha = std::min(255.0f, std::max(0.0f, desc_.blendFactor * fadeFactor(age) * 255.0f));
        const uint8_t a = static_cast<uint8_t>(alpha);
        const uint32_t color = device != nullptr ? device->packColor(0, 0, 0, a) : static_cast<uint32_t>(a) << 24;
        const float hw = particle.sizeX * 0.5f;
        const float hh = particle.sizeY * 0.5f;
        for (const Corner& corner : kQuadVertices) {
            const int c = cornerIndex(corner.sx, corner.sy);
            const Vector3 position = particle.position + right * (corner.sx * hw) + up * (corner.sy * hh);
            const float values[8] = {position.x,   position.y,   position.z,   normals[c].x,
                                     normals[c].y, normals[c].z, corner.u,     corner.v};
            // Position and normal fill bytes 0 to 23, the colour 24 to 27, the texture coordinates
            // 28 to 35 and the tangent 36 to 51. This must match the declaration and the stride
            // set in the constructor.
            std::memcpy(out, values, 24);
            std::memcpy(out + 24, &color, 4);
            std::memcpy(out + 28, values + 6, 8);
            if (desc_.buildTangents)
                std::memcpy(out + 36, tangents[c], 16);
            out += stride_;
        }
    }
    // The upload reads as many bytes as the buffer holds, so the client copy must be at least that
    // large. Vertices past the shown ones may be old, but draw stops before them.
    if (vertexBuffer_ != nullptr && vertexBuffer_->getSize() <= vertices_.size())
        vertexBuffer_->setData(0, vertexBuffer_->getSize(), vertices_.data(), true);
}

// There is nothing to hand over here: buildVertices has already filled the system's own buffer.
IVertexBuffer* ParticleSystem::prepare(RenderContext&)
{
    return nullptr;
}

void ParticleSystem::draw(RenderContext& context)
{
    // Nothing is drawn until a render event has built quads, nor without a device.
    if (shownCount_ == 0 || context.device == nullptr || vertexBuffer_ == nullptr || declaration_ == nullptr)
        return;
    const uint32_t count = static_cast<uint32_t>(shownCount_);
    context.device->setVertexStream(vertexBuffer_);
    // The six vertices of each quad are written out in full, so no indices are used.
    context.device->setIndexBuffer(nullptr);
    context.device->setVertexDeclaration(declaration_);
    context.device->drawPrimitives(6 * count, 0, PRIM_TRIANGLE_LIST, 0, 0);
    context.device->unsetVertexDeclaration();
    // Two triangles and six vertices for each particle shown.
    context.countDraw(2 * count, 6 * count);
}

std::string ParticleSystem::getDebugString() const
{
    std::ostringstream text;
    text.precision(6);
    text << "Particles: " << particles_.size() << "/" << desc_.maxCount << " Rate: " << desc_.rate
         << " (particles/ms) LifeSpan: ";
    if (desc_.lifespanInfinite)
        text << "Infinite";
    else
        text << desc_.lifespan << " ms";
    text << " Z-Sort: " << (desc_.depthSort ? "true" : "false") << "\n";
    // The air is printed as stored, a millionth of the value in the description.
    text << "Speed: " << desc_.speed << " NormalSpeed: " << desc_.normalSpeed << " TangentSpeed: "
         << desc_.tangentSpeed << " Gravity: " << desc_.gravity.x << " " << desc_.gravity.y << " " << desc_.gravity.z
         << " Air: " << desc_.air.x << " " << desc_.air.y << " " << desc_.air.z << "\n";
    return text.str();
}
