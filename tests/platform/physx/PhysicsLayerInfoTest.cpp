// The layer's self-description in the start-up log: the Bullet it is built
// with and the interface version it offers.
#include "platform/physx/PhysicsLayerInfo.h"

#include <LinearMath/btScalar.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(PhysicsLayerInfoTest, NamesTheBulletVersionOfTheHeadersItWasBuiltWith)
{
    int major = -1, minor = -1;
    char rest = 0;
    const std::string version = PhysicsLayerInfo::getBulletVersion();
    ASSERT_EQ(2, std::sscanf(version.c_str(), "%d.%d%c", &major, &minor, &rest)) << version;
    EXPECT_EQ(BT_BULLET_VERSION, major * 100 + minor) << version;
    EXPECT_GE(major, 2) << version;
    EXPECT_EQ(2u, version.size() - version.find('.') - 1) << "two digits of minor: " << version;
}

TEST(PhysicsLayerInfoTest, NamesTheLayerItsInterfaceVersionAndBullet)
{
    EXPECT_EQ("Orvane physics layer (PhysX 2.8.1 interface) over Bullet", PhysicsLayerInfo::getName());
}

} // namespace
