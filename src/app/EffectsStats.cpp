// The effects statistics page.
#include "app/EffectsStats.h"

#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "render/ITextRenderer.h"

#include <cstdio>
#include <vector>

std::string EffectsStats::buildText()
{
    std::vector<Entity*> systems;
    EntityRegistry::getInstance().collectByType(systems, EntityKind::PARTICLE_SYSTEM);
    char count[16];
    std::snprintf(count, sizeof count, "%d", static_cast<int>(systems.size()));
    // Each particle system's own debug text follows here once the particle
    // systems of the scene graph exist.
    return std::string("Effects stats\n\n") + "Particle systems: " + count + "\n\n";
}

void EffectsStats::draw(ITextRenderer& text)
{
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    text.drawText(LEFT_MARGIN, TOP, 0.018f, false, buildText().c_str());
}
