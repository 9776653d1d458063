// The process-wide holder of the physics SDK: reads physics.xml, starts the
// SDK and its cooking library, makes the one physics scene, connects the
// visual remote debugger on request and releases everything at shut-down.
#pragma once

#include "physics/PhysicsSettings.h"

#include <memory>
#include <string>

class NxCookingInterface;
class NxPhysicsSDK;
class NxScene;
class PhysicsDebugUserAllocator;
class PhysicsErrorStream;
class Properties;

class PhysicsManager {
public:
    static PhysicsManager& getInstance();

    // Reads "physics.xml" through the file system and starts the SDK. False
    // (with a log line) when the file is missing or does not parse.
    bool loadConfig();
    // The file's keys over the defaults (what loadConfig reads).
    static PhysicsSettings readSettings(const Properties& file);
    // The end of a run the physics cannot go on with: flushes the C and C++
    // output streams (the log's sinks write through at once) and ends the
    // process with exit code 1 at once. No destructor runs: the scene and
    // the context that failed are still on the caller's stack, and tearing
    // them down mid-frame would crash instead of exiting.
    [[noreturn]] static void exitFatal();
    // False when an SDK already exists. A failed SDK or cooking start shows
    // the fatal message and ends the process with exit code 1.
    bool initSDK(const PhysicsSettings& settings);
    // The scene on the settings' gravity, bounds and timing; false without
    // an SDK or when the SDK makes none.
    bool createScene(NxScene*& scene);
    // Only when enabled in the settings and an SDK exists; logs the outcome.
    void connectRemoteDebugger();
    // Closes cooking, releases the SDK, then its error stream and allocator
    // (which the SDK still frees through). A second call does nothing.
    void releaseSDK();

    NxPhysicsSDK* getSDK() const { return sdk_; }
    NxCookingInterface* getCooking() const { return cooking_; }
    const PhysicsSettings& getSettings() const { return settings_; }
    // What runs under the SDK, as the start-up log's physics block names
    // it: "Bullet 3.24".
    const std::string& getVersionText() const { return versionText_; }
    // Null unless physics.memory_stats is on.
    PhysicsDebugUserAllocator* getAllocator() const { return allocator_.get(); }
    PhysicsErrorStream* getErrorStream() const { return errorStream_.get(); }

    // The SDK and cooking entries; tests put failing ones here to reach the
    // fatal start-up path.
    using SdkCreator = NxPhysicsSDK* (*)(PhysicsErrorStream* stream, PhysicsDebugUserAllocator* allocator);
    using CookingGetter = NxCookingInterface* (*)();
    static void setSdkEntries(SdkCreator createSdk, CookingGetter getCooking);
    static void resetSdkEntries();

    ~PhysicsManager();
    PhysicsManager(const PhysicsManager&) = delete;
    PhysicsManager& operator=(const PhysicsManager&) = delete;

private:
    PhysicsManager();

    NxPhysicsSDK* sdk_ = nullptr;
    NxCookingInterface* cooking_ = nullptr;
    std::unique_ptr<PhysicsErrorStream> errorStream_;
    std::string versionText_;
    PhysicsSettings settings_;
    std::unique_ptr<PhysicsDebugUserAllocator> allocator_;
};
