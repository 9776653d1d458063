// Rain or snow: one textured quad per drop inside a box that travels with
// the camera. Drops fall, drift with the wind by their mass, wrap around
// the box sideways and start again at the top when they fall out, so a
// bounded number of drops fills the view wherever the camera goes. The
// drops live in world space; the drawing shape stays at the identity.
#pragma once

#include "scenegraph/effects/PrecipitationDesc.h"
#include "scenegraph/geometry/Geometry.h"

#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IVertexDeclaration;
class PassCamera;

class Precipitation : public Geometry, public ActionListener {
public:
    struct Drop {
        Vector3 position;
        float fallSpeed = 0.0f;
        int image = 0;
        float windFactor = 1.0f;  // 1 / mass; 0 marks the drop for removal
    };

    // The most drops one box holds: their quads are rebuilt and uploaded
    // whole every frame.
    static constexpr int MAX_DROPS_LIMIT = 250000;
    // count within [0, MAX_DROPS_LIMIT]; a count outside is logged with the
    // definition's name and the limit, and the nearest bound is used.
    static unsigned limitMaxDrops(long long count, const std::string& name);

    // The bounds of the description's numbers. Within them a drop's step,
    // its quad and the box stay finite for any frame time the frame clock
    // gives, so no description (nor wind a script sets) puts an infinity or
    // a NaN into the drops.
    static constexpr float MIN_BOX_SIZE = 0.01f;
    static constexpr float MAX_BOX_SIZE = 100000.0f;   // also the drop quad's size
    static constexpr float MAX_SPEED = 1000.0f;        // fall and wind, units per millisecond
    static constexpr float MIN_MASS = 0.000001f;
    static constexpr float MAX_MASS = 1000000.0f;

    // The drop count is limited as by limitMaxDrops. An atlas size below 1
    // is taken as 1, a non-positive mass range as a mass of 1. A number
    // outside its bounds above is logged and the nearest bound used; NaN
    // takes the description's default (no wind for the wind).
    explicit Precipitation(const PrecipitationDesc& desc);
    ~Precipitation() override;

    const char* getClassName() const override { return "Precipitation"; }

    void setDropCountScale(float scale);
    // Each component within +-MAX_SPEED; NaN is no wind.
    void setWindVelocity(const Vector3& wind);
    const Vector3& getWindVelocity() const { return wind_; }
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;
    void draw(RenderContext& context) override;
    IVertexBuffer* prepare(RenderContext& context) override;
    ActionListener* getShapeRenderListener() override { return this; }

    // One frame of dt milliseconds seen from the camera.
    void advance(float dt, PassCamera& camera);

    unsigned getMaxDrops() const { return maxDrops_; }
    // The drops one pass may draw in one frame over every shape that shows
    // this geometry (they share it): at first one shape's worth, so a copy
    // of the shape costs nothing unless the scene's budget grants it more.
    unsigned getDrawBudget() const { return drawBudget_; }
    void setDrawBudget(unsigned drops) { drawBudget_ = drops; }

    unsigned getTargetDropCount() const { return targetCount_; }
    unsigned getDropCount() const { return dropCount_; }
    // The drops in use come first (getDropCount() of them). The storage
    // grows as drops appear, never past getMaxDrops().
    std::vector<Drop>& getDrops() { return drops_; }
    // The client copy of the vertex buffer, as long as the drops' storage;
    // the drops' quads fill its first getVertexBytesUsed() bytes, which each
    // frame uploads.
    const std::vector<uint8_t>& getVertexData() const { return vertices_; }
    size_t getVertexBytesUsed() const { return usedBytes_; }
    static constexpr int VERTEX_STRIDE = 20;

private:
    // Room for at least drops drops and their quads.
    void growStorage(unsigned drops);
    void place(Drop& drop, const Vector3& boxMin) const;
    // A drop that falls out while there are too many drops is marked for
    // removal (wind factor 0).
    void wrap(Drop& drop, const Vector3& boxMin, const Vector3& boxMax) const;

    unsigned maxDrops_;
    unsigned targetCount_;
    float width_;
    float height_;
    float dropWidth_;
    float dropHeight_;
    int atlasSize_;
    float minFall_;
    float maxFall_;
    float minMass_;
    float maxMass_;
    Vector3 wind_;
    bool rotateWithCamera_;
    bool velocityAligned_;
    std::vector<Drop> drops_;
    unsigned dropCount_ = 0;
    Vector3 previousCamera_;
    uint32_t lastFrame_ = 0;
    IVertexBuffer* vertexBuffer_ = nullptr;      // owned
    IVertexDeclaration* declaration_ = nullptr;  // owned
    std::vector<uint8_t> vertices_;
    size_t usedBytes_ = 0;
    unsigned drawBudget_;
    // The drops each pass camera has drawn in drawFrame_.
    uint32_t drawFrame_ = 0;
    std::vector<std::pair<const PassCamera*, unsigned>> drawnByPass_;
};
