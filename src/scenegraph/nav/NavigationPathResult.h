// What a path search answers: the end points and, step by step, the polygon
// edge the route leaves through.
#pragma once

#include "base/math/Vector3.h"

class NavigationPathResult {
public:
    // Non-zero when no path exists.
    virtual int failed() const = 0;
    virtual const Vector3& getStart() const = 0;
    virtual const Vector3& getEnd() const = 0;
    virtual int getNumOfSteps() const = 0;
    // The polygon whose exit edge step i crosses.
    virtual int getStepPolygon(int i) const = 0;
    // That edge's index within the polygon's vertex list.
    virtual int getStepEdge(int i) const = 0;

protected:
    // Results go back through NavigationPathFinder::releasePath.
    ~NavigationPathResult() = default;
};
