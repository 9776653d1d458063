// The shadow-map state a light carries once the renderer has made one for
// it; the light owns and deletes it.
#pragma once

class LightShadowState {
public:
    virtual ~LightShadowState() = default;
};
