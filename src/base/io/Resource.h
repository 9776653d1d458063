// Named, typed, reference-counted data shared by several owners (textures,
// samples, scripts, density maps), held by the ResourceManager.
#pragma once

#include "base/util/Entity.h"
#include "base/util/RefCounted.h"

#include <memory>
#include <string>

class Resource : public Entity, public RefCounted {
public:
    enum Type {
        TYPE_TEXTURE = 0,
        TYPE_SAMPLE = 1,
        TYPE_SPATIAL_SAMPLE = 2,
        TYPE_SCRIPT = 3,
        TYPE_DENSITY_MAP = 4,
    };

    // Reloads a resource in place of the unload and load cycle.
    class CustomResourceReloader {
    public:
        virtual bool reload(Resource* resource) = 0;
        virtual ~CustomResourceReloader() = default;
    };

    // For resources that wrap a live object rather than a file: a reload
    // leaves them untouched.
    class EmptyResourceReloader : public CustomResourceReloader {
    public:
        bool reload(Resource*) override { return true; }
    };

    // Starts neither loaded nor created, with a count of 0.
    Resource(const std::string& name, int type, bool registerEntity = true);
    ~Resource() override;

    // Stage 1 reads and decodes the data, stage 2 builds the live object.
    // Each subclass keeps the two flags itself: load sets loaded, create sets
    // created, destroyCreated clears created, unloadData clears loaded.
    virtual bool load() = 0;
    virtual bool create() = 0;
    virtual void destroyCreated() = 0;
    virtual void unloadData() = 0;

    bool isLoaded() const { return loaded_; }
    bool isCreated() const { return created_; }
    int getType() const { return type_; }

    // Owned; replaces (and deletes) any previous one. May be null.
    void setCustomReloader(CustomResourceReloader* reloader) { reloader_.reset(reloader); }
    CustomResourceReloader* getCustomReloader() const { return reloader_.get(); }

protected:
    void setLoaded(bool loaded) { loaded_ = loaded; }
    void setCreated(bool created) { created_ = created; }

    bool loaded_ = false;
    bool created_ = false;

private:
    int type_;
    std::unique_ptr<CustomResourceReloader> reloader_;
};
