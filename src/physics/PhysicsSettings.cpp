// Reading the physics settings from their configuration document.
#include "physics/PhysicsSettings.h"

#include "base/io/Properties.h"
#include "base/util/StringUtil.h"

#include <climits>
#include <cstdlib>
#include <strings.h>

namespace {

bool isTrue(const char* text)
{
    return text && strcasecmp(text, "true") == 0;
}

// Up to three blank-separated floats; missing components keep their values.
void readVector(const Properties& file, const char* key, Vector3& value)
{
    const char* text = file.getValue(key);
    if (!text)
        return;
    float parsed[3];
    const int count = StringUtil::parseFloats(text, parsed, 3);
    for (int i = 0; i < count; ++i)
        value[i] = parsed[i];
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
        if (value > 0.0f)
            defaultSkinWidth = value;
    }
    readVector(file, "physics.gravity", gravity);
    readVector(file, "physics.world_bounds.min", worldBoundsMin);
    readVector(file, "physics.world_bounds.max", worldBoundsMax);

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
        if (value > 0.0f)
            timestep = value;
    }
    if (const char* text = file.getValue("physics.simulation.maxiter")) {
        const int number = readInt(text);
        if (number != 0)
            maxIterations = static_cast<uint32_t>(number);
    }
    memoryStats = isTrue(file.getValue("physics.memory_stats#enable"));
}
