// One compilation as a value: what is asked (source, profile, entry, compiler
// arguments) and what comes back (error code, listing, ARB text, parameter
// table). Both compiler back ends and the worker channel speak it.
#pragma once

#include "platform/cg/CgParameterTable.h"
#include "platform/cg/CgTypes.h"

#include <string>
#include <vector>

struct CgCompileRequest {
    std::string source;
    CgProfile profile = CG_PROFILE_UNKNOWN;
    std::string entry;
    std::vector<std::string> arguments; // "MaxLocalParams=N" and the like
    // Where the source came from, for messages only; not sent to a worker.
    std::string sourceName;
    // Not 0: the compile of this request ended the compiler's process; a
    // worker is to name the statement it faults on instead (CG_COMPILER_ERROR
    // with that line), within this many milliseconds, or answer
    // CG_COMPILER_FAILED_ERROR when it cannot tell.
    int faultSearchMs = 0;
};

struct CgCompileResult {
    CgError error = CG_NO_ERROR;
    std::string listing;
    std::string programString;           // the ARB text when error is CG_NO_ERROR
    std::vector<CgParameter> parameters; // the program's leaf parameters
};
