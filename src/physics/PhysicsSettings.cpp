// Reading the physics settings from their configuration document.
#include "physics/PhysicsSettings.h"

#include "physics/PhysicsValueRange.h"

#include "base/io/Properties.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool isTrue(const char* text)
{
    return text && strcasecmp(text, "true") == 0;
}

const char* const FILE_NAME = "physics.xml";

// Whether the blank-separated piece that starts at text holds a number
// ("nan", "inf" or a word would read as 0).
bool holdsNumber(const char* text)
{
    const char* start = text;
    while (*start == ' ')
        ++start;
    float ignored = 0.0f;
    const char* end = StringUtil::parseFloat(start, ignored);
    return end != start && !(end == start + 1 && *start == '-');
}

// Up to three blank-separated floats; missing components keep their values,
// and so does every component the value range refuses or that is no
// number, each with a line naming the key and the value.
void readVector(const Properties& file, const char* key, PhysicsValueRange::Kind kind, Vector3& value)
{
    const char* text = file.getValue(key);
    if (!text)
        return;
    float parsed[3];
    const int count = StringUtil::parseFloats(text, parsed, 3);
    // The pieces parseFloats read: one from the start and one after every blank.
    const char* piece = text;
    for (int i = 0; i < count; ++i) {
        if (!holdsNumber(piece)) {
            Log::getInstance() << "Physics: " << key << " refused for object " << FILE_NAME << ", \"" << text
                               << "\" has no number at component " << (i + 1) << ", it stays " << value[i] << "\n";
        } else if (PhysicsValueRange::check(kind, parsed[i], FILE_NAME, key)) {
            value[i] = parsed[i];
        }
        const char* blank = std::strchr(piece, ' ');
        if (blank == nullptr)
            break;
        piece = blank + 1;
    }
}

// atoi's reading without its undefined overflow: clamped to the int range.
int readInt(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

void PhysicsSettings::read(const Properties& file)
{
    float value = 0.0f;
    if (const char* text = file.getValue("physics.default_skin_width")) {
        StringUtil::parseFloat(text, value);
        if (value > 0.0f && PhysicsValueRange::check(PhysicsValueRange::SKIN_WIDTH, value, FILE_NAME,
                                                     "physics.default_skin_width"))
            defaultSkinWidth = value;
    }
    readVector(file, "physics.gravity", PhysicsValueRange::GRAVITY, gravity);
    const Vector3 boundsMinBefore = worldBoundsMin, boundsMaxBefore = worldBoundsMax;
    readVector(file, "physics.world_bounds.min", PhysicsValueRange::BOUND, worldBoundsMin);
    readVector(file, "physics.world_bounds.max", PhysicsValueRange::BOUND, worldBoundsMax);
    // Inverted bounds hold nothing, and the scene would not be made at all:
    // the game keeps the bounds it had, and its physics.
    const char* const axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        if (worldBoundsMin[i] > worldBoundsMax[i]) {
            Log::getInstance() << "Physics: physics.world_bounds refused for object " << FILE_NAME << ", min "
                               << worldBoundsMin[i] << " is above max " << worldBoundsMax[i] << " on " << axes[i]
                               << ", the bounds stay as they were\n";
            worldBoundsMin = boundsMinBefore;
            worldBoundsMax = boundsMaxBefore;
            break;
        }
    }

    if (isTrue(file.getValue("physics.visual_remote_debugger#enable"))) {
        remoteDebuggerEnabled = true;
        if (const char* host = file.getValue("physics.visual_remote_debugger#hostname"))
            remoteDebuggerHost = host;
        if (const char* port = file.getValue("physics.visual_remote_debugger#portnumber")) {
            const int number = readInt(port);
            if (number != 0)
                remoteDebuggerPort = static_cast<uint32_t>(number);
        }
    }

    multithreading = isTrue(file.getValue("physics.multithreading#enable"));
    const char* threadText = file.getValue("physics.multithreading#threads");
    threads = threadText ? readInt(threadText) : 0;

    if (const char* text = file.getValue("physics.simulation.timestep")) {
        value = 0.0f;
        StringUtil::parseFloat(text, value);
        if (value > 0.0f &&
            PhysicsValueRange::check(PhysicsValueRange::TIMESTEP, value, FILE_NAME, "physics.simulation.timestep"))
            timestep = value;
    }
    if (const char* text = file.getValue("physics.simulation.maxiter")) {
        const int number = readInt(text);
        float count = static_cast<float>(number);
        if (number != 0 &&
            PhysicsValueRange::check(PhysicsValueRange::SUBSTEPS, count, FILE_NAME, "physics.simulation.maxiter"))
            maxIterations = static_cast<uint32_t>(count);
    }
    memoryStats = isTrue(file.getValue("physics.memory_stats#enable"));
}
