-- Helpers over the scene graph functions; the scene graph binds them as it lands.
Scenegraph = {}

function Scenegraph.available()
    return getRootNode ~= nil
end
