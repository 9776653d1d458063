// The path search a navigation-mesh node asks for routes.
#pragma once

#include "base/math/Vector3.h"

class NavigationPathResult;

struct NavigationPathRequest {
    Vector3 start;
    Vector3 end;
};

class NavigationPathFinder {
public:
    virtual ~NavigationPathFinder() = default;
    // Never null; the result stays valid until releasePath.
    virtual NavigationPathResult* findPath(const NavigationPathRequest& request) = 0;
    virtual void releasePath(NavigationPathResult* result) = 0;
};
