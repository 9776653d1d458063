// The platform entry of `orvane`: takes SIGINT and SIGTERM before SDL can,
// starts SDL without its crash handler, shuts it down at process exit, and
// runs the program with the data archive checksum this build packed.
#include "DataArchiveChecksum.h"
#include "app/ProgramEntry.h"
#include "platform/os/OsSignals.h"

#include <SDL.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    // First: SDL leaves a signal that already has a handler alone.
    OsSignals::installQuitHandlers();
    SDL_Init(SDL_INIT_NOPARACHUTE);
    std::atexit(SDL_Quit);
    return ProgramEntry::run(argc, argv, DATA_ARCHIVE_CHECKSUM);
}
