// Navigation-mesh node: path requests through its finder.
#include "scenegraph/nav/NavigationMeshScenegraphNode.h"

#include "base/util/Entity.h"
#include "scenegraph/nav/INavigationMesh.h"
#include "scenegraph/nav/NavigationPath.h"
#include "scenegraph/nav/NavigationPathResult.h"
#include "scenegraph/nav/PolygonPathFinder.h"

// Hands the raw pointer to a shared_ptr and delegates, so both constructors set up the node in one
// place. A null mesh gives an empty pointer, which buildNavPath tests.
NavigationMeshScenegraphNode::NavigationMeshScenegraphNode(const std::string& name, INavigationMesh* mesh)
    : NavigationMeshScenegraphNode(name, std::shared_ptr<INavigationMesh>(mesh))
{
}

NavigationMeshScenegraphNode::NavigationMeshScenegraphNode(const std::string& name,
                                                           std::shared_ptr<INavigationMesh> mesh)
    : TransformGroup(name), mesh_(std::move(mesh))
{
    addKindBits(EntityKind::NAVIGATION_MESH_SCENEGRAPH_NODE);
}

// Defined here because the header only forward-declares the finder, and unique_ptr needs the
// complete type to delete it.
NavigationMeshScenegraphNode::~NavigationMeshScenegraphNode() = default;

void NavigationMeshScenegraphNode::setPathFinder(NavigationPathFinder* finder)
{
    pathFinder_.reset(finder);
}

void NavigationMeshScenegraphNode::buildNavPath(const Vector3& start, const Vector3& end, NavigationPath& path)
{
    if (!mesh_)
        return;
    // The finder is made on first use and kept for later calls. It holds a reference into mesh_,
    // not a share of it.
    if (!pathFinder_)
        pathFinder_.reset(new PolygonPathFinder(*mesh_));
    NavigationPathResult* result = pathFinder_->findPath(NavigationPathRequest{start, end});
    if (!result)
        return;
    // The path must be built before the release below, which ends the result's life. A failed
    // result is released too.
    if (result->failed() == 0)
        path.build(*result, *mesh_);
    pathFinder_->releasePath(result);
}
