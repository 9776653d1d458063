// The shader variants of a detail layer's custom shader, one per set of
// density channels a cell holds: for each LOD level of the custom shader,
// the define index of each of the 15 non-empty subsets of channels 1 to 4.
// One record per custom shader, shared by every detail layer that uses it.
#pragma once

#include <array>
#include <string>
#include <vector>

class CustomShader;

class ChannelDefineSet {
public:
    static constexpr int SUBSET_COUNT = 15;
    using LevelDefines = std::array<int, SUBSET_COUNT>;

    // The record of the custom shader with one more holder, made (and its
    // defines registered with the shader builder) for the first.
    static ChannelDefineSet* acquire(CustomShader* shader);
    // Drops one holder; the last removes the defines. False (logged) when
    // the shader has no record.
    static bool release(CustomShader* shader);
    // The record, or null; adds no holder.
    static ChannelDefineSet* find(CustomShader* shader);

    // The define text of a subset (bit k set: channel k + 1 present).
    static std::string defineText(int subset);

    // The define index of subset s (1 to 15) at a level; 0 outside the table.
    int getDefineIndex(int lodLevel, int subset) const;
    int getNumLevels() const { return static_cast<int>(levels_.size()); }
    int getHolders() const { return holders_; }

private:
    std::vector<LevelDefines> levels_;
    std::vector<int> levelSets_; // the custom define set of each level
    int holders_ = 0;
};
