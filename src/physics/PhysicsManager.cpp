// The physics SDK's start-up and shut-down.
#include "physics/PhysicsManager.h"

#include "physics/PhysicsDebugUserAllocator.h"
#include "physics/PhysicsErrorStream.h"
#include "physics/PhysicsNodeHooks.h"

#include "base/io/XMLConfigFile.h"
#include "base/log/Log.h"
#include "platform/os/OsMessageBox.h"
#include "platform/physx/NxCookingInterface.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/PhysicsLayerInfo.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// SDK parameter numbers set at start.
constexpr NxParameter PARAMETER_SKIN_WIDTH = static_cast<NxParameter>(1);
constexpr NxParameter PARAMETERS_SET_TO_ONE[] = {static_cast<NxParameter>(39), static_cast<NxParameter>(27),
                                                 static_cast<NxParameter>(29)};
constexpr float SDK_SKIN_WIDTH = 0.01f;

NxPhysicsSDK* createSdk(PhysicsErrorStream* stream, PhysicsDebugUserAllocator* allocator)
{
    NxPhysicsSDKDesc desc;
    desc.hwPageSize = 65536;
    desc.hwPageMax = 256;
    desc.hwConvexMax = 2048;
    desc.cookerThreadMask = 0;
    desc.flags = 0;
    NxSDKCreateError error = NXCE_NO_ERROR;
    return NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, allocator, stream, desc, &error);
}

NxCookingInterface* getCookingLib()
{
    return NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
}

// initSDK calls both entries through these pointers, so a replacement only matters for a start
// made after it; an SDK already running keeps what it was made with.
PhysicsManager::SdkCreator sdkCreator = &createSdk;
PhysicsManager::CookingGetter cookingGetter = &getCookingLib;

// What runs under the SDK's entry points: the Bullet version, named so.
std::string buildVersionText()
{
    return "Bullet " + PhysicsLayerInfo::getBulletVersion();
}

}  // namespace

PhysicsManager& PhysicsManager::getInstance()
{
    // Built on the first call and destroyed at normal process exit, where the destructor releases
    // an SDK that is still running.
    static PhysicsManager instance;
    return instance;
}

PhysicsManager::PhysicsManager() : versionText_(buildVersionText())
{
    PhysicsNodeHooks::install();
}

PhysicsManager::~PhysicsManager()
{
    releaseSDK();
}

void PhysicsManager::setSdkEntries(SdkCreator createSdkEntry, CookingGetter getCookingEntry)
{
    sdkCreator = createSdkEntry;
    cookingGetter = getCookingEntry;
}

void PhysicsManager::resetSdkEntries()
{
    sdkCreator = &createSdk;
    cookingGetter = &getCookingLib;
}

PhysicsSettings PhysicsManager::readSettings(const Properties& file)
{
    PhysicsSettings settings;
    settings.read(file);
    return settings;
}

bool PhysicsManager::loadConfig()
{
    // Repeats the constructor's call harmlessly: it assigns the same hook pointers again.
    PhysicsNodeHooks::install();
    XMLConfigFile file("physics.xml", "PhysicsConfigFile", false);
    if (!file.isLoaded()) {
        Log::getInstance() << "Physics config file not found: " << "physics.xml" << "\n";
        return false;
    }
    return initSDK(readSettings(file));
}

void PhysicsManager::exitFatal()
{
    // _exit skips the stdio flush and static destructors of a normal exit, so buffered output
    // would be lost without these three calls.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(1);
}

bool PhysicsManager::initSDK(const PhysicsSettings& settings)
{
    if (sdk_)
        return false;
    // The SDK gets raw pointers to the stream and the allocator, so both are made before it and
    // stay owned here until it is released.
    errorStream_ = std::make_unique<PhysicsErrorStream>(settings.reportInfoMessages, settings.reportWarnings);
    if (settings.memoryStats)
        allocator_ = std::make_unique<PhysicsDebugUserAllocator>();

    sdk_ = sdkCreator(errorStream_.get(), allocator_.get());
    // Cooking is not asked for when the SDK failed; either null pointer leads into the same fatal
    // branch.
    cooking_ = sdk_ ? cookingGetter() : nullptr;
    if (!sdk_ || !cooking_) {
        OsMessageBox::show("Error", "PhysX Error. Re-installing the application may fix this problem.\n");
        // Does not return, so the code below uses sdk_ and cooking_ without further null checks.
        exitFatal();
    }

    sdk_->setParameter(PARAMETER_SKIN_WIDTH, SDK_SKIN_WIDTH);
    for (NxParameter parameter : PARAMETERS_SET_TO_ONE)
        sdk_->setParameter(parameter, 1.0f);

    cooking_->NxInitCooking(nullptr, nullptr);
    NxCookingParams params;
    params.targetPlatform = PLATFORM_PC;
    // The same width as the SDK parameter above, so cooked meshes and the running SDK agree;
    // change both through the constant.
    params.skinWidth = SDK_SKIN_WIDTH;
    params.hintCollisionSpeed = false;
    cooking_->NxSetCookingParams(params);

    Log& log = Log::getInstance();
    log << "Physics" << "\n";
    // The block names what really runs: this engine's own layer over Bullet.
    log << "  Driver: " << PhysicsLayerInfo::getName() << "\n";
    log << "  Version: " << versionText_ << "\n";

    // Stored only after a successful start; createScene and connectRemoteDebugger read this copy,
    // and a refused second start leaves it untouched.
    settings_ = settings;
    return true;
}

// The caller's pointer is written only on success; on a false return it keeps its old value.
bool PhysicsManager::createScene(NxScene*& scene)
{
    if (!sdk_)
        return false;
    NxBounds3 bounds;
    bounds.set(NxVec3(settings_.worldBoundsMin.x, settings_.worldBoundsMin.y, settings_.worldBoundsMin.z),
               NxVec3(settings_.worldBoundsMax.x, settings_.worldBoundsMax.y, settings_.worldBoundsMax.z));
    NxSceneDesc desc;
    desc.gravity = NxVec3(settings_.gravity.x, settings_.gravity.y, settings_.gravity.z);
    // The descriptor keeps only the address, so bounds must stay alive until the createScene call
    // below has returned.
    desc.maxBounds = &bounds;
    desc.maxTimestep = 1.0f / 60.0f;
    desc.maxIter = 8;
    desc.timeStepMethod = NX_TIMESTEP_FIXED;
    // The two values differ only in bit 0x8, which is set with multithreading on: 0x54 | 0x8 =
    // 0x5c.
    desc.flags = settings_.multithreading ? 0x5c : 0x54;
    // One SDK worker thread with multithreading on, whatever the file's
    // thread count: the switch's value, as the game has always run.
    if (settings_.multithreading)
        desc.internalThreadCount = 1;
    NxScene* created = sdk_->createScene(desc);
    if (!created)
        return false;
    // Replaces the descriptor's timing (1/60 s, 8 iterations) with the configured step and
    // iteration limit; the fixed-step method stays.
    created->setTiming(settings_.timestep, settings_.maxIterations, NX_TIMESTEP_FIXED);
    scene = created;
    return true;
}

void PhysicsManager::connectRemoteDebugger()
{
    if (!settings_.remoteDebuggerEnabled || !sdk_)
        return;
    NxRemoteDebugger* debugger = sdk_->getFoundationSDK().getRemoteDebugger();
    if (!debugger)
        return;
    debugger->connect(settings_.remoteDebuggerHost.c_str(), settings_.remoteDebuggerPort,
                      NX_DBG_EVENTMASK_EVERYTHING);
    // The outcome is read back from the debugger, and a failed connection is only logged: physics
    // carries on without it.
    Log::getInstance() << "  Physics Visual Remote Debugger (VRD): "
                       << (debugger->isConnected() ? "connected" : "connection failed") << " ("
                       << settings_.remoteDebuggerHost << ":" << settings_.remoteDebuggerPort << ")" << "\n";
}

void PhysicsManager::releaseSDK()
{
    if (!sdk_)
        return;
    // Cooking is closed while the SDK still exists. Clearing sdk_ afterwards makes a second call
    // return early and lets initSDK start again.
    if (cooking_)
        cooking_->NxCloseCooking();
    cooking_ = nullptr;
    sdk_->release();
    sdk_ = nullptr;
    errorStream_.reset();
    // After the SDK, which frees through it while releasing.
    allocator_.reset();
}
