// A geometry whose data changes while it runs (particles, terrain patches):
// it keeps the shapes that use it and tells them when it changed.
#pragma once

#include "scenegraph/geometry/Geometry.h"

#include <vector>

class DynamicGeometry : public Geometry {
public:
    DynamicGeometry(const std::string& name, bool registerEntity);

    // Users are not owned: a shape adds itself when it takes the geometry
    // and removes itself when it lets go of it. Adding does not check for
    // duplicates; removing erases the first occurrence only.
    void addShape(ActionListener* shape);
    void removeShape(ActionListener* shape);
    const std::vector<ActionListener*>& getShapes() const { return users_; }

    // Sends getChangedEventId() to every user, first to last; the list
    // length is read again on every step.
    void notifyChanged();

private:
    std::vector<ActionListener*> users_;
};
