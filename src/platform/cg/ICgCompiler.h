// The engine's way to compile Cg: submit a request for a ticket, wait for
// the ticket's result when the program is needed. Back ends: in this
// process (CgInProcessCompiler, for tools and tests) or in worker processes
// (CgWorkerPool), where a compiler fault fails one program and nothing more.
#pragma once

#include "platform/cg/CgCompileJob.h"

#include <cstdint>

typedef uint64_t CgTicket; // 0 is no ticket

class ICgCompiler {
public:
    virtual ~ICgCompiler() {}
    // Starts (or queues) the compilation; the ticket is waited for once.
    virtual CgTicket submit(const CgCompileRequest& request) = 0;
    // Blocks until the ticket's compilation is done and hands its result
    // over. An unknown ticket gives CG_INVALID_ARGUMENT_ERROR.
    virtual CgCompileResult wait(CgTicket ticket) = 0;

    CgCompileResult compile(const CgCompileRequest& request) { return wait(submit(request)); }
};
