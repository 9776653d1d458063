// Dynamic geometry: the user list and the changed notification.
#include "scenegraph/geometry/DynamicGeometry.h"

#include "base/util/ActionListener.h"

#include <algorithm>

// Keeps an unowned list of listeners and calls them directly, one after another, when the data
// changed.
DynamicGeometry::DynamicGeometry(const std::string& name, bool registerEntity) : Geometry(name, registerEntity)
{
    addGeometryKind(GeometryKind::DYNAMIC);
}

void DynamicGeometry::addShape(ActionListener* shape)
{
    users_.push_back(shape);
}

void DynamicGeometry::removeShape(ActionListener* shape)
{
    auto it = std::find(users_.begin(), users_.end(), shape);
    if (it != users_.end())
        users_.erase(it);
}

void DynamicGeometry::notifyChanged()
{
    const int eventId = getChangedEventId();
    // Indexing stays valid when onAction adds a user and the vector reallocates; a user added that
    // way is notified in the same round.
    for (size_t i = 0; i < users_.size(); ++i)
        users_[i]->onAction(this, eventId, nullptr, nullptr);
}
