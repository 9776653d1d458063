// Last compiler stage: removes instructions of an ARB program that provably
// change nothing (a multiply by one, an add of zero, a copy of a temporary
// whose value could have been written in place). Mesa drops most of these
// itself, so the gain here is shorter programs: smaller cache files and more
// room under a driver's native instruction limits.
#pragma once

#include <string>

class ArbPeephole {
public:
    // `program` with its no-op instructions removed and its TEMP list cut to
    // the temporaries still used. A program with a line this pass does not
    // understand comes back unchanged.
    static std::string run(const std::string& program);
};
