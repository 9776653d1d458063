// Compiles in the calling process through a CgContext. A fault in the
// compiler is a fault of the caller: the tools and tests use it, the engine
// compiles through worker processes.
#pragma once

#include "platform/cg/ICgCompiler.h"

#include <map>

class CgInProcessCompiler : public ICgCompiler {
public:
    // Compiles at once; the result waits for its ticket.
    CgTicket submit(const CgCompileRequest& request) override;
    CgCompileResult wait(CgTicket ticket) override;

    // The one compilation the tools need, without a ticket.
    static CgCompileResult run(const CgCompileRequest& request);

private:
    std::map<CgTicket, CgCompileResult> done_;
    CgTicket next_ = 1;
};
