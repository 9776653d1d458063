// The version of the engine's Cg compiler: a digest of the compiler's own
// sources, taken at build time. Compiled programs stored with another
// version are stale: a compiler fix reaches players who have cache files.
#pragma once

namespace CgCompilerVersion {

const char* get();

} // namespace CgCompilerVersion
