// The layer's name and the Bullet version under it.
#include "platform/physx/PhysicsLayerInfo.h"

#include "platform/physx/NxTypes.h"

#include <LinearMath/btScalar.h>

#include <cstdio>

std::string PhysicsLayerInfo::getName()
{
    // NX_PHYSICS_SDK_VERSION holds major, minor and bug-fix number in its
    // three high bytes.
    const NxU32 version = NX_PHYSICS_SDK_VERSION;
    char text[96];
    std::snprintf(text, sizeof text, "Orvane physics layer (PhysX %u.%u.%u interface) over Bullet",
                  unsigned(version >> 24), unsigned((version >> 16) & 0xff), unsigned((version >> 8) & 0xff));
    return text;
}

std::string PhysicsLayerInfo::getBulletVersion()
{
    // Bullet numbers its versions major * 100 + minor (324 is 3.24).
    const int version = btGetVersion();
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
    return text;
}
