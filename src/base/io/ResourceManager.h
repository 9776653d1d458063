// The process-wide holder of resources by name: creates them through the
// loader of their type, counts their holders and reloads them on request.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class Resource;
class ResourceLoader;

class ResourceManager {
public:
    static ResourceManager& getInstance();

    ResourceManager();
    // Deletes the kept resources still here (releaseKept) and the loaders;
    // other resources still held are not deleted.
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Takes ownership. A type keeps the first loader registered for it; a
    // later one is deleted and false returned.
    bool registerLoader(int type, ResourceLoader* loader);

    // The resource of that name, loaded, created and with one more
    // reference, or null (every count unchanged). A name held under another
    // type fails. Balance every successful load with one release.
    Resource* load(const std::string& name, int type, const void* description = nullptr,
                   bool logErrors = true);
    // For resources built by hand: a name already present keeps its first
    // resource (false). The caller takes its reference itself.
    bool registerResource(const std::string& name, Resource* resource);
    // Drops one reference; the last one destroys the live object, removes
    // the name and deletes the resource.
    void release(Resource* resource);
    // Through the resource's custom reloader, or else destroyCreated,
    // unloadData, load and (after a successful load) create. False when the
    // name is not held or the reload failed; a failed reload leaves the
    // resource in the map in whatever state the calls left it.
    bool reload(const std::string& name);
    // Appends every held resource in byte-wise name order.
    void collectAll(std::vector<Resource*>& out) const;
    // Keeps a resource for the whole run when this load created it (its
    // count is 1); true when it was kept.
    bool keep(Resource* resource);
    // Deletes the kept resources now, in the order they were kept (without
    // destroyCreated or unloadData), and forgets their names. The engine's
    // shut-down calls it while the script system still lives, so delete
    // listeners on them are told in a defined order rather than from this
    // object's destructor at process exit.
    void releaseKept();

    Resource* find(const std::string& name) const;
    size_t getResourceCount() const { return resources_.size(); }

private:
    std::map<std::string, Resource*> resources_;
    std::vector<Resource*> kept_;
    std::map<int, std::unique_ptr<ResourceLoader>> loaders_;
};
