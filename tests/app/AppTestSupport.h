// Shared set-up for the shell's tests: a folder loader so configuration
// files in temporary folders open by their absolute paths.
#pragma once

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"

inline void ensureFolderLoader()
{
    if (FileSystem::getInstance().getLoaderCount() == 0)
        FileSystem::getInstance().addLoader(new NativeFileLoader("", 10));
}
