// The animation statistics page.
#include "app/AnimationStats.h"

#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"

#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "render/ITextRenderer.h"

#include <sstream>
#include <vector>

namespace {

// Joins with ", ", breaking the line after every sixth element.
void appendList(std::ostringstream& out, const std::vector<std::string>& items)
{
    for (size_t i = 0; i < items.size(); ++i) {
        out << items[i];
        // Comparing i + 1 with the size leaves the last element without a comma and avoids size()
        // - 1, which would wrap around for an empty list.
        if (i + 1 < items.size())
            out << ", ";
        if (i != 0 && i % 6 == 0)
            out << "\n ";
    }
}

}  // namespace

std::string AnimationStats::buildText()
{
    std::ostringstream out;
    out.precision(6);
    out << "Animation stats\n\n";
    std::vector<Entity*> sets;
    // The cast in the loop is unchecked, so it relies on this call collecting entities of the
    // CHARACTER_SET kind alone.
    EntityRegistry::getInstance().collectByType(sets, EntityKind::CHARACTER_SET);
    for (Entity* entity : sets) {
        const CharacterSet* set = static_cast<CharacterSet*>(entity);
        // Track 0's clip index counts from 0; adding 1 shows index 0 as 1 beside the clip count.
        out << set->getName() << " (active" << set->getAnimTrackAssignedClip(0) + 1 << "/"
            << set->getAnimNumOfClips() << ")\n";
        std::vector<std::string> nodes;
        for (const TransformGroup* node : set->getNodes())
            nodes.push_back(node->getName());
        out << " Transforms: ";
        appendList(out, nodes);
        std::vector<std::string> clips;
        for (const Clip* clip : set->getSource()->getClips()) {
            std::ostringstream line;
            line.precision(6);
            line << clip->getName() << " (" << clip->getDuration() << " ms)\n";
            clips.push_back(line.str());
        }
        out << "\n Clips: ";
        appendList(out, clips);
    }
    return out.str();
}

void AnimationStats::draw(ITextRenderer& text)
{
    // Weight and colour are settings of the renderer, not arguments of drawText, so they are set
    // here before the page is drawn.
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    // The temporary string lives until drawText returns; a pointer to its text must not be kept
    // longer.
    text.drawText(0.01f, 0.96f, 0.018f, false, buildText().c_str());
}
