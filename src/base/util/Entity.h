// The base of every named engine object: a process-unique id, a word of kind
// bits naming its class chain, and listeners told when it is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ActionListener;

// Kind bits: each class constructor in a hierarchy ors in its own bit, so an
// object carries the bits of every class in its chain (a TransformGroup has
// 0x72). Entities outside the scene graph leave the word 0.
struct EntityKind {
    static constexpr uint32_t NODE = 0x2;
    static constexpr uint32_t SCENEGRAPH_NODE = 0x10;
    static constexpr uint32_t RAW_TRANSFORM_GROUP = 0x20;
    static constexpr uint32_t TRANSFORM_GROUP = 0x40;
    static constexpr uint32_t LOD_TRANSFORM_GROUP = 0x80;
    static constexpr uint32_t TERRAIN_TRANSFORM_GROUP = 0x100;
    static constexpr uint32_t FOLIAGE_TRANSFORM_GROUP = 0x200;
    static constexpr uint32_t TERRAIN_DETAIL_TRANSFORM_GROUP = 0x400;
    static constexpr uint32_t SHAPE = 0x800;
    static constexpr uint32_t TERRAIN_PATCH_SHAPE = 0x1000;
    static constexpr uint32_t LIGHT_SOURCE = 0x2000;
    static constexpr uint32_t AUDIO_SOURCE = 0x4000;
    static constexpr uint32_t CAMERA = 0x8000;
    static constexpr uint32_t NAVIGATION_MESH_SCENEGRAPH_NODE = 0x10000;
    static constexpr uint32_t CHARACTER_SET = 0x20000;
    static constexpr uint32_t CLIP = 0x40000;
    static constexpr uint32_t GEOMETRY = 0x80000;
    static constexpr uint32_t SPLINE_GEOMETRY = 0x100000;
    static constexpr uint32_t PARTICLE_SYSTEM = 0x200000;
};

class Entity {
public:
    // Takes the next id of the process (the first entity gets 1; ids are
    // never reused). With registerEntity the entity is findable by id
    // through the EntityRegistry until it is destroyed.
    Entity(const std::string& name, bool registerEntity);
    // A null name is taken as "".
    Entity(const char* name, bool registerEntity);

    // Tells the delete listeners, last added first, with the deleted event
    // id, then leaves the registry. The derived parts are already gone when
    // listeners hear of it: they may read the id and name, nothing virtual.
    virtual ~Entity();

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // "Entity" here; every class scripts address reports its script class.
    virtual const char* getClassName() const;

    const char* getName() const { return name_.c_str(); }
    void setName(const std::string& name) { name_ = name; }
    int getId() const { return id_; }
    uint32_t getKindBits() const { return kindBits_; }
    bool isRegistered() const { return registered_; }
    // True once the entity's destruction has begun: from the start of its
    // destructor, or earlier when whoever destroys it announced it with
    // markBeingDestroyed (a node marks its whole subtree before deleting its
    // children). From then on the derived parts may already be gone, so the
    // kind bits no longer say what the object still is: nothing may cast it,
    // destroy it again or attach it anywhere. A listener added now would
    // never be told (or, told in the same walk, could add itself again
    // without end).
    bool isBeingDestroyed() const { return destroying_; }
    // Announces a destruction that is about to start; it cannot be undone.
    void markBeingDestroyed() { destroying_ = true; }

    // Listeners are not owned. Adding does not check for duplicates, and is
    // refused (false) once the entity is being destroyed; removing erases
    // the first occurrence and keeps the order of the rest.
    bool addListener(ActionListener* listener);
    void removeListener(ActionListener* listener);
    const std::vector<ActionListener*>& getListeners() const { return listeners_; }

    // The event id every delete notification carries.
    static int getDeletedEventId();

protected:
    void setKindBits(uint32_t bits) { kindBits_ = bits; }
    void addKindBits(uint32_t bits) { kindBits_ |= bits; }

private:
    bool registered_;
    bool destroying_ = false;
    std::string name_;
    int id_;
    uint32_t kindBits_ = 0;
    std::vector<ActionListener*> listeners_;
};
