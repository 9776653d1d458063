#include "SceneFileDoc.h"

#include "ApiDocNotes.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "base/util/XmlAttributes.h"
#include "scenegraph/Node.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsElementTable.h"
#include "scenefile/OxsLoader.h"
#include "render/TextureResource.h"
#include "terrain/DensityMap.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

struct SceneFileDocObservers {
    // The document whose scene is being loaded, while it is.
    static const SceneFileDoc* active;
    static bool readerRunning() { return active && active->currentState_ != OxsElementTable::SKIP_STATE; }
    // True while the reader of one of a material's map elements runs.
    static bool mapReaderRunning();
    static void onElement(void* context, int state) { static_cast<SceneFileDoc*>(context)->currentState_ = state; }
    static void onLookup(void* context, const char* name)
    {
        SceneFileDoc& doc = *static_cast<SceneFileDoc*>(context);
        if (doc.currentState_ != OxsElementTable::SKIP_STATE)
            doc.asked_[doc.currentState_].insert(name);
    }
};

const SceneFileDoc* SceneFileDocObservers::active = nullptr;

namespace {

// Without a render device no image becomes a texture, and the readers of
// a map's further attributes ("wrap") run only once its texture loaded: a
// texture that is loaded and created, with no device object behind it,
// stands in for each image a material's map element names. Nothing else
// gets one, so what needs a device to be built (a terrain's patches and
// detail layers, which call on the shader builder) stays unbuilt. The
// resource cache keeps a stand-in by its name, so a scene whose material
// maps and terrain layers name the same image would build its terrain and
// stop in the shader builder: the fixture's maps use images of their own.
class StandInTextureLoader : public ResourceLoader {
public:
    StandInTextureLoader() : ResourceLoader(Resource::TYPE_TEXTURE) {}
    Resource* create(const std::string& name, const void*) override
    {
        return SceneFileDocObservers::mapReaderRunning() ? new Texture(name, nullptr) : nullptr;
    }
};

// Density maps, for the readers that need one loaded before they read on
// (a foliage multi-layer's sub-layers): served only while an element's
// reader runs. The layers built when the terrain element ends get none, so
// the detail layers that would call on the shader builder stay unbuilt.
class ReaderDensityMapLoader : public GenericResourceDescLoader<DensityMap, DensityMapDesc> {
public:
    ReaderDensityMapLoader() : GenericResourceDescLoader(Resource::TYPE_DENSITY_MAP) {}
    Resource* create(const std::string& name, const void* description) override
    {
        return SceneFileDocObservers::readerRunning() ? GenericResourceDescLoader::create(name, description)
                                                      : nullptr;
    }
};

constexpr int FIRST_ELEMENT = OxsElementTable::DOCUMENT_STATE + 1;

std::vector<int> childrenOf(int state)
{
    std::vector<int> out;
    const OxsElementState& row = OxsElementTable::getState(state);
    for (int i = 0; i < OxsElementState::MAX_CHILDREN && row.children[i] != 0; ++i)
        out.push_back(row.children[i]);
    return out;
}

std::vector<int> parentsOf(int state)
{
    std::vector<int> out;
    for (int parent = FIRST_ELEMENT; parent < OxsElementTable::STATE_COUNT; ++parent) {
        const std::vector<int> children = childrenOf(parent);
        if (std::find(children.begin(), children.end(), state) != children.end())
            out.push_back(parent);
    }
    return out;
}

// The element names from state up its first parents, nearest first.
std::vector<std::string> chain(int state)
{
    std::vector<std::string> out;
    for (int guard = 0; state >= FIRST_ELEMENT && guard < OxsElementTable::STATE_COUNT; ++guard) {
        out.push_back(OxsElementTable::getState(state).name);
        const std::vector<int> parents = parentsOf(state);
        state = parents.empty() ? 0 : parents.front();
    }
    return out;
}

std::string joinChain(const std::vector<std::string>& names, size_t length)
{
    std::string out;
    for (size_t i = std::min(length, names.size()); i-- > 0;)
        out += names[i] + (i ? "/" : "");
    return out;
}

// The element states whose element is a node of the scene tree: what a
// Scene may hold.
std::vector<int> nodeStates()
{
    for (int state = FIRST_ELEMENT; state < OxsElementTable::STATE_COUNT; ++state)
        if (std::string(OxsElementTable::getState(state).name) == "Scene")
            return childrenOf(state);
    return {};
}

void describe(std::ostringstream& out, const std::string& key, const std::string& shown, ApiDocNotes& notes,
              std::vector<std::string>& missing)
{
    const std::string* text = notes.find(key);
    if (!text)
        missing.push_back(key);
    out << "- `" << shown << "`" << (text ? ": " + *text : std::string()) << "\n";
}

std::string anchor(const std::string& key)
{
    std::string out;
    for (char c : key)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string link(int state)
{
    const std::string key = SceneFileDoc::elementKey(state);
    return "[" + key + "](#" + anchor(key) + ")";
}

} // namespace

bool SceneFileDocObservers::mapReaderRunning()
{
    if (!active || active->currentState_ == OxsElementTable::SKIP_STATE)
        return false;
    const std::vector<int> parents = parentsOf(active->currentState_);
    return !parents.empty() && std::string(OxsElementTable::getState(parents.front()).name) == "Material";
}

SceneFileDoc::SceneFileDoc() : asked_(OxsElementTable::STATE_COUNT), ran_(OxsElementTable::STATE_COUNT, false) {}

std::string SceneFileDoc::elementKey(int state)
{
    const std::vector<std::string> own = chain(state);
    for (size_t length = 1; length <= own.size(); ++length) {
        const std::string key = joinChain(own, length);
        bool unique = true;
        for (int other = FIRST_ELEMENT; other < OxsElementTable::STATE_COUNT && unique; ++other)
            if (other != state && joinChain(chain(other), length) == key)
                unique = false;
        if (unique)
            return key;
    }
    return joinChain(own, own.size());
}

void SceneFileDoc::loadOne(const std::string& path)
{
    struct RanWatch {
        static void onElement(void* context, int state)
        {
            SceneFileDoc& doc = *static_cast<SceneFileDoc*>(context);
            if (state != OxsElementTable::SKIP_STATE)
                doc.ran_[state] = true;
            SceneFileDocObservers::onElement(context, state);
        }
    };
    SceneFileDocObservers::active = this;
    OxsLoader::setElementObserver(&RanWatch::onElement, this);
    XmlAttributes::setLookupObserver(&SceneFileDocObservers::onLookup, this);
    TransformGroup* root = OxsLoader::loadSceneFile(path.c_str(), false);
    XmlAttributes::setLookupObserver(nullptr, nullptr);
    OxsLoader::setElementObserver(nullptr, nullptr);
    currentState_ = OxsElementTable::SKIP_STATE;
    SceneFileDocObservers::active = nullptr;
    Node::destroy(root);
}

bool SceneFileDoc::collect(const std::vector<std::string>& paths, std::string& error)
{
    static bool ready = false;
    if (!ready) {
        // Paths as given: relative to the working folder, or absolute.
        FileSystem::getInstance().addLoader(new NativeFileLoader("", 0));
        ResourceManager::getInstance().registerLoader(Resource::TYPE_TEXTURE, new StandInTextureLoader());
        ResourceManager::getInstance().registerLoader(Resource::TYPE_DENSITY_MAP, new ReaderDensityMapLoader());
        // No sound here: a plain group stands in for the audio-source node,
        // so the node attributes an audio source reads are asked for.
        OxsLoader::hooks().createAudioSource = [](const char* name, const std::string&, float, float, float,
                                                  int) -> TransformGroup* { return new TransformGroup(name); };
        ready = true;
    }
    for (const std::string& path : paths) {
        std::error_code failure;
        if (fs::is_directory(path, failure)) {
            std::vector<std::string> found;
            for (const auto& entry : fs::recursive_directory_iterator(path, failure))
                if (entry.is_regular_file() && entry.path().extension() == ".oxs")
                    found.push_back(entry.path().string());
            std::sort(found.begin(), found.end());
            for (const std::string& file : found)
                loadOne(file);
        } else if (fs::is_regular_file(path, failure)) {
            loadOne(path);
        } else {
            error = path + " is neither a scene file nor a folder";
            return false;
        }
    }
    return true;
}

std::string SceneFileDoc::write(ApiDocNotes& notes, std::vector<std::string>& missing,
                                std::vector<std::string>& unread) const
{
    std::ostringstream out;
    out << "# Scene-file reference\n\n"
           "Written by `orv_apidoc scene` from the loader's element table (which element may hold\n"
           "which) and the attribute names each element's reader asks for while it loads\n"
           "`docs/src/every-element.oxs` and the repository's other scene files, merged with\n"
           "`docs/src/scene-file.txt` (types, defaults and meanings); edit the latter and run\n"
           "`orv_apidoc scene docs/src/scene-file.txt docs/scene-file.md docs/src/every-element.oxs\n"
           "demo tests/data fuzz/corpus/scene` from the repository's top folder.\n"
           "A test fails when this page and the loader part.\n\n"
           "A scene file is XML. Element and attribute names are matched exactly (letter case\n"
           "counts); an element the table does not list where it stands is skipped with all it\n"
           "holds, and an attribute no reader asks for is ignored. Both without a line in the\n"
           "log, so a misspelt name simply has no effect: check names against this page.\n\n"
           "Each attribute reads \"type, default; meaning\". Types: *text*; *integer* (read as C's\n"
           "atoi does: leading digits, none give 0); *number* (a decimal number); *vector* (three\n"
           "numbers separated by blanks, x y z); *colour* (red, green, blue from 0 to 1, and alpha\n"
           "where said); *switch* (the words true and false, letter case ignored: \"true\" turns on\n"
           "only the word true, \"false\" turns off only the word false, \"present and not false\"\n"
           "turns on any other text); *id* or *name* (a key another element defined earlier; where\n"
           "both are given the id wins). *Required* means that without it the element makes nothing.\n\n";

    const std::vector<int> nodes = nodeStates();
    std::set<std::string> shared;
    if (nodes.size() >= 2) {
        shared = asked_[nodes.front()];
        for (int state : nodes) {
            std::set<std::string> both;
            std::set_intersection(shared.begin(), shared.end(), asked_[state].begin(), asked_[state].end(),
                                  std::inserter(both, both.begin()));
            shared = both;
        }
    }
    if (!shared.empty()) {
        out << "## Attributes of every node element\n\n";
        out << "Every element a `Scene` holds (";
        for (size_t i = 0; i < nodes.size(); ++i)
            out << (i ? ", " : "") << "`" << OxsElementTable::getState(nodes[i]).name << "`";
        out << ") reads these, besides its own below.\n\n";
        for (const std::string& name : shared)
            describe(out, "NodeElements@" + name, name, notes, missing);
        out << "\n";
    }

    out << "## Elements\n";
    for (int state = FIRST_ELEMENT; state < OxsElementTable::STATE_COUNT; ++state) {
        const OxsElementState& row = OxsElementTable::getState(state);
        const std::string key = elementKey(state);
        out << "\n### " << key << "\n\n";
        const std::vector<int> parents = parentsOf(state);
        out << "`<" << row.name << ">` in: ";
        if (parents.empty())
            out << "the document (the root element)";
        for (size_t i = 0; i < parents.size(); ++i)
            out << (i ? ", " : "") << link(parents[i]);
        const std::vector<int> children = childrenOf(state);
        out << ". Holds: ";
        if (children.empty())
            out << "nothing";
        for (size_t i = 0; i < children.size(); ++i)
            out << (i ? ", " : "") << link(children[i]);
        out << ".\n\n";
        if (const std::string* text = notes.find(key))
            out << *text << "\n\n";
        else
            missing.push_back(key);

        if (!row.start) {
            out << "Its attributes are not read.\n";
            continue;
        }
        if (!ran_[state]) {
            unread.push_back(key);
            continue;
        }
        const bool isNode = std::find(nodes.begin(), nodes.end(), state) != nodes.end();
        bool any = false;
        for (const std::string& name : asked_[state]) {
            if (isNode && shared.count(name))
                continue;
            describe(out, key + "@" + name, name, notes, missing);
            any = true;
        }
        if (!any)
            out << (isNode ? "No attributes of its own.\n" : "No attributes.\n");
    }
    return out.str();
}
