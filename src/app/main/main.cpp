// The platform entry of `orvane`: starts SDL without its crash handler,
// shuts it down at process exit, and runs the program with the data
// archive checksum this build packed.
#include "DataArchiveChecksum.h"
#include "app/ProgramEntry.h"

#include <SDL.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    SDL_Init(SDL_INIT_NOPARACHUTE);
    std::atexit(SDL_Quit);
    return ProgramEntry::run(argc, argv, DATA_ARCHIVE_CHECKSUM);
}
