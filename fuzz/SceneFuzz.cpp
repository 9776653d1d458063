// Scene files (.oxs) of arbitrary text through the streamed loader: every
// element handler, the reference resolution between sections and the node
// tree built from them. The file is served from memory; the subtree that
// comes out is walked and deleted.
#include "FuzzFiles.h"

#include "scenegraph/Node.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

size_t countNodes(Node* node, int depth)
{
    if (!node || depth > 10000)
        return 0;
    size_t count = 1;
    for (Node* child : node->getChildren())
        count += countNodes(child, depth + 1);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    FuzzFiles& files = FuzzFiles::instance();
    files.put("scenes/fuzz.oxs", data, size);
    if (TransformGroup* root = OxsLoader::loadSceneFile("scenes/fuzz.oxs", false)) {
        (void)countNodes(root, 0);
        delete root;
    }
    return 0;
}
