// The loader's core: entry, streamed parsing, the element-state machine,
// the id and name maps with their resolvers, and the end of a load.
#include "scenefile/OxsLoader.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/XmlEncoding.h"
#include "base/log/Log.h"
#include "base/util/EntityRegistry.h"
#include "base/util/PathUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "scenegraph/IOnCreateCaller.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/UserAttribute.h"
#include "scenegraph/effects/ParticleSystem.h"
#include "scenegraph/effects/Precipitation.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/WeldData.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsElementTable.h"
#include "scenefile/OxsLoaderBuilders.h"

#include <expat.h>

#include <algorithm>
#include <unordered_set>
#include <cstdint>
#include <cstring>

namespace {

const size_t READ_BLOCK_SIZE = 8192;
// expat takes an int length: reads stay well below that.
const size_t MAX_READ_BLOCK_SIZE = size_t(1) << 26;

template <typename Key, typename Value>
Value findIn(const std::map<Key, Value>& map, const Key& key)
{
    auto found = map.find(key);
    return found != map.end() ? found->second : Value();
}

} // namespace

OxsLoader::Hooks& OxsLoader::hooks()
{
    static Hooks instance;
    return instance;
}

namespace {

thread_local OxsLoader::ElementObserver t_elementObserver = nullptr;
thread_local void* t_elementObserverContext = nullptr;

} // namespace

void OxsLoader::setElementObserver(ElementObserver observer, void* context)
{
    t_elementObserver = observer;
    t_elementObserverContext = observer ? context : nullptr;
}

OxsLoader::OxsLoader() : stateStack_{OxsElementTable::DOCUMENT_STATE} {}

OxsLoader::~OxsLoader()
{
    releaseMaps();
    releaseMaterialRecordReferences();
    for (TransformGroup* root : abandonedRoots_)
        Node::destroy(root);
    Node::destroy(root_);
}

TransformGroup* OxsLoader::loadSceneFile(const char* fileName, bool addToPhysics)
{
    OxsLoader loader;
    if (!fileName || !loader.load(fileName))
        return nullptr;
    TransformGroup* root = loader.root_;
    if (!root)
        return nullptr;

    if (addToPhysics && hooks().addToPhysics)
        hooks().addToPhysics(root);

    // The pairs were collected while the document was read; the functions
    // run now, on the finished subtree, in that order. A function may delete
    // nodes (even the root): each call first checks by id that its node
    // still lives, ids never being reused.
    std::vector<int> calls;
    if (!loader.onCreate_.empty()) {
        // One walk over the result instead of one walk up from every node.
        std::vector<Node*> nodes;
        Node::collectByClassMask(root, EntityKind::NODE, nodes);
        const std::unordered_set<const Node*> inResult(nodes.begin(), nodes.end());
        for (TransformGroup* node : loader.onCreate_) {
            if (inResult.count(node) != 0)
                calls.push_back(node->getId());
        }
    }
    const int rootId = root->getId();
    loader.root_ = nullptr; // handed to the caller, whatever the scripts do with it
    if (IOnCreateCaller* caller = IOnCreateCaller::getInstance()) {
        EntityRegistry& registry = EntityRegistry::getInstance();
        for (int id : calls) {
            // Every id collected is a transform group's, and ids are never
            // reused: a live entity of that id is that node.
            Entity* entity = registry.findEntity(id);
            if (!entity)
                continue;
            const UserAttribute* attribute =
                static_cast<TransformGroup*>(entity)->getUserAttributes().find("onCreate");
            if (!attribute || !attribute->hasText())
                continue;
            // A copy: the function may change or remove the attribute.
            const std::string functionName = attribute->getString();
            if (functionName.empty())
                continue;
            caller->callOnCreate(functionName.c_str(), id);
        }
    }
    return EntityRegistry::getInstance().findEntity(rootId) ? root : nullptr;
}

namespace {

// expat's handler of encodings it does not know itself.
int XMLCALL onUnknownEncoding(void*, const char* name, XML_Encoding* info)
{
    if (!XmlEncoding::byteTable(name, info->map))
        return XML_STATUS_ERROR;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

}  // namespace

bool OxsLoader::load(const char* fileName)
{
    fileName_ = fileName ? fileName : "";
    PathUtil::getDirectory(PathUtil::normalizePath(fileName), baseDirectory_);

    bool parsed = false;
    if (File* file = FileSystem::getInstance().open(fileName, File::MODE_READ)) {
        parsed = parse(file);
        delete file;
    }
    if (parsed)
        resolveEmitterBindings();
    summariseWarnings();

    releaseMaps();
    return parsed;
}

bool OxsLoader::parse(File* file)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        Log::getInstance() << "Couldn't allocate memory for expat parser\n";
        return false;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &OxsLoader::onStartElement, &OxsLoader::onEndElement);
    // The 8-bit encodings the configuration reader takes (Latin-1 is
    // expat's own; windows-1252 is what editors on Windows declare).
    XML_SetUnknownEncodingHandler(parser, &onUnknownEncoding, nullptr);

    if (!file || !file->isOpen()) {
        XML_ParserFree(parser);
        return false;
    }

    // The whole document goes to expat in one piece: expat scans a token
    // that a block cuts short again from its start with every later block,
    // so a long attribute value fed in small blocks cost the square of its
    // length. The reads grow with what has been read, which keeps the
    // copying linear too.
    std::vector<char> text;
    size_t block = READ_BLOCK_SIZE;
    for (;;) {
        const size_t used = text.size();
        text.resize(used + block);
        const int count = file->read(text.data() + used, int(block));
        if (count < 0 || file->hasError()) {
            Log::getInstance() << "Read error\n";
            error_ = true;
            break;
        }
        text.resize(used + size_t(count));
        if (file->eof() || count == 0)
            break;
        block = std::min(std::max(block, text.size()), MAX_READ_BLOCK_SIZE);
    }
    if (!error_) {
        parser_ = parser;
        // In pieces that fit expat's int length, the last one final.
        const size_t piece = size_t(1) << 30;
        size_t offset = 0;
        do {
            const size_t length = std::min(piece, text.size() - offset);
            const bool final = offset + length == text.size();
            if (XML_Parse(parser, text.data() + offset, int(length), final ? 1 : 0) == XML_STATUS_ERROR) {
                if (!error_ && !abort_) {
                    Log::getInstance() << "Parse error at line "
                                       << static_cast<unsigned int>(XML_GetCurrentLineNumber(parser))
                                       << (fileName_.empty() ? std::string() : " of scene file " + fileName_)
                                       << ":\n" << XML_ErrorString(XML_GetErrorCode(parser)) << "\n";
                }
                error_ = true;
            }
            offset += length;
        } while (!error_ && !abort_ && offset < text.size());
        parser_ = nullptr;
    }

    XML_ParserFree(parser);
    return !error_ && !abort_;
}

void OxsLoader::onStartElement(void* userData, const char* name, const char** attributes)
{
    OxsLoader& loader = *static_cast<OxsLoader*>(userData);
    if (!loader.abort_ && loader.depth_ >= MAX_NESTING_DEPTH) {
        // Deeper trees are no scene anyone builds, and every walk over the
        // nodes would pay for them.
        Log::getInstance() << "Error: Scene file nested deeper than " << MAX_NESTING_DEPTH << " elements at line "
                           << static_cast<unsigned int>(XML_GetCurrentLineNumber(loader.parser_)) << "\n";
        loader.error_ = true;
        loader.abort_ = true;
        XML_StopParser(loader.parser_, XML_FALSE);
    }
    if (!loader.abort_) {
        const int parent = loader.stateStack_.empty() ? OxsElementTable::SKIP_STATE : loader.stateStack_.back();
        const int state = OxsElementTable::findChild(parent, name);
        if (state != OxsElementTable::SKIP_STATE) {
            if (OxsLoader::StartHandler start = OxsElementTable::getState(state).start) {
                if (t_elementObserver)
                    t_elementObserver(t_elementObserverContext, state);
                start(loader, attributes);
                if (t_elementObserver)
                    t_elementObserver(t_elementObserverContext, OxsElementTable::SKIP_STATE);
            }
        }
        loader.stateStack_.push_back(state);
    }
    ++loader.depth_;
}

void OxsLoader::onEndElement(void* userData, const char*)
{
    OxsLoader& loader = *static_cast<OxsLoader*>(userData);
    if (!loader.abort_ && !loader.stateStack_.empty()) {
        if (OxsLoader::EndHandler end = OxsElementTable::getState(loader.stateStack_.back()).end)
            end(loader);
        loader.stateStack_.pop_back();
    }
    --loader.depth_;
}

// --- resolvers and maps ---

const std::string* OxsLoader::getFileName(const char* name, const char* idText) const
{
    if (idText) {
        auto found = fileIds_.find(OxsAttributeUtil::toInt(idText));
        return found != fileIds_.end() ? &found->second : nullptr;
    }
    if (name) {
        auto found = fileNames_.find(name);
        return found != fileNames_.end() ? &found->second : nullptr;
    }
    return nullptr;
}

Material* OxsLoader::getMaterial(const char* name, const char* idText) const
{
    if (idText)
        return findIn(materialIds_, OxsAttributeUtil::toInt(idText));
    return name ? findIn(materialNames_, std::string(name)) : nullptr;
}

Shape* OxsLoader::getShape(const char* name, const char* idText) const
{
    if (idText)
        return findIn(shapeIds_, OxsAttributeUtil::toInt(idText));
    return name ? findIn(shapeNames_, std::string(name)) : nullptr;
}

Shape* OxsLoader::getDynamic(const char* name, const char* idText) const
{
    if (idText)
        return findIn(dynamicIds_, OxsAttributeUtil::toInt(idText));
    return name ? findIn(dynamicNames_, std::string(name)) : nullptr;
}

TransformGroup* OxsLoader::findNodeById(int id) const
{
    return findIn(nodeIds_, id);
}

TransformGroup* OxsLoader::findNodeByName(const std::string& name) const
{
    return findIn(nodeNames_, name);
}

TransformGroup* OxsLoader::findUserAttributeNode(int id) const
{
    return findIn(userAttributeNodes_, id);
}

void OxsLoader::addOnCreate(TransformGroup* node)
{
    if (node)
        onCreate_.push_back(node);
}

void OxsLoader::registerShape(Shape* prototype, int shapeId, const std::string& name)
{
    // The first definition of a key wins; a later one has nowhere to live.
    bool stored = shapeId != 0 ? shapeIds_.emplace(shapeId, prototype).second
                               : shapeNames_.emplace(name, prototype).second;
    if (!stored)
        delete prototype;
}

bool OxsLoader::mayWarn(WarningKind kind)
{
    return ++warningCounts_[kind] <= MAX_REPEATED_WARNINGS;
}

void OxsLoader::summariseWarnings()
{
    static const char* const labels[WARNING_KIND_COUNT] = {
        "material id not found", "material not found", "shader not found", "shape not found",
        "dynamic not found",     "list too long",      "effect budget",   "not a finite number",
        "file not found",
    };
    for (int kind = 0; kind < WARNING_KIND_COUNT; ++kind) {
        if (warningCounts_[kind] > MAX_REPEATED_WARNINGS) {
            Log::getInstance() << "Warning: " << (warningCounts_[kind] - MAX_REPEATED_WARNINGS)
                               << " more warnings (" << labels[kind] << ") not shown.\n";
        }
        warningCounts_[kind] = 0;
    }
}

int OxsLoader::takeEffectBudget(int wanted, const std::string& name)
{
    const long long asked = wanted > 0 ? wanted : 0;
    const long long granted = std::min(asked, EFFECT_BUDGET - effectBudgetUsed_);
    effectBudgetUsed_ += granted;
    if (granted < asked && mayWarn(WARN_EFFECT_BUDGET))
        Log::getInstance() << "Warning: effect '" << name << "' holds " << std::to_string(granted) << " of its "
                           << std::to_string(asked) << " particles: the scene file's budget of "
                           << std::to_string(EFFECT_BUDGET) << " is spent.\n";
    return int(granted);
}

void OxsLoader::chargePrecipitationShape(Precipitation* precipitation, const std::string& shapeName)
{
    if (precipitationShapes_[precipitation]++ == 0)
        return; // the definition's own drops
    const long long asked = precipitation->getMaxDrops();
    const long long granted = std::min(asked, EFFECT_BUDGET - effectBudgetUsed_);
    effectBudgetUsed_ += granted;
    precipitation->setDrawBudget(unsigned(std::min<long long>(
        (long long)(precipitation->getDrawBudget()) + granted, (long long)(UINT32_MAX))));
    if (granted < asked && mayWarn(WARN_EFFECT_BUDGET))
        Log::getInstance() << "Warning: shape '" << shapeName << "' shows precipitation '"
                           << precipitation->getName() << "' with " << std::to_string(granted) << " of its "
                           << std::to_string(asked) << " drops a frame: the scene file's budget of "
                           << std::to_string(EFFECT_BUDGET) << " is spent.\n";
}

bool OxsLoader::isInResult(const Node* node) const
{
    if (!root_ || !node)
        return false;
    // Each node's answer is kept until the tree grows or the root changes,
    // so that many questions about one deep tree walk each path once.
    if (resultCacheRoot_ != root_ || resultCacheStamp_ != attachCount_) {
        resultCache_.clear();
        resultCacheRoot_ = root_;
        resultCacheStamp_ = attachCount_;
        resultCache_[root_] = true;
    }
    std::vector<const Node*> path;
    bool inResult = false;
    for (const Node* n = node; n; n = n->getParent()) {
        auto known = resultCache_.find(n);
        if (known != resultCache_.end()) {
            inResult = known->second;
            break;
        }
        path.push_back(n);
    }
    for (const Node* n : path)
        resultCache_[n] = inResult;
    return inResult;
}

void OxsLoader::resolveEmitterBindings()
{
    for (const auto& binding : emitterBindings_) {
        TransformGroup* node = findNodeById(binding.second);
        if (node && (node->getKindBits() & EntityKind::SHAPE))
            binding.first->setEmitter(static_cast<Shape*>(node));
    }
    emitterBindings_.clear();
}

void OxsLoader::releaseMaps()
{
    for (auto& entry : shapeIds_)
        delete entry.second;
    for (auto& entry : shapeNames_)
        delete entry.second;
    MaterialManager& materials = MaterialManager::getInstance();
    for (auto& entry : materialNames_)
        materials.releaseMaterial(entry.second);
    for (auto& entry : materialIds_)
        materials.releaseMaterial(entry.second);
    for (auto& entry : dynamicIds_)
        delete entry.second;
    for (auto& entry : dynamicNames_)
        delete entry.second;
    shapeIds_.clear();
    shapeNames_.clear();
    materialNames_.clear();
    materialIds_.clear();
    dynamicIds_.clear();
    dynamicNames_.clear();
}

// --- root, scene and nesting ---

void OxsLoader::startRoot(OxsLoader& loader, const char** attributes)
{
    const char* version = XmlAttributes::find("version", attributes);
    if (const char* name = XmlAttributes::find("name", attributes))
        loader.sceneName_ = name;
    if (!version || (std::strcmp(version, "1.5") != 0 && std::strcmp(version, "1.6") != 0)) {
        Log::getInstance() << "Incorrect oxs version. Version 1.5 or 1.6 required.\n";
        loader.abort_ = true;
    }
}

void OxsLoader::startScene(OxsLoader& loader, const char**)
{
    if (loader.root_)
        loader.abandonedRoots_.push_back(loader.root_);
    loader.root_ = new TransformGroup(loader.sceneName_);
    loader.root_->setObjectMask(0xFFFFFFFFu);
    loader.currentParent_ = loader.root_;
}

void OxsLoader::endNode(OxsLoader& loader)
{
    // Only an element whose start pushed a node entry (built or not) pops
    // one; the entry's depth tells it is this element's.
    if (loader.nodeStack_.empty() || loader.nodeStack_.back().first != loader.depth_ - 1)
        return;
    TransformGroup* node = loader.nodeStack_.back().second;
    loader.nodeStack_.pop_back();
    if (!node || node != loader.currentParent_)
        return;
    // Every node a node element builds is a transform group, and so is
    // every parent the loader attaches to.
    if (Node* parent = node->getParent())
        loader.currentParent_ = static_cast<TransformGroup*>(parent);
}

void OxsLoader::attachNode(TransformGroup* node, bool registerName)
{
    nodeStack_.emplace_back(depth_, node);
    if (!node)
        return;
    ++attachCount_;
    if (registerName)
        nodeNames_.emplace(node->getName(), node);
    if (currentParent_)
        currentParent_->addChild(node);
    currentParent_ = node;
}
