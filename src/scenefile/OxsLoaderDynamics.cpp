// The Dynamics section's particle-system definitions and the Dynamic nodes
// that instantiate them, each with a particle system of its own.
#include "scenefile/OxsLoader.h"

#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/Material.h"
#include "scenegraph/Shape.h"
#include "scenegraph/effects/ParticleSystem.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Pairs an attribute name with the member it fills, so that one loop in startParticleSystem reads
// all plain float attributes. A further float attribute needs only a row in the table below.
struct FloatField {
    const char* name;
    float ParticleSystemDesc::*field;
};

const FloatField PARTICLE_FLOATS[] = {
    {"rate", &ParticleSystemDesc::rate},
    {"speed", &ParticleSystemDesc::speed},
    {"speedRandom", &ParticleSystemDesc::speedRandom},
    {"tangentSpeed", &ParticleSystemDesc::tangentSpeed},
    {"normalSpeed", &ParticleSystemDesc::normalSpeed},
    {"lifespan", &ParticleSystemDesc::lifespan},
    {"spriteScaleX", &ParticleSystemDesc::spriteScaleX},
    {"spriteScaleY", &ParticleSystemDesc::spriteScaleY},
    {"blendFactor", &ParticleSystemDesc::blendFactor},
    {"blendInFactor", &ParticleSystemDesc::blendInFactor},
    {"blendOutFactor", &ParticleSystemDesc::blendOutFactor},
    {"spriteScaleXGain", &ParticleSystemDesc::spriteScaleXGain},
    {"spriteScaleYGain", &ParticleSystemDesc::spriteScaleYGain},
    {"emitterShapeVelocityScale", &ParticleSystemDesc::emitterShapeVelocityScale},
};

// Adds a three-float attribute to a vector, only when exactly three values
// are given.
void addVector(const char* text, Vector3& sum)
{
    if (!text)
        return;
    // There is room for four values although three are wanted: with only three slots, "1 2 3 4"
    // could not be told from "1 2 3". The fourth slot lets the count reveal the surplus, and the
    // text is refused.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (StringUtil::parseFloats(text, values, 4) != 3)
        return;
    if (!std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2])) {
        Log::getInstance() << "Error: ParticleSystem vector \"" << std::string(text, std::min<size_t>(std::strlen(text), 40))
                           << "\" is not finite; it is not used.\n";
        return;
    }
    // The vector is added, not assigned, so several elements accumulate: the forces "0 -9 0" and
    // "2 0 0" together add (2, -9, 0) to the description's gravity.
    sum += Vector3(values[0], values[1], values[2]);
}

} // namespace

void OxsLoader::startParticleSystem(OxsLoader& loader, const char** attributes)
{
    loader.particleSystem_.reset(new ParticleSystemBuilder());
    ParticleSystemBuilder& builder = *loader.particleSystem_;
    ParticleSystemDesc& desc = builder.desc;
    desc = ParticleSystemDesc();
    desc.emitterKind = ParticleSystemDesc::EMITTER_MESH;
    if (const char* name = XmlAttributes::find("name", attributes))
        desc.name = name;
    builder.dynamicId = OxsAttributeUtil::toInt(XmlAttributes::find("dynamicId", attributes));
    for (const FloatField& row : PARTICLE_FLOATS) {
        const char* text = XmlAttributes::find(row.name, attributes);
        if (!text)
            continue;
        // The test for finite values comes after the narrowing, because 1e39 is finite as a double
        // but lies beyond the float range.
        const float value = static_cast<float>(std::atof(text));
        if (!std::isfinite(value)) {
            // Infinite rates, speeds or life spans run the system's arithmetic
            // into infinities and NaNs.
            if (loader.mayWarn(WARN_NOT_FINITE))
                Log::getInstance() << "Error: ParticleSystem '" << desc.name << "': " << row.name << " \""
                                   << std::string(text, std::min<size_t>(std::strlen(text), 40))
                                   << "\" is not a finite number; it is not used.\n";
            // The field keeps the default it got from the fresh description, and the remaining
            // attributes are still read.
            continue;
        }
        desc.*row.field = value;
    }
    // Read wide (strtoll saturates) so that no count wraps into a small
    // one on its way to the system's limit check.
    if (const char* text = XmlAttributes::find("maxCount", attributes))
        desc.maxCount = ParticleSystem::limitMaxCount(std::strtoll(text, nullptr, 10), desc.name);
    desc.lifespanInfinite = OxsAttributeUtil::isTrue(XmlAttributes::find("lifespanInfinite", attributes));
    desc.depthSort = OxsAttributeUtil::isTrue(XmlAttributes::find("depthSort", attributes));
    desc.buildTangents = OxsAttributeUtil::isTrue(XmlAttributes::find("buildTangents", attributes));
    // Both lookups may come back null. endParticleSystem tests each of them, so a definition
    // without an emitter or a material is still registered.
    builder.emitterDefinition = loader.getShape(XmlAttributes::find("emitterShape", attributes),
                                                XmlAttributes::find("emitterShapeId", attributes));
    builder.material =
        loader.getMaterial(XmlAttributes::find("material", attributes), XmlAttributes::find("materialId", attributes));
}

void OxsLoader::startGravity(OxsLoader& loader, const char** attributes)
{
    if (loader.particleSystem_)
        addVector(XmlAttributes::find("force", attributes), loader.particleSystem_->desc.gravity);
}

void OxsLoader::startAir(OxsLoader& loader, const char** attributes)
{
    if (loader.particleSystem_)
        addVector(XmlAttributes::find("velocity", attributes), loader.particleSystem_->desc.air);
}

void OxsLoader::endParticleSystem(OxsLoader& loader)
{
    // Taking the builder out of the loader ends the definition, so Gravity and Air elements that
    // follow find no system and are ignored.
    std::unique_ptr<ParticleSystemBuilder> builder = std::move(loader.particleSystem_);
    if (!builder)
        return;
    ParticleSystemDesc& desc = builder->desc;
    Shape* emitter = nullptr;
    if (builder->emitterDefinition) {
        // The definition gets an emitter shape of its own, made from the prototype in the shapes
        // maps. It has to be in the description before the ParticleSystem is constructed from it.
        emitter = builder->emitterDefinition->createFromGeometryNode(builder->emitterDefinition->getName());
        emitter->addFlags(Shape::NOT_RENDERABLE);
        desc.emitterShape = emitter;
    }
    // The definition draws nothing and holds no particles: only the
    // instances made from it are charged against the file's budget.
    desc.maxCount = ParticleSystem::limitMaxCount(desc.maxCount, desc.name);
    // The limit above also covers a definition without a maxCount attribute, whose default count
    // did not pass through limitMaxCount in startParticleSystem.
    ParticleSystem* system = new ParticleSystem(desc);
    Shape* prototype = new Shape(desc.name + "_Prototype", system);
    if (builder->material) {
        // The builder's pointer is the materials maps' reference, so the prototype needs one of
        // its own before it is given the material.
        builder->material->addRef();
        prototype->addMaterial(builder->material);
    }
    if (emitter)
        prototype->addChild(emitter);

    // An id of 0 means that none was given, and the definition is then filed under its name.
    // emplace does not overwrite, so of two definitions with dynamicId 5 the first stays and the
    // second is deleted below.
    const bool stored = builder->dynamicId != 0 ? loader.dynamicIds_.emplace(builder->dynamicId, prototype).second
                                                : loader.dynamicNames_.emplace(desc.name, prototype).second;
    if (!stored)
        delete prototype;
}

void OxsLoader::startDynamic(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    if (!name) {
        // Each path through this handler calls attachNode exactly once, with null when no node can
        // be made. A new early return has to keep to that.
        loader.attachNode(nullptr, false);
        return;
    }
    const char* dynamicId = XmlAttributes::find("dynamicId", attributes);
    Shape* prototype = loader.getDynamic(XmlAttributes::find("ref", attributes), dynamicId);
    Geometry* geometry = prototype ? prototype->getGeometry() : nullptr;
    // The kind is checked before the static_cast below, which would not notice a geometry of
    // another type.
    if (!geometry || !geometry->hasGeometryKind(GeometryKind::PARTICLE_SYSTEM)) {
        if (loader.mayWarn(WARN_DYNAMIC_NOT_FOUND))
            Log::getInstance() << "Warning: '" << name << "' dynamic with id " << OxsAttributeUtil::toInt(dynamicId)
                               << " not found.\n";
        loader.attachNode(nullptr, false);
        return;
    }
    ParticleSystem* definition = static_cast<ParticleSystem*>(geometry);
    const char* emitterNodeId = XmlAttributes::find("emitterShapeNodeId", attributes);
    // A system needs an emitter from one of two sources: its definition, or a scene node named by
    // emitterShapeNodeId. From here on, a definition without an emitter implies that emitterNodeId
    // is not null.
    if (!definition->getEmitter() && !emitterNodeId) {
        loader.attachNode(nullptr, false);
        return;
    }

    // Every instance holds particles of its own, within the file's budget.
    ParticleSystemDesc definitionDesc;
    definition->getDescriptor(definitionDesc);
    // The grant may be smaller than the request. If the definition asks for 1000 particles and 400
    // are granted, the instance comes from a temporary definition with a maxCount of 400; only a
    // full grant uses the prototype directly.
    const int granted = loader.takeEffectBudget(definitionDesc.maxCount, name);
    Shape* shape = nullptr;
    if (granted == definitionDesc.maxCount) {
        shape = prototype->createFromGeometryNode(name);
    } else {
        // A definition of the smaller count, with the prototype's materials
        // and flags, makes the instance as the full one would.
        definitionDesc.maxCount = granted;
        // This shape lives on the stack and is gone at the end of the block; only the instance
        // made from it remains.
        Shape smaller(prototype->getName(), new ParticleSystem(definitionDesc));
        smaller.setShapeFlags(prototype->getShapeFlags());
        for (unsigned i = 0; i < prototype->getNumOfMaterials(); ++i) {
            // Each material gets another reference first, because the temporary shape holds them
            // in addition to the prototype.
            prototype->getMaterial(i)->addRef();
            smaller.addMaterial(prototype->getMaterial(i));
        }
        shape = smaller.createFromGeometryNode(name);
    }
    // No second check of the kind is needed: the instance was made either from the prototype
    // tested above or from a shape built around a ParticleSystem.
    ParticleSystem* system = static_cast<ParticleSystem*>(shape->getGeometry());
    // These attributes can only add flags. A value of "false" contributes no bit and does not
    // remove a flag the instance already has.
    uint32_t flags = 0;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("castsShadows", attributes)))
        flags |= Shape::CASTS_SHADOWS;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("receiveShadows", attributes)))
        flags |= Shape::RECEIVES_SHADOWS;
    shape->addFlags(flags);

    // Materials from the definition take precedence; the node's own materialIds are a fallback for
    // an instance that has none.
    if (shape->getNumOfMaterials() == 0) {
        if (const char* ids = XmlAttributes::find("materialIds", attributes))
            loader.addListedMaterials(shape, ids, true);
    }

    if (Shape* emitter = definition->getEmitter()) {
        // The instance gets its own copy of the emitter as a child, and the system is pointed at
        // that copy, so it does not emit from the definition's shape.
        Shape* ownEmitter = emitter->createFromGeometryNode(emitter->getName());
        shape->addChild(ownEmitter);
        system->setEmitter(ownEmitter);
    } else {
        // The emitter is known only by its node id here, so the system is left without one, and
        // the pair is noted in emitterBindings_ to be resolved apart from this handler.
        system->setEmitter(nullptr);
        loader.emitterBindings_.emplace_back(system, OxsAttributeUtil::toInt(emitterNodeId));
    }

    // The node attributes are applied to the finished instance before it is attached.
    loader.readNodeAttributes(shape, attributes, false, false, true);
    loader.attachNode(shape, true);
}
