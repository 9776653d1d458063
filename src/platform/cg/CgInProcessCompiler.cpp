// The in-process compiler back end over CgContext.
#include "platform/cg/CgInProcessCompiler.h"

#include "platform/cg/CgContext.h"

// Compiles a request on the caller's thread in a context made for that one run. Submitting does
// the whole compilation at once and stores the result under a new ticket; waiting only hands the
// stored result over.
CgCompileResult CgInProcessCompiler::run(const CgCompileRequest& request)
{
    std::vector<const char*> arguments;
    for (const std::string& argument : request.arguments)
        arguments.push_back(argument.c_str());
    // The null pointer ends the argument list. The other pointers refer to strings owned by the
    // request, which outlives the call.
    arguments.push_back(nullptr);
    CgContext context;
    CgCompileResult result;
    CgProgram* program =
        context.createProgram(request.source.c_str(), request.profile, request.entry.c_str(), arguments.data());
    result.error = context.getLastError();
    result.listing = context.getLastListing();
    if (program) {
        result.error = CG_NO_ERROR;
        result.programString = program->getProgramString();
        for (int i = 0; i < program->getLeafParameterCount(); ++i)
            result.parameters.push_back(program->getLeafParameter(i));
        context.destroyProgram(program);
    } else if (result.error == CG_NO_ERROR) {
        // Without a program the result must not read as success, even when the context recorded no
        // error.
        result.error = CG_COMPILER_ERROR;
    }
    return result;
}

CgTicket CgInProcessCompiler::submit(const CgCompileRequest& request)
{
    CgTicket ticket = next_++;
    done_[ticket] = run(request);
    return ticket;
}

CgCompileResult CgInProcessCompiler::wait(CgTicket ticket)
{
    auto it = done_.find(ticket);
    if (it == done_.end()) {
        CgCompileResult unknown;
        unknown.error = CG_INVALID_ARGUMENT_ERROR;
        unknown.listing = "error: no such compilation\n";
        return unknown;
    }
    CgCompileResult result = std::move(it->second);
    // A ticket is good for one wait; a second one gets the invalid argument error above.
    done_.erase(it);
    return result;
}
