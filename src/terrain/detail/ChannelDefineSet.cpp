// Channel define records, kept per custom shader for the whole run.
#include "terrain/detail/ChannelDefineSet.h"

#include "base/log/Log.h"
#include "render/CustomShader.h"
#include "render/MaterialManager.h"
#include "render/ShaderBuilder.h"

#include <map>
#include <memory>
#include <string>

namespace {

// Gives each custom shader one shared record of define indices, so that several holders cost one
// registration. acquire fills the record for the first holder and counts the later ones; release
// counts down and, at zero, takes the defines out of the shader builder and erases the record. The
// map is built on first use and owns the records, so a pointer from acquire or find is good until
// the last release.
std::map<const CustomShader*, std::unique_ptr<ChannelDefineSet>>& records()
{
    static std::map<const CustomShader*, std::unique_ptr<ChannelDefineSet>> map;
    return map;
}

}  // namespace

// Subset 5 has bits 0 and 2 set and gives the lines for channels 1 and 3, with a newline between
// them and none at the end.
std::string ChannelDefineSet::defineText(int subset)
{
    std::string text;
    for (int k = 1; k <= 4; ++k) {
        if (subset & (1 << (k - 1))) {
            if (!text.empty())
                text += "\n";
            text += "#define TERRAIN_DETAIL_CHANNEL_" + std::to_string(k);
        }
    }
    return text;
}

ChannelDefineSet* ChannelDefineSet::find(CustomShader* shader)
{
    auto found = records().find(shader);
    return found == records().end() ? nullptr : found->second.get();
}

ChannelDefineSet* ChannelDefineSet::acquire(CustomShader* shader)
{
    if (shader == nullptr)
        return nullptr;
    if (ChannelDefineSet* existing = find(shader)) {
        ++existing->holders_;
        return existing;
    }
    auto record = std::make_unique<ChannelDefineSet>();
    record->holders_ = 1;
    ShaderBuilder* builder = MaterialManager::getInstance().getShaderBuilder();
    for (int level = 0; level < shader->getNumLodLevels(); ++level) {
        // A level whose set is 0 keeps 0 in all its slots, which release takes as nothing to
        // remove.
        const int set = shader->getLodLevelAt(level)->customDefineSet;
        LevelDefines defines{};
        for (int s = 1; s <= SUBSET_COUNT; ++s)
            defines[size_t(s - 1)] = builder != nullptr && set != 0 ? builder->addCustomDefine(defineText(s), set) : 0;
        record->levels_.push_back(defines);
        // Kept beside the indices, since release has to name the set that each define went into.
        record->levelSets_.push_back(set);
    }
    ChannelDefineSet* result = record.get();
    records()[shader] = std::move(record);
    return result;
}

bool ChannelDefineSet::release(CustomShader* shader)
{
    auto found = records().find(shader);
    if (found == records().end()) {
        Log::getInstance() << "Error: destroy terrain detail, custom shader define index was not found\n";
        return false;
    }
    ChannelDefineSet& record = *found->second;
    // While others still hold the record, its defines stay registered.
    if (--record.holders_ > 0)
        return true;
    ShaderBuilder* builder = MaterialManager::getInstance().findShaderBuilder();
    if (builder != nullptr) {
        for (size_t level = 0; level < record.levels_.size(); ++level)
            for (int index : record.levels_[level])
                if (index != 0)
                    builder->removeCustomDefine(record.levelSets_[level], index);
    }
    records().erase(found);
    return true;
}

int ChannelDefineSet::getDefineIndex(int lodLevel, int subset) const
{
    if (lodLevel < 0 || lodLevel >= getNumLevels() || subset < 1 || subset > SUBSET_COUNT)
        return 0;
    return levels_[size_t(lodLevel)][size_t(subset - 1)];
}
