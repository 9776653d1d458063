// Reading custom-shader files and choosing their levels by distance.
#include "render/CustomShader.h"

#include "base/io/XMLConfigFile.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "render/MaterialManager.h"
#include "render/ShaderBuilder.h"

#include <strings.h>

namespace {

// Loads a shader's levels of detail from an XML file and picks one by distance. The constructor
// runs read, which probes numbered keys until one is missing and fills levels_ in file order. A
// level's code snippets are registered with the ShaderBuilder, and the level keeps the returned id
// until the destructor gives it back. getLodLevel scans the same list, so it needs ascending start
// distances.
std::string levelKey(int n)
{
    return "CustomShader.LodLevel(" + std::to_string(n) + ")";
}

std::string itemKey(int n, const char* group, const char* item, int i)
{
    return levelKey(n) + "." + group + "." + item + "(" + std::to_string(i) + ")";
}

bool isEmpty(const char* text)
{
    return !text || !*text;
}

} // namespace

CustomShader::CustomShader(const std::string& fileName, MaterialManager& manager)
    : fileName_(fileName), manager_(&manager)
{
    read(manager);
}

CustomShader::~CustomShader()
{
    // Only the builder that handed out the sets takes them back: once it is
    // gone (device objects released at shut-down) a new one is not made,
    // which would read the shared sources again and know none of the sets.
    ShaderBuilder* builder = manager_->findShaderBuilder();
    for (LodLevel& level : levels_) {
        if (level.customDefineSet == 0)
            continue;
        if (builder)
            builder->removeCustomDefineSet(level.customDefineSet);
        level.customDefineSet = 0;
    }
}

void CustomShader::read(MaterialManager& manager)
{
    XMLConfigFile config(fileName_, "TempConfig", false);
    float previousStart = -1.0f;
    for (int n = 0;; ++n) {
        const std::string prefix = levelKey(n);
        const char* startText = config.getValue((prefix + "#startDistance").c_str());
        if (!startText)
            break;
        float start = 0.0f;
        StringUtil::parseFloat(startText, start);
        // Starting from -1 lets a first level at 0 pass. Equal distances are reported too, and the
        // level is still loaded.
        if (!(start > previousStart))
            Log::getInstance() << "Error: CustomShader, lod distances have to be sorted\n";
        previousStart = start;

        const char* subsequentText = config.getValue((prefix + "#allowSubsequentPasses").c_str());
        bool allowSubsequent = !subsequentText || strcasecmp(subsequentText, "true") == 0;

        // Covers distances below the first start with a level that has no textures, parameters or
        // snippets. File levels at 10 and 50 give entries at 0, 10 and 50, so indexes then run one
        // above the file's numbers.
        if (levels_.empty() && start != 0.0f) {
            LodLevel implicit;
            implicit.startDistance = 0.0f;
            implicit.allowSubsequentPasses = allowSubsequent;
            levels_.push_back(implicit);
        }

        LodLevel level;
        level.startDistance = start;
        level.allowSubsequentPasses = allowSubsequent;

        for (int i = 0;; ++i) {
            const char* textureName = config.getValue((itemKey(n, "Textures", "Texture", i) + "#name").c_str());
            if (!textureName)
                break;
            level.textureNames.push_back(textureName);
        }

        for (int i = 0;; ++i) {
            const std::string key = itemKey(n, "Parameters", "Parameter", i);
            const char* parameterName = config.getValue((key + "#name").c_str());
            const char* target = parameterName ? config.getValue((key + "#target").c_str()) : nullptr;
            if (!parameterName || !target)
                break;
            // The slot is the index the parameter is about to take, so this must come before
            // emplace_back. For a repeated target the later parameter wins the slot.
            level.parameterSlots[target] = static_cast<int>(level.parameters.size());
            level.parameters.emplace_back(parameterName, target);
        }

        DefineSet defineSet;
        defineSet.sourceName = fileName_;
        for (int i = 0;; ++i) {
            const std::string key = itemKey(n, "CodeInjections", "CodeInjection", i);
            const char* position = config.getValue((key + "#position").c_str());
            if (isEmpty(position))
                break;
            const char* code = config.getValue(key.c_str());
            // Empty code skips just this entry, whereas a missing position ends the list.
            if (isEmpty(code))
                continue;
            ShaderCodeSnippet snippet;
            snippet.name = position;
            snippet.code = code;
            ShaderBuilder::normalizeLineEnds(snippet.code);
            defineSet.snippets.push_back(snippet);
        }
        // Without snippets nothing is registered; the destructor reads an id of 0 as no set to
        // give back.
        if (!defineSet.snippets.empty()) {
            if (ShaderBuilder* builder = manager.getShaderBuilder())
                level.customDefineSet = builder->addCustomDefineSet(defineSet);
        }

        levels_.push_back(level);
    }
}

// Counts the levels that start at or before distance and answers the last one's index. With starts
// 0, 10 and 50, distance 10 gives 1; an empty list gives -1.
int CustomShader::getLodLevel(float distance) const
{
    int count = 0;
    for (const LodLevel& level : levels_) {
        if (level.startDistance > distance)
            break;
        ++count;
    }
    return count - 1;
}
