// A temporary folder that the file system reads relative names from for
// one test: its loaders are replaced by one for this folder, and removed
// when the folder goes.
#pragma once

#include "support/TempDir.h"

class TestDataFolder : public TempDir {
public:
    explicit TestDataFolder(unsigned int priority = 10);
    ~TestDataFolder();

    // Stub sources of the shared shaders, enough for a shader builder to be
    // made. With customPosition the vertex and fragment stubs carry the
    // markers that custom shaders put their position code at.
    void writeStubShaders(bool customPosition) const;
};
