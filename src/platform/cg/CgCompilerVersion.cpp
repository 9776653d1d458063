// The compiler version, from the header the build writes.
#include "platform/cg/CgCompilerVersion.h"

#include "CgCompilerVersionValue.h"

const char* CgCompilerVersion::get() { return ORV_CG_COMPILER_VERSION; }
