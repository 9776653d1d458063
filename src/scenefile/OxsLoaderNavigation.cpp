// Navigation meshes: the plain and the enciphered definitions of the Shapes
// section, kept by id, and the scene nodes that place them.
#include "scenefile/OxsLoader.h"

#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"
#include "scenegraph/nav/NavigationMesh.h"
#include "scenegraph/nav/NavigationMeshUtil.h"
#include "scenegraph/nav/NavigationMeshScenegraphNode.h"

#include <cstring>

namespace {

// Size of the stack arrays that hold one polygon's index lists, and the limit given to both
// parsers so that neither is asked for more than the arrays hold.
const int MAX_POLYGON_VERTICES = 256;

// Returns false only when the attribute is missing. The array starts at zero, so a component that
// parseFloats does not write comes out as 0 and the vector still counts as read.
bool readVector(const char* text, Vector3& out)
{
    if (!text)
        return false;
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    StringUtil::parseFloats(text, xyz, 3);
    out = Vector3(xyz[0], xyz[1], xyz[2]);
    return true;
}

} // namespace

// Takes ownership of mesh on both paths: it is either deleted here or handed to a shared_ptr in
// the map. A caller must not use the raw pointer after this call.
void OxsLoader::registerNavigationMesh(int shapeId, NavigationMesh* mesh)
{
    // The first mesh of an id wins; a later one is not kept.
    if (navigationMeshes_.find(shapeId) != navigationMeshes_.end()) {
        delete mesh;
        return;
    }
    navigationMeshes_.emplace(shapeId, std::shared_ptr<INavigationMesh>(mesh));
}

// Opens the builder that the vertex and polygon elements fill until endNavigationMesh. If one
// required attribute is missing, navigationMesh_ stays null, so the child elements are ignored and
// the end registers nothing.
void OxsLoader::startNavigationMesh(OxsLoader& loader, const char** attributes)
{
    // Done before the checks, so that a refused element cannot leave an earlier builder in place
    // for its children to fill.
    loader.navigationMesh_.reset();
    const char* name = XmlAttributes::find("name", attributes);
    const char* shapeId = XmlAttributes::find("shapeId", attributes);
    const char* cubeSize = XmlAttributes::find("cubeSize", attributes);
    const char* vertices = XmlAttributes::find("vertices", attributes);
    const char* nodes = XmlAttributes::find("nodes", attributes);
    const char* edges = XmlAttributes::find("edges", attributes);
    Vector3 normal;
    Vector3 uAxis;
    Vector3 vAxis;
    if (!name || !shapeId || !cubeSize || !vertices || !nodes || !edges ||
        !readVector(XmlAttributes::find("normal", attributes), normal) ||
        !readVector(XmlAttributes::find("uaxis", attributes), uAxis) ||
        !readVector(XmlAttributes::find("vaxis", attributes), vAxis))
        return;
    // Built in a local and moved into the loader last, so the vertex and polygon handlers find
    // either no builder or one with a mesh; they dereference mesh without testing it.
    std::unique_ptr<NavigationMeshBuilder> builder(new NavigationMeshBuilder());
    builder->name = name;
    builder->shapeId = OxsAttributeUtil::toInt(shapeId);
    float size = 0.0f;
    StringUtil::parseFloat(cubeSize, size);
    builder->mesh.reset(new NavigationMesh(normal, uAxis, vAxis, size, StringUtil::parseInt(vertices),
                                           StringUtil::parseInt(nodes), StringUtil::parseInt(edges)));
    loader.navigationMesh_ = std::move(builder);
}

void OxsLoader::endNavigationMesh(OxsLoader& loader)
{
    // Moving the builder out leaves the member null, so vertex or polygon elements that come after
    // the end are ignored.
    std::unique_ptr<NavigationMeshBuilder> builder = std::move(loader.navigationMesh_);
    if (builder && builder->mesh)
        loader.registerNavigationMesh(builder->shapeId, builder->mesh.release());
}

void OxsLoader::startNavigationMeshVertex(OxsLoader& loader, const char** attributes)
{
    Vector3 position;
    if (loader.navigationMesh_ && readVector(XmlAttributes::find("p", attributes), position))
        loader.navigationMesh_->mesh->addVertex(position.x, position.y, position.z);
}

// Adds one polygon to the open mesh. The vi and ci lists must parse to the same number of entries;
// 4 vertex indices with 3 neighbours drop the whole polygon.
void OxsLoader::startNavigationMeshPolygon(OxsLoader& loader, const char** attributes)
{
    const char* height = XmlAttributes::find("h", attributes);
    const char* indexText = XmlAttributes::find("vi", attributes);
    const char* neighbourText = XmlAttributes::find("ci", attributes);
    if (!loader.navigationMesh_ || !height || !indexText || !neighbourText)
        return;
    unsigned indices[MAX_POLYGON_VERTICES];
    int neighbours[MAX_POLYGON_VERTICES];
    const int count = StringUtil::parseUnsignedInts(indexText, indices, MAX_POLYGON_VERTICES);
    if (count != StringUtil::parseInts(neighbourText, neighbours, MAX_POLYGON_VERTICES))
        return;
    // The vertex indices are parsed as unsigned while addPolygon is given int32_t values, hence
    // the element by element copy.
    int32_t vertexIndices[MAX_POLYGON_VERTICES];
    for (int i = 0; i < count; ++i)
        vertexIndices[i] = static_cast<int32_t>(indices[i]);
    float value = 0.0f;
    StringUtil::parseFloat(height, value);
    loader.navigationMesh_->mesh->addPolygon(count, vertexIndices, neighbours, value);
}

// Registers a complete mesh straight from the embedded text without a builder. The name must be
// present but is not used further. A null result from readEncrypted registers nothing.
void OxsLoader::startEncryptedNavigationMesh(OxsLoader& loader, const char** attributes)
{
    loader.navigationMesh_.reset();
    const char* name = XmlAttributes::find("name", attributes);
    const char* shapeId = XmlAttributes::find("shapeId", attributes);
    const char* embedded = XmlAttributes::find("embedded", attributes);
    if (!name || !shapeId || !embedded)
        return;

    // The payload format and the key belong to the navigation meshes.
    if (NavigationMesh* mesh = NavigationMeshUtil::readEncrypted(embedded))
        loader.registerNavigationMesh(OxsAttributeUtil::toInt(shapeId), mesh);
}

// Looks the mesh up while the element is read, so its definition must already be registered. Each
// path makes exactly one attachNode call, with null when no node can be built.
void OxsLoader::startNavigationMeshNode(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    const char* shapeId = XmlAttributes::find("shapeId", attributes);
    // A missing shapeId is turned into end(), so the test below handles it together with an
    // unknown id.
    auto found = shapeId ? loader.navigationMeshes_.find(OxsAttributeUtil::toInt(shapeId))
                         : loader.navigationMeshes_.end();
    if (!name || found == loader.navigationMeshes_.end()) {
        loader.attachNode(nullptr, false);
        return;
    }
    NavigationMeshScenegraphNode* node = new NavigationMeshScenegraphNode(name, found->second);
    // The three switches mean no rigid body, no level of detail, and registration of the node's
    // id.
    loader.readNodeAttributes(node, attributes, false, false, true);
    loader.attachNode(node, false);
}
