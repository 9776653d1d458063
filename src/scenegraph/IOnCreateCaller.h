// What runs the function that a node's onCreate user attribute names, after
// a scene file is loaded or a subtree cloned. The scene graph knows no
// script host: the script layer sets the process-wide caller.
#pragma once

class IOnCreateCaller {
public:
    virtual ~IOnCreateCaller() = default;

    // Calls the function of that name with the node's id as its only
    // argument. The function may delete any node, that one included.
    virtual void callOnCreate(const char* functionName, int nodeId) = 0;

    // Null while there is none: then no onCreate function runs.
    static IOnCreateCaller* getInstance() { return instance_; }
    // Not owned: the caller must stay alive until it is replaced or cleared.
    static void setInstance(IOnCreateCaller* caller) { instance_ = caller; }

private:
    static IOnCreateCaller* instance_;
};
