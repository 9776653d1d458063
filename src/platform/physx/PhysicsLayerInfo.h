// What answers the physics SDK's calls, for the start-up log: this engine's
// own layer with the PhysX 2.8 class shapes, and the Bullet it runs over.
#pragma once

#include <string>

class PhysicsLayerInfo {
public:
    // The layer and the interface version it offers:
    // "Orvane physics layer (PhysX 2.8.1 interface) over Bullet".
    static std::string getName();
    // The Bullet version the layer is built with, as "3.24" (major, then
    // two digits of minor).
    static std::string getBulletVersion();
};
