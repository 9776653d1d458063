// The compile worker's side of the channel: reads request frames from one
// descriptor, compiles each in this process, writes the reply frames to
// another. `cgc --worker` runs it on its standard input and output.
#pragma once

struct CgCompileRequest;
struct CgCompileResult;

namespace CgWorker {

// Called with each request before it is compiled (tests use it to stand in
// for a compiler that faults on some program), in the child that compiles
// it when a fault is looked for.
using RequestHook = void (*)(const CgCompileRequest& request);

// Called with each result before it is sent (tests use it to stand in for
// a worker whose replies lie).
using ReplyHook = void (*)(CgCompileResult& result);

// Sets the compiler up, says so with the ready frame, then serves until the
// engine closes the channel (0) or sends a frame that is not a request (2).
// A request that faulted a worker before is compiled in pieces, each in a
// child of this process, to find the statement it faults on. A compiler fault ends the process: that is the point.
int serve(int inFd, int outFd, RequestHook beforeCompile = nullptr, ReplyHook beforeReply = nullptr);

} // namespace CgWorker
