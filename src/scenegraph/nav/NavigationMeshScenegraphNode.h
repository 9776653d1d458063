// A navigation mesh placed in the scene: a transform group holding the mesh
// and the path search over it.
#pragma once

#include "scenegraph/TransformGroup.h"

#include "base/math/Vector3.h"

#include <memory>
#include <string>

class INavigationMesh;
class NavigationPath;
class NavigationPathFinder;

class NavigationMeshScenegraphNode : public TransformGroup {
public:
    // Takes sole ownership of mesh (null allowed: no paths are built).
    NavigationMeshScenegraphNode(const std::string& name, INavigationMesh* mesh);
    // For a mesh that several nodes use (a scene file may place one mesh
    // definition more than once): the last holder deletes it.
    NavigationMeshScenegraphNode(const std::string& name, std::shared_ptr<INavigationMesh> mesh);
    ~NavigationMeshScenegraphNode() override;

    const char* getClassName() const override { return "NavigationMesh"; }

    INavigationMesh* getMesh() const { return mesh_.get(); }
    // Null until the first build or setPathFinder.
    NavigationPathFinder* getPathFinder() const { return pathFinder_.get(); }
    // Takes ownership, deleting a previous finder.
    void setPathFinder(NavigationPathFinder* finder);

    // Searches a route from start to end (both in the mesh's space) and, when
    // one exists, makes it path's spline; a failed search leaves the path as
    // it was. Without a finder the engine's PolygonPathFinder is made first.
    void buildNavPath(const Vector3& start, const Vector3& end, NavigationPath& path);

private:
    std::shared_ptr<INavigationMesh> mesh_;
    std::unique_ptr<NavigationPathFinder> pathFinder_; // reads mesh_, so goes first
};
