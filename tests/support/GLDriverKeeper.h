// Keeps Mesa's driver module loaded until the process ends, in sanitizer
// builds. Mesa unloads the module when the last context goes, before
// LeakSanitizer looks; its one-time allocations then show up as leaks of an
// "<unknown module>" that no suppression can name, and a leak check of a
// window test could not tell them from the engine's. Kept loaded, they carry
// the module's name, which tests/support/lsan.supp suppresses.
#pragma once

#include <string>
#include <vector>

namespace GLDriverKeeper {

// The driver modules this system has, where Mesa's loader looks for them.
std::vector<std::string> driverModules();

// Loads each driver module once more, never to be unloaded. Does nothing
// outside the sanitizer build. Call before the first GL context.
void keepLoaded();

// For a child process of the sanitizer build (the game an end-to-end test
// starts): the environment entries that do the same there, given the
// ASAN_OPTIONS the child would otherwise have. The driver is preloaded
// without the sanitizer runtime in front, which the runtime then must be
// told to accept; so what the child starts in turn (a shell script, a
// compile worker) gets the driver loaded and no sanitizer it was not built
// with. Empty outside the sanitizer build.
std::vector<std::string> childEnvironment(const std::string& asanOptions);

} // namespace GLDriverKeeper
