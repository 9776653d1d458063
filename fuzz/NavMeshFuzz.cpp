// Navigation meshes from the packed payload of scene files: the bytes are
// read as a payload (or, behind a leading 'h', as the enciphered hexadecimal
// text), and a mesh that comes out is searched for paths between points
// given by the input, and a path is built along the route found.
#include "scenegraph/nav/NavigationMesh.h"
#include "scenegraph/nav/NavigationMeshUtil.h"
#include "scenegraph/nav/NavigationPath.h"
#include "scenegraph/nav/NavigationPathResult.h"
#include "scenegraph/nav/PolygonPathFinder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

float floatAt(const uint8_t* data, size_t size, size_t index)
{
    // Small coordinates from single bytes, so routes start inside the mesh.
    return index < size ? float(int8_t(data[size - 1 - index])) * 0.25f : 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<NavigationMesh> mesh;
    if (size > 0 && data[0] == 'h') {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        mesh.reset(NavigationMeshUtil::readEncrypted(text.c_str()));
    } else {
        mesh.reset(NavigationMeshUtil::readPayload(data, size));
    }
    if (!mesh)
        return 0;

    PolygonPathFinder finder(*mesh);
    for (size_t route = 0; route < 2; ++route) {
        NavigationPathRequest request;
        request.start = Vector3(floatAt(data, size, route * 6), floatAt(data, size, route * 6 + 1),
                                floatAt(data, size, route * 6 + 2));
        request.end = Vector3(floatAt(data, size, route * 6 + 3), floatAt(data, size, route * 6 + 4),
                              floatAt(data, size, route * 6 + 5));
        NavigationPathResult* result = finder.findPath(request);
        if (!result->failed()) {
            NavigationPath path("fuzz");
            path.build(*result, *mesh);
            Vector3 point;
            path.getNavPathPosition(0.5f, point);
            path.getNavPathOrientation(0.5f, point);
            (void)path.getNavPathLength();
        }
        finder.releasePath(result);
    }
    return 0;
}
