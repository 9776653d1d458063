// The test data folder.
#include "support/TestDataFolder.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"

// Swaps the process-wide file system over to this folder. The TempDir base is built first, so
// path() is valid here, and the destructor drops the loaders before the base deletes the folder
// they read from.
TestDataFolder::TestDataFolder(unsigned int priority)
{
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader(path(), priority));
}

TestDataFolder::~TestDataFolder()
{
    FileSystem::getInstance().removeAllLoaders();
}

void TestDataFolder::writeStubShaders(bool customPosition) const
{
    writeFile("shared/shader/shared.cg", customPosition ? "//customPos_vertex\n" : "\n");
    writeFile("shared/shader/functions_vs.cg", "\n");
    writeFile("shared/shader/functions_fs.cg", customPosition ? "//customPos_fragment\n" : "\n");
    writeFile("shared/shader/shaderbuilder.cg", "\n");
}
