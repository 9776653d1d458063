// The renderer's audible walk (every 100 ms): starts the audio sources whose
// range holds the camera, keeps them following their nodes, and stops those
// the camera has left. Plugged into SceneRenderer::audibleWalk.
#pragma once

#include <vector>

class AudioSource;
class Node;
class SceneRendererSettings;

class AudibleWalk {
public:
    static void run(Node* root, SceneRendererSettings& settings);
    // The ids of the sources found audible by the last walk.
    static const std::vector<int>& getPreviousIds();
    static void reset();

private:
    static void collect(Node* node, SceneRendererSettings& settings, std::vector<AudioSource*>& audible);
};
