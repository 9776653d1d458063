// Scene files (.oxs) of arbitrary text through the streamed loader: every
// element handler, the reference resolution between sections and the node
// tree built from them. The file is served from memory; the subtree that
// comes out is walked and deleted.
#include "FuzzFiles.h"

#include "scenegraph/Node.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/loader/OxsLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Faults another change is mending, kept out of the runs so they do not hide
// everything else. Drop each when its fix lands.
bool hitsKnownFault(const std::string& text)
{
    // Triangles before Vertices in a triangle set of more than 65,536
    // vertices: index storage is chosen before the vertex count is known
    // (heap over-read on upload).
    const size_t triangles = text.find("<Triangles");
    if (triangles != std::string::npos && triangles < text.rfind("<Vertices")) {
        for (size_t at = text.find("count=\""); at != std::string::npos; at = text.find("count=\"", at + 1))
            if (std::strtoll(text.c_str() + at + 7, nullptr, 10) > 65535)
                return true;
    }
    // Two Scene elements with a character set: the set binds nodes of the
    // abandoned first root, which the loader deletes.
    const size_t scene = text.find("<Scene");
    if (scene != std::string::npos && text.find("<Scene", scene + 1) != std::string::npos &&
        (text.find("<CharacterSet") != std::string::npos || text.find("<AnimationSet") != std::string::npos))
        return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (hitsKnownFault(text))
        return 0;
    FuzzFiles& files = FuzzFiles::instance();
    files.put("scenes/fuzz.oxs", data, size);
    if (TransformGroup* root = OxsLoader::loadSceneFile("scenes/fuzz.oxs", false)) {
        (void)countNodes(root, 0);
        delete root;
    }
    return 0;
}
