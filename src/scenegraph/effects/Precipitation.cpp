// Drop placement, wrapping, motion and quads of the precipitation box.
#include "scenegraph/effects/Precipitation.h"

#include "scenegraph/ScenegraphNode.h"
#include "scenegraph/geometry/RenderContext.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/FrameClock.h"
#include "base/log/Log.h"
#include "base/math/BoundingSphere.h"
#include "base/math/LcgRandom.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialManager.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Moves value by whole steps into [low, high]; the step is positive. The
// remainder (fmod is exact) lands a value thrown far out in one frame
// inside as well, where adding a long product of steps would round it
// past the bounds.
float wrapInto(float value, float low, float high, float step)
{
    // Both bounds count as inside, so a value exactly on high stays there instead of jumping to
    // low. With bounds -10 and 10 and a step of 20, 13 becomes -7 and -13 becomes 7.
    if (value >= low && value <= high)
        return value;
    float offset = std::fmod(value - low, step);
    // fmod keeps the sign of its first argument, so a value below low leaves a negative remainder
    // that one step lifts into range.
    if (offset < 0.0f)
        offset += step;
    return std::min(high, low + offset);
}

// value within [low, high]; NaN takes the fallback. A value outside is
// logged with the definition's name and the value used.
float bounded(float value, float low, float high, float fallback, const char* field, const std::string& name)
{
    const float used = std::isnan(value) ? fallback : std::min(high, std::max(low, value));
    // The negated comparison also catches NaN, which equals nothing, so a NaN is logged as well as
    // replaced.
    if (!(value == used))
        Log::getInstance() << "Warning: Precipitation '" << name << "': " << field << " " << std::to_string(value)
                           << " is outside " << std::to_string(low) << " to " << std::to_string(high) << "; "
                           << std::to_string(used) << " is used\n";
    return used;
}

}  // namespace

// The count arrives as a long long so that it is judged before narrowing; a negative one becomes 0
// rather than a huge unsigned number.
unsigned Precipitation::limitMaxDrops(long long count, const std::string& name)
{
    if (count >= 0 && count <= MAX_DROPS_LIMIT)
        return static_cast<unsigned>(count);
    const unsigned used = count < 0 ? 0u : static_cast<unsigned>(MAX_DROPS_LIMIT);
    Log::getInstance() << "Warning: Precipitation '" << name << "': maxNumDrops " << std::to_string(count)
                       << " is outside 0 to " << MAX_DROPS_LIMIT << "; " << used << " is used\n";
    return used;
}

// targetCount_ and drawBudget_ are initialised from maxDrops_, so maxDrops_ must stay declared
// before them in the class. The atlas size is at least 1 because place takes a remainder by it and
// advance divides by it.
Precipitation::Precipitation(const PrecipitationDesc& desc)
    : Geometry(desc.name, true),
      maxDrops_(limitMaxDrops(desc.maxNumDrops, desc.name)),
      targetCount_(maxDrops_),
      width_(bounded(desc.boundsWidth, MIN_BOX_SIZE, MAX_BOX_SIZE, PrecipitationDesc().boundsWidth, "boundsWidth",
                     desc.name)),
      height_(bounded(desc.boundsHeight, MIN_BOX_SIZE, MAX_BOX_SIZE, PrecipitationDesc().boundsHeight,
                      "boundsHeight", desc.name)),
      dropWidth_(bounded(desc.dropWidth, -MAX_BOX_SIZE, MAX_BOX_SIZE, PrecipitationDesc().dropWidth, "dropWidth",
                         desc.name)),
      dropHeight_(bounded(desc.dropHeight, -MAX_BOX_SIZE, MAX_BOX_SIZE, PrecipitationDesc().dropHeight,
                          "dropHeight", desc.name)),
      atlasSize_(std::max(desc.dropAtlasSize, 1)),
      minFall_(bounded(desc.dropMinVelocity, -MAX_SPEED, MAX_SPEED, PrecipitationDesc().dropMinVelocity,
                       "dropMinVelocity", desc.name)),
      maxFall_(bounded(desc.dropMaxVelocity, -MAX_SPEED, MAX_SPEED, PrecipitationDesc().dropMaxVelocity,
                       "dropMaxVelocity", desc.name)),
      minMass_(desc.dropMinMass),
      maxMass_(desc.dropMaxMass),
      rotateWithCamera_(desc.rotateWithCameraVelocity),
      velocityAligned_(desc.useVelocityAlignedBillboards),
      drawBudget_(maxDrops_)
{
    // Written as a negated test so that NaN fails it along with zero and negative masses. One bad
    // mass replaces both, which gives every drop the wind factor 1.
    if (!(minMass_ > 0.0f) || !(maxMass_ > 0.0f)) {
        minMass_ = 1.0f;
        maxMass_ = 1.0f;
    }
    minMass_ = bounded(minMass_, MIN_MASS, MAX_MASS, 1.0f, "dropMinMass", desc.name);
    maxMass_ = bounded(maxMass_, MIN_MASS, MAX_MASS, 1.0f, "dropMaxMass", desc.name);
    setWindVelocity(desc.windVelocity);
    addGeometryKind(GeometryKind::PRECIPITATION);
    // A box 30 wide and 40 high gets the radius 50, well above its half diagonal of about 29,
    // which leaves room for the shift of the box that advance makes.
    setBoundingSphere(new BoundingSphere(Vector3(), std::sqrt(width_ * width_ + height_ * height_)));
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    // Without a device or with a maximum of zero neither object is created; draw checks both
    // pointers before using them.
    if (device != nullptr && maxDrops_ > 0) {
        VertexDeclarationDesc declaration;
        declaration.position.type = VET_FLOAT3;
        declaration.texCoord[0].type = VET_FLOAT2;
        declaration_ = device->createVertexDeclaration(declaration);
        VertexBufferDesc buffer;
        // Within the drop limit the product fits the buffer's size field.
        buffer.size = static_cast<unsigned>(static_cast<uint64_t>(VERTEX_STRIDE) * maxDrops_ * 6u);
        buffer.usage = 14;
        vertexBuffer_ = device->createVertexBuffer(buffer);
    }
    // The drops and their client-side quads are allocated as drops appear
    // (growStorage): a box sized for the most drops costs little until the
    // scene fills it.
}

Precipitation::~Precipitation()
{
    delete vertexBuffer_;
    delete declaration_;
}

// Grows drops_ and vertices_ together and never shrinks them; dropCount_, not the vector size,
// tells how many drops are live. Growing may move both arrays, so call it before taking references
// or pointers into them.
void Precipitation::growStorage(unsigned drops)
{
    if (drops <= drops_.size())
        return;
    // Growth by doubling keeps a rising drop count cheap; the maximum bounds it.
    if (drops > drops_.capacity()) {
        const size_t doubled = std::max<size_t>(drops, drops_.capacity() * 2);
        // With a maximum of 1000 and room for 300, a request for 400 reserves 600; a later request
        // for 700 would double to 1200 and is held to 1000.
        const size_t capacity = std::min<size_t>(doubled, maxDrops_);
        drops_.reserve(capacity);
        vertices_.reserve(capacity * 6 * VERTEX_STRIDE);
    }
    drops_.resize(drops);
    vertices_.resize(static_cast<size_t>(drops) * 6 * VERTEX_STRIDE);
}

void Precipitation::setWindVelocity(const Vector3& wind)
{
    const std::string name = getName();
    wind_ = Vector3(bounded(wind.x, -MAX_SPEED, MAX_SPEED, 0.0f, "wind x", name),
                    bounded(wind.y, -MAX_SPEED, MAX_SPEED, 0.0f, "wind y", name),
                    bounded(wind.z, -MAX_SPEED, MAX_SPEED, 0.0f, "wind z", name));
}

// Sets the count that advance works towards. Missing drops appear at the next step, while surplus
// ones stay until they fall through the floor of the box. The product is truncated: half of 1001
// gives 500.
void Precipitation::setDropCountScale(float scale)
{
    const float clamped = std::min(1.0f, std::max(0.0f, scale));
    targetCount_ = static_cast<unsigned>(clamped * static_cast<float>(maxDrops_));
}

// Draws a new column, speed, image and mass for the drop but leaves its height to the caller. The
// wind factor is the reciprocal of the mass: with masses 1 to 3, a random value of 0.5 gives 1/2.
void Precipitation::place(Drop& drop, const Vector3& boxMin) const
{
    drop.position.x = boxMin.x + width_ * MathUtil::randomFloat();
    drop.position.z = boxMin.z + width_ * MathUtil::randomFloat();
    drop.fallSpeed = minFall_ + (maxFall_ - minFall_) * MathUtil::randomFloat();
    drop.image = LcgRandom::next() % atlasSize_;
    drop.windFactor = 1.0f / (minMass_ + (maxMass_ - minMass_) * MathUtil::randomFloat());
}

// Keeps a drop in the box as the box follows the camera. Leaving by a side or the top brings it
// back at the opposite end with its properties kept; leaving by the floor either renews it or
// marks it for removal.
void Precipitation::wrap(Drop& drop, const Vector3& boxMin, const Vector3& boxMax) const
{
    drop.position.x = wrapInto(drop.position.x, boxMin.x, boxMax.x, width_);
    drop.position.z = wrapInto(drop.position.z, boxMin.z, boxMax.z, width_);
    if (drop.position.y > boxMax.y)
        drop.position.y = wrapInto(drop.position.y, boxMin.y, boxMax.y, height_);
    if (drop.position.y < boxMin.y) {
        if (targetCount_ < dropCount_) {
            // A wind factor of zero is the removal mark that advance looks for. As advance lowers
            // dropCount_ at once, 10 drops with a target of 8 lose the first two that fall out,
            // and the third is placed anew.
            drop.windFactor = 0.0f;
        } else {
            place(drop, boxMin);
            // The depth below the floor carries over: a drop 3 under the floor of a box 40 high
            // re-enters 37 above it, so arrivals do not line up at the top.
            drop.position.y = wrapInto(drop.position.y, boxMin.y, boxMax.y, height_);
        }
    }
}

void Precipitation::onAction(Entity*, int eventId, void*, void* arg2)
{
    if (eventId != ScenegraphNode::renderEventId || arg2 == nullptr)
        return;
    PassCamera* camera = static_cast<PassCamera*>(arg2);
    const uint32_t frame = camera->getSettings() != nullptr ? camera->getSettings()->frameCounter_ : 0;
    // Several shapes or passes may send the event within a frame. The first one moves the drops
    // and sets the view their quads are built for; the rest return, so time is not counted twice.
    if (frame == lastFrame_)
        return;
    lastFrame_ = frame;
    advance(FrameClock::getInstance().getFrameTime(), *camera);
}

void Precipitation::advance(float dt, PassCamera& camera)
{
    const Vector3 cam = camera.position_;
    const Vector3& z = camera.zAxis_;
    const Vector3 p0 = previousCamera_;
    previousCamera_ = cam;
    // The box is shifted a quarter of its size against the camera's z axis. With a width of 40 and
    // z along (0, 0, 1) it spans from 30 below the camera's z to 10 above it.
    const Vector3 centre = cam - Vector3(width_ * z.x, height_ * z.y, width_ * z.z) * 0.25f;
    const Vector3 half(width_ * 0.5f, height_ * 0.5f, width_ * 0.5f);
    const Vector3 boxMin = centre - half;
    const Vector3 boxMax = centre + half;

    const unsigned wanted = std::min(targetCount_, maxDrops_);
    // Slots freed by earlier removals are reused first; the storage grows only if the wanted count
    // exceeds its size.
    if (dropCount_ < wanted)
        growStorage(wanted);
    while (dropCount_ < wanted) {
        Drop& drop = drops_[dropCount_++];
        place(drop, boxMin);
        // New drops start at a random height, so the whole volume fills at once instead of a layer
        // descending from the top.
        drop.position.y = boxMin.y + height_ * MathUtil::randomFloat();
    }
    usedBytes_ = 0;
    if (dropCount_ == 0)
        return;

    uint8_t* out = vertices_.data();
    const float invAtlas = 1.0f / static_cast<float>(atlasSize_);
    const float w = dropWidth_ * 0.5f;
    const float h = dropHeight_ * 0.5f;
    unsigned i = 0;
    while (i < dropCount_) {
        Drop& drop = drops_[i];
        const float f = drop.windFactor;
        // This is the distance moved in dt, not a speed. Wind (2, 0, 0), factor 0.5, fall speed 3
        // and dt 10 give (10, -30, 0); heavier drops have a smaller factor and drift less.
        Vector3 v = Vector3(wind_.x * f, wind_.y * f - drop.fallSpeed, wind_.z * f) * dt;
        drop.position += v;
        wrap(drop, boxMin, boxMax);
        if (drop.windFactor == 0.0f) {
            // The last live drop takes the vacated slot, and i stays put so that this drop is
            // still moved and drawn in this step. Order among drops is not kept.
            drop = drops_[dropCount_ - 1];
            --dropCount_;
            continue;
        }
        Vector3 d = cam - drop.position;
        if (rotateWithCamera_ && velocityAligned_) {
            const float k = 0.3f / std::max(std::sqrt(d.lengthSquared()), 2.0f);
            // The drop has already moved, so this changes just the direction of its quad. The
            // camera's own movement tilts near drops most: the factor is 0.03 at distance 10 and
            // at most 0.15, from distance 2 inwards.
            v -= (cam - p0) * k;
        }
        MathUtil::normalize(v);
        MathUtil::normalize(d);
        Vector3 a1, a2;
        if (velocityAligned_) {
            // The width axis is perpendicular to both the sight line and the motion, and the
            // height axis points against the motion. For d = (0, 0, 1) and v = (0, -1, 0) they
            // come out as (1, 0, 0) and (0, 1, 0).
            a1 = d.cross(v);
            MathUtil::normalize(a1);
            a2 = d.cross(a1) * 0.5f - v * 0.5f;
            MathUtil::normalize(a2);
        } else {
            a1 = camera.xAxis_;
            a2 = camera.yAxis_;
        }
        const Vector3& p = drop.position;
        const Vector3 a = p + a1 * w + a2 * h;
        const Vector3 b = p - a1 * w + a2 * h;
        const Vector3 c = p - a1 * w - a2 * h;
        const Vector3 dd = p + a1 * w - a2 * h;
        // The images lie side by side along u: in an atlas of 4, image 1 covers 0.25 to 0.5.
        const float u0 = static_cast<float>(drop.image) * invAtlas;
        const float u1 = static_cast<float>(drop.image + 1) * invAtlas;
        // Two triangles share the diagonal from a to c. The corners are written out six times
        // because draw uses no index buffer, and the rows of uvs must keep this same order.
        const Vector3* corners[6] = {&a, &b, &c, &a, &c, &dd};
        const float uvs[6][2] = {{u1, 1}, {u0, 1}, {u0, 0}, {u1, 1}, {u0, 0}, {u1, 0}};
        for (int k = 0; k < 6; ++k) {
            // Position then texture coordinate, matching the declaration made in the constructor;
            // VERTEX_STRIDE has to agree with these five floats.
            const float values[5] = {corners[k]->x, corners[k]->y, corners[k]->z, uvs[k][0], uvs[k][1]};
            std::memcpy(out, values, VERTEX_STRIDE);
            out += VERTEX_STRIDE;
        }
        ++i;
    }
    usedBytes_ = static_cast<size_t>(dropCount_) * 6 * VERTEX_STRIDE;
    // One write from the start, discarding the old contents: the quads in
    // use are all a draw reads (the client copy may be shorter than the
    // buffer, which is sized for the most drops).
    if (vertexBuffer_ != nullptr && usedBytes_ > 0 && usedBytes_ <= vertexBuffer_->getSize())
        vertexBuffer_->setData(0, static_cast<unsigned>(usedBytes_), vertices_.data(), true);
}

IVertexBuffer* Precipitation::prepare(RenderContext&)
{
    // There is nothing left to fill here, as advance has already uploaded the quads.
    return nullptr;
}

void Precipitation::draw(RenderContext& context)
{
    if (dropCount_ == 0 || context.device == nullptr || vertexBuffer_ == nullptr || declaration_ == nullptr)
        return;
    // Every shape showing these drops draws them again: what one pass draws
    // in a frame over all of them is held to the draw budget.
    unsigned drops = dropCount_;
    const SceneRendererSettings* settings = context.camera ? context.camera->getSettings() : nullptr;
    if (settings) {
        // The tallies are per camera and hold for one frame; a changed frame counter starts them
        // afresh. Without settings there is no frame to count by, and the budget is not applied.
        if (settings->frameCounter_ != drawFrame_) {
            drawFrame_ = settings->frameCounter_;
            drawnByPass_.clear();
        }
        auto entry = std::find_if(drawnByPass_.begin(), drawnByPass_.end(),
                                  [&context](const std::pair<const PassCamera*, unsigned>& e) {
                                      return e.first == context.camera;
                                  });
        if (entry == drawnByPass_.end())
            entry = drawnByPass_.insert(drawnByPass_.end(), std::make_pair(context.camera, 0u));
        // With a budget of 1000 and 600 drops, the first shape in a pass draws 600, the second 400
        // and a third none. The comparison comes before the subtraction because the unsigned
        // difference would wrap if the tally exceeded the budget.
        drops = std::min(drops, drawBudget_ > entry->second ? drawBudget_ - entry->second : 0u);
        entry->second += drops;
    }
    if (drops == 0)
        return;
    context.device->setVertexStream(vertexBuffer_);
    context.device->setIndexBuffer(nullptr);
    context.device->setVertexDeclaration(declaration_);
    // A count cut by the budget draws the quads at the start of the buffer, which are packed
    // without gaps.
    context.device->drawPrimitives(6 * drops, 0, PRIM_TRIANGLE_LIST, 0, 0);
    context.device->unsetVertexDeclaration();
    context.countDraw(2 * drops, 6 * drops);
}
