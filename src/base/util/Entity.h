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

    // Runs beginDestroy when nobody did (an entity deleted directly: its
    // derived parts are gone by then, so its listeners hear of it later than
    // through destroy), then leaves the registry for good.
    virtual ~Entity();

    // The one way an engine object is destroyed: beginDestroy, then its
    // destructors. Null is ignored.
    static void destroy(Entity* entity);

    // The first half of a destruction, while the object is still whole, in
    // one order for every kind:
    //  1. it and everything that goes with it (a node's owned subtree,
    //     collectDestruction) are marked as being destroyed;
    //  2. each leaves the engine, those below first: out of the registry's
    //     look-ups (EntityRegistry::findEntity no longer finds it), and its
    //     engine listeners are told of the deletion, last added first, so
    //     every holder drops it; then each lets go of what it holds
    //     (releaseEngineLinks), the outermost first;
    //  3. only then are the script listeners told, last added first. What
    //     they run reaches no engine object through the dying ones: the
    //     holders have let go, look-ups miss them, and the script dispatch
    //     refuses everything but the Entity methods on them.
    // The destructors follow (destroy). Runs once; later calls do nothing.
    void beginDestroy();
    bool hasBegunDestroy() const { return destroyBegun_; }

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // "Entity" here; every class scripts address reports its script class.
    virtual const char* getClassName() const;

    const char* getName() const { return name_.c_str(); }
    void setName(const std::string& name) { name_ = name; }
    int getId() const { return id_; }
    uint32_t getKindBits() const { return kindBits_; }
    bool isRegistered() const { return registered_; }
    // True once the entity's destruction has begun: from beginDestroy (or
    // the start of its destructor), or earlier when whoever destroys it
    // announced it with markBeingDestroyed (a node marks its whole subtree
    // before deleting its children). From then on the engine has let go of
    // it, or is letting go, and its derived parts may soon be gone: nothing
    // may cast it, hold it, destroy it again or attach it anywhere. A listener added now would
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
    // Appends what goes with this entity when it is destroyed, each after
    // everything that goes with it: the entity itself here; a node adds its
    // owned subtree, children first.
    virtual void collectDestruction(std::vector<Entity*>& out);
    // Lets go of the engine objects this one is linked to (a physics body,
    // for instance) while the whole object still exists; from beginDestroy,
    // after the engine listeners of everything dying were told, before any
    // script listener.
    virtual void releaseEngineLinks() {}

    void setKindBits(uint32_t bits) { kindBits_ = bits; }
    void addKindBits(uint32_t bits) { kindBits_ |= bits; }

private:
    void leaveEngine();
    void tellScriptListeners();
    // Takes the listener to tell next, last added first: a script listener
    // only when scripts is true, else any other.
    ActionListener* takeListener(bool scripts);

    bool registered_;
    bool destroying_ = false;
    bool destroyBegun_ = false;
    std::string name_;
    int id_;
    uint32_t kindBits_ = 0;
    std::vector<ActionListener*> listeners_;
};
