// Resources shared by name: creation through the type's loader, reference
// counts, reloads and the resources kept for the whole run.
#include "base/io/ResourceManager.h"

#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/log/Log.h"
#include "base/util/EntityRegistry.h"

ResourceManager& ResourceManager::getInstance()
{
    static ResourceManager instance;
    return instance;
}

ResourceManager::ResourceManager()
{
    // The kept resources are deleted at process exit, and deleting one takes
    // it out of the entity registry and may log. Process-wide objects are
    // destroyed in the reverse order of their construction, so both are made
    // here, before this one is complete, to outlive it.
    EntityRegistry::getInstance();
    Log::getInstance();
}

ResourceManager::~ResourceManager()
{
    releaseKept();
}

void ResourceManager::releaseKept()
{
    // Taken out first: a delete listener may load or release resources.
    std::vector<Resource*> kept;
    kept.swap(kept_);
    for (Resource* resource : kept) {
        auto it = resources_.find(resource->getName());
        if (it != resources_.end() && it->second == resource)
            resources_.erase(it);
        // Forgotten first, so its delete listeners see it whole and the
        // manager without it.
        Entity::destroy(resource);
    }
}

bool ResourceManager::registerLoader(int type, ResourceLoader* loader)
{
    if (!loader)
        return false;
    if (loaders_.count(type)) {
        delete loader;
        return false;
    }
    loaders_[type].reset(loader);
    return true;
}

Resource* ResourceManager::load(const std::string& name, int type, const void* description, bool logErrors)
{
    Resource* result = nullptr;
    auto found = resources_.find(name);
    if (found != resources_.end()) {
        Resource* resource = found->second;
        if (resource->getType() != type) {
            Log::getInstance() << "Error: Can't load resource: " << name
                               << " with same name but different type\n";
        } else {
            bool ok = true;
            if (!resource->isCreated()) {
                if (!resource->isLoaded())
                    ok = resource->load();
                ok = ok && resource->create();
            }
            if (ok) {
                resource->addRef();
                result = resource;
            }
        }
    } else {
        auto loader = loaders_.find(type);
        if (loader == loaders_.end()) {
            Log::getInstance() << "No loader found to load resource: " << name << "\n";
        } else if (Resource* resource = loader->second->create(name, description)) {
            if (resource->load() && resource->create()) {
                registerResource(name, resource);
                resource->addRef();
                result = resource;
            } else {
                if (resource->isCreated())
                    resource->destroyCreated();
                resource->unloadData();
                Entity::destroy(resource);
            }
        }
    }
    if (!result && logErrors)
        Log::getInstance() << "Error: Can't load resource: " << name << "\n";
    return result;
}

bool ResourceManager::registerResource(const std::string& name, Resource* resource)
{
    if (!resource)
        return false;
    return resources_.emplace(name, resource).second;
}

void ResourceManager::release(Resource* resource)
{
    if (!resource || resource->getRefCount() <= 0)
        return;
    if (resource->getRefCount() == 1) {
        resource->destroyCreated();
        // Only this resource's own entry: a hand-built resource may be held
        // under another name than its own, or share a name that the map
        // already gives to another.
        auto own = resources_.find(resource->getName());
        if (own == resources_.end() || own->second != resource) {
            for (own = resources_.begin(); own != resources_.end() && own->second != resource; ++own) {
            }
        }
        if (own != resources_.end())
            resources_.erase(own);
        // The count goes to 0 with the name: a delete listener that asks
        // for the name makes a new resource, and one that releases this
        // resource again finds nothing to release. Its listeners are told
        // while it is whole (Entity::destroy), and nothing here touches it
        // or the map after it is gone.
        resource->release();
        return;
    }
    resource->release();
}

bool ResourceManager::reload(const std::string& name)
{
    auto found = resources_.find(name);
    if (found == resources_.end())
        return false;
    Resource* resource = found->second;
    if (Resource::CustomResourceReloader* reloader = resource->getCustomReloader())
        return reloader->reload(resource);
    resource->destroyCreated();
    resource->unloadData();
    return resource->load() && resource->create();
}

void ResourceManager::collectAll(std::vector<Resource*>& out) const
{
    for (const auto& entry : resources_)
        out.push_back(entry.second);
}

bool ResourceManager::keep(Resource* resource)
{
    if (!resource || resource->getRefCount() != 1)
        return false;
    kept_.push_back(resource);
    return true;
}

Resource* ResourceManager::find(const std::string& name) const
{
    auto found = resources_.find(name);
    return found == resources_.end() ? nullptr : found->second;
}
