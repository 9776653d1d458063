// The ranges of the values that reach the physics layer, and their check.
#include "physics/PhysicsValueRange.h"

#include "base/log/Log.h"
#include "platform/physx/BulletSolverLimits.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace {

using Limits = BulletSolverLimits;

// Nothing of a game world is this large; a value past it is a fault, and
// products of it with masses and time steps would not stay finite.
constexpr float WORLD_SCALE = 1.0e15f;
constexpr float PI = 3.14159265f;

// Looked up with the Kind itself as index, so the rows must stand in the order of the enum; a row
// added in the wrong place gives every kind after it the limits of its neighbour. Each row holds
// the name for the log, the low and high clamp limits, the magnitude past which a value is
// refused, whether it must be above 0, and the floor for small positive values. The two "angle"
// rows differ in unit: the first is in degrees, the second in radians.
const PhysicsValueRange::Range RANGES[PhysicsValueRange::KIND_COUNT] = {
    {"mass", Limits::MIN_MASS, Limits::MAX_MASS, WORLD_SCALE, true, 0.0f},
    {"density", 1.0e-6f, 1.0e6f, WORLD_SCALE, true, 0.0f},
    {"size", 0.0f, 1.0e4f, WORLD_SCALE, false, Limits::MIN_EXTENT},
    {"skin width", 0.0f, 1.0f, WORLD_SCALE, false, 0.0f},
    {"position", -Limits::MAX_EXTENT, Limits::MAX_EXTENT, WORLD_SCALE, false, 0.0f},
    {"translation bound", -Limits::MAX_EXTENT, Limits::MAX_EXTENT, WORLD_SCALE, false, 0.0f},
    {"velocity", 0.0f, Limits::MAX_LINEAR_SPEED, WORLD_SCALE, false, 0.0f},
    {"angular velocity", 0.0f, Limits::MAX_ANGULAR_SPEED, WORLD_SCALE, false, 0.0f},
    {"force", 0.0f, 1.0e12f, WORLD_SCALE, false, 0.0f},
    {"torque", -1.0e12f, 1.0e12f, WORLD_SCALE, false, 0.0f},
    {"brake torque", 0.0f, 1.0e12f, WORLD_SCALE, false, 0.0f},
    {"steer angle", -PI, PI, WORLD_SCALE, false, 0.0f},
    {"time scale", 0.0f, 100.0f, WORLD_SCALE, false, 0.0f},
    {"spring", 0.0f, 1.0e9f, WORLD_SCALE, false, 0.0f},
    {"damper", 0.0f, 1.0e9f, WORLD_SCALE, false, 0.0f},
    {"force limit", 0.0f, 1.0e12f, WORLD_SCALE, false, 0.0f},
    // The library takes no joint whose break limit is 0 or less.
    {"break limit", 0.0f, FLT_MAX, FLT_MAX, true, 0.0f},
    {"stiffness", 0.0f, 1.0e9f, WORLD_SCALE, false, 0.0f},
    {"friction", 0.0f, 100.0f, WORLD_SCALE, false, 0.0f},
    {"restitution", 0.0f, 1.0f, WORLD_SCALE, false, 0.0f},
    {"angle", -180.0f, 180.0f, WORLD_SCALE, false, 0.0f},
    {"angle", -PI, PI, WORLD_SCALE, false, 0.0f},
    {"drive angle", -1.0e6f, 1.0e6f, WORLD_SCALE, false, 0.0f},
    {"projection angle", 0.0f, PI, WORLD_SCALE, false, 0.0f},
    {"slope limit", 0.0f, 90.0f, WORLD_SCALE, false, 0.0f},
    {"push factor", 0.0f, 1.0e9f, WORLD_SCALE, false, 0.0f},
    {"solver iteration count", 1.0f, 255.0f, WORLD_SCALE, false, 0.0f},
    {"timestep", Limits::MIN_TIMESTEP, Limits::MAX_TIMESTEP, WORLD_SCALE, true, 0.0f},
    {"substep count", 1.0f, static_cast<float>(Limits::MAX_SUBSTEPS), WORLD_SCALE, true, 0.0f},
    {"gravity", -1.0e4f, 1.0e4f, WORLD_SCALE, false, 0.0f},
    {"bound", -FLT_MAX, FLT_MAX, FLT_MAX, false, 0.0f},
};

// For these kinds the vector check limits the length, which keeps the direction. Clamping each
// component would turn the vector.
bool byLength(PhysicsValueRange::Kind kind)
{
    return kind == PhysicsValueRange::LINEAR_VELOCITY || kind == PhysicsValueRange::ANGULAR_VELOCITY ||
           kind == PhysicsValueRange::FORCE;
}

// Refusal is for values no clamp can sensibly repair; the rest goes on to clampInto. A density of
// 0 is refused, while 1e-9 passes here and is later raised to 1e-6.
bool refused(const PhysicsValueRange::Range& range, float value)
{
    return !std::isfinite(value) || std::fabs(value) > range.refuseBeyond || (range.positive && !(value > 0.0f));
}

void logRefused(const PhysicsValueRange::Range& range, const char* owner, const char* operation, const char* reason,
                float value)
{
    Log& log = Log::getInstance();
    log << "Physics: " << operation << " refused for object " << (owner ? owner : "");
    if (reason)
        log << ", " << reason;
    else
        log << ", the " << range.what << " is not a finite number in range";
    // NaN fails both comparisons, so it gets no bracketed detail.
    if (std::isfinite(value) && std::fabs(value) > range.refuseBeyond)
        log << " (" << range.what << " " << value << " is beyond " << range.refuseBeyond << ")";
    else if (range.positive && value <= 0.0f)
        log << " (" << range.what << " " << value << " is not above 0)";
    log << "\n";
}

// Expects a value that refused() let through: NaN would fail every comparison and come back
// unchanged. The floor applies only above 0, so a size of 0 stays 0, a tiny positive size rises to
// MIN_EXTENT, and -1 becomes 0.
float clampInto(const PhysicsValueRange::Range& range, float value)
{
    if (value > 0.0f && value < range.positiveFloor)
        return range.positiveFloor;
    return value < range.low ? range.low : (value > range.high ? range.high : value);
}

void logClamped(const PhysicsValueRange::Range& range, const char* owner, const char* operation, float value,
                float clamped)
{
    Log::getInstance() << "Physics: " << operation << " for object " << (owner ? owner : "") << ": " << range.what
                       << " " << value << " is out of range, clamped to " << clamped << "\n";
}

}  // namespace

const PhysicsValueRange::Range& PhysicsValueRange::range(Kind kind)
{
    // A kind outside the table reads the mass row instead of memory past the array.
    return RANGES[kind >= 0 && kind < KIND_COUNT ? kind : MASS];
}

bool PhysicsValueRange::isInside(Kind kind, float value)
{
    const Range& r = range(kind);
    // The exact comparison works because clampInto hands back the same value when no limit
    // applies. Nothing is logged or changed here.
    return !refused(r, value) && clampInto(r, value) == value;
}

// False means refused, with value left as it was; true means usable, though perhaps changed. A
// restitution of 1.5 becomes 1 and still gives true.
bool PhysicsValueRange::check(Kind kind, float& value, const char* owner, const char* operation, const char* reason)
{
    const Range& r = range(kind);
    if (refused(r, value)) {
        logRefused(r, owner, operation, reason, value);
        return false;
    }
    const float clamped = clampInto(r, value);
    if (clamped != value) {
        logClamped(r, owner, operation, value, clamped);
        value = clamped;
    }
    return true;
}

// Gives false when the fallback was taken, true when the value was kept or clamped. The fallback
// is stored without being checked itself.
bool PhysicsValueRange::checkOrDefault(Kind kind, float& value, float fallback, const char* owner,
                                       const char* operation, const char* fallbackText)
{
    const Range& r = range(kind);
    if (!refused(r, value))
        return check(kind, value, owner, operation);
    Log& log = Log::getInstance();
    log << "Physics: " << operation << " for object " << (owner ? owner : "") << ": " << r.what << " ";
    // A NaN's sign bit means nothing.
    if (std::isnan(value))
        log << "nan";
    else
        log << value;
    // The cases follow the order of the tests in refused(), so the last branch is left with finite
    // values at or below 0.
    if (!std::isfinite(value))
        log << " is not a finite number";
    else if (std::fabs(value) > r.refuseBeyond)
        log << " is beyond " << r.refuseBeyond;
    else
        log << " is not above 0";
    log << ", replaced by the default ";
    if (fallbackText)
        log << fallbackText;
    else
        log << fallback;
    log << "\n";
    // Overwritten only after the log has printed the value that was given.
    value = fallback;
    return false;
}

bool PhysicsValueRange::check(Kind kind, Vector3& value, const char* owner, const char* operation, const char* reason)
{
    const Range& r = range(kind);
    // All three components are tested before any is clamped, so a refused vector stays wholly
    // unchanged.
    for (int i = 0; i < 3; ++i) {
        if (refused(r, value[i])) {
            logRefused(r, owner, operation, reason, value[i]);
            return false;
        }
    }
    if (!byLength(kind)) {
        Vector3 clamped = value;
        bool changed = false;
        // Each component is clamped and logged on its own, so one vector can give up to three log
        // lines.
        for (int i = 0; i < 3; ++i) {
            const float c = clampInto(r, clamped[i]);
            if (c != clamped[i]) {
                logClamped(r, owner, operation, clamped[i], c);
                clamped[i] = c;
                changed = true;
            }
        }
        if (changed)
            value = clamped;
        return true;
    }
    // In double: the square of a length near the refusal limit passes
    // float's range.
    const double length = std::sqrt(double(value.x) * value.x + double(value.y) * value.y + double(value.z) * value.z);
    // Only the high limit counts for a length, and a zero vector never reaches the division. A
    // force of (3e12, 4e12, 0) has length 5e12 against a limit of 1e12, so the scale is 0.2 and
    // the result (6e11, 8e11, 0).
    if (length > r.high) {
        const float scale = static_cast<float>(r.high / length);
        logClamped(r, owner, operation, static_cast<float>(length), r.high);
        value = Vector3(value.x * scale, value.y * scale, value.z * scale);
    }
    return true;
}
