// The audible walk.
#include "audio/node/AudibleWalk.h"

#include "audio/node/AudioSource.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

namespace {

std::vector<int>& previousIds()
{
    static std::vector<int> ids;
    return ids;
}

}  // namespace

const std::vector<int>& AudibleWalk::getPreviousIds()
{
    return previousIds();
}

void AudibleWalk::reset()
{
    previousIds().clear();
}

void AudibleWalk::collect(Node* root, SceneRendererSettings& settings, std::vector<AudioSource*>& audible)
{
    // Pre-order on a stack of its own (children pushed last to first), so
    // the deepest tree a scene file may hold nests no calls. Nothing here
    // changes a child list.
    std::vector<Node*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (!(node->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP))
            continue;
        auto* group = static_cast<RawTransformGroup*>(node);
        BoundingVolume* volume = group->getWorldBoundingVolume(RawTransformGroup::CHANNEL_AUDIO);
        if (!volume || !volume->containsPoint(settings.cameraPosition_))
            continue;
        if ((group->getKindBits() & EntityKind::AUDIO_SOURCE) && group->isVisible()) {
            auto* source = static_cast<AudioSource*>(group);
            source->setAudibleWalkMark(false);
            audible.push_back(source);
            if (settings.debugView_) {
                const Matrix4& world = source->getWorldMatrix();
                settings.debugDraw_.drawPoint(Vector3(world[12], world[13], world[14]), volume->getRadius());
            }
        }
        const std::vector<Node*>& children = group->getChildren();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

void AudibleWalk::run(Node* root, SceneRendererSettings& settings)
{
    std::vector<AudioSource*> audible;
    collect(root, settings, audible);
    EntityRegistry& registry = EntityRegistry::getInstance();
    // Ids, not pointers: a source deleted since the last walk no longer
    // resolves and is left alone.
    for (int id : previousIds()) {
        Entity* entity = registry.findEntity(id);
        if (!entity || !(entity->getKindBits() & EntityKind::AUDIO_SOURCE))
            continue;
        auto* source = static_cast<AudioSource*>(entity);
        if (source->getAudibleWalkMark() && source->isStarted())
            source->stopSound();
    }
    std::vector<int>& ids = previousIds();
    ids.clear();
    for (AudioSource* source : audible) {
        ids.push_back(source->getId());
        source->update();
        source->setAudibleWalkMark(true);
    }
}
