// The effects statistics page.
#include "app/EffectsStats.h"

#include "scenegraph/effects/ParticleSystem.h"

#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "render/ITextRenderer.h"

#include <cstdio>
#include <vector>

// Gathers the particle systems from the EntityRegistry and lists their count, then each one's
// debug string. The text is built anew at each draw.
std::string EffectsStats::buildText()
{
    std::vector<Entity*> systems;
    EntityRegistry::getInstance().collectByType(systems, EntityKind::PARTICLE_SYSTEM);
    char count[16];
    std::snprintf(count, sizeof count, "%d", static_cast<int>(systems.size()));
    std::string text = std::string("Effects stats\n\n") + "Particle systems: " + count + "\n\n";
    // The cast is unchecked and relies on collectByType having returned entities of the particle
    // system kind only.
    for (Entity* entity : systems)
        text += static_cast<ParticleSystem*>(entity)->getDebugString();
    return text;
}

void EffectsStats::draw(ITextRenderer& text)
{
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    text.drawText(LEFT_MARGIN, TOP, 0.018f, false, buildText().c_str());
}
