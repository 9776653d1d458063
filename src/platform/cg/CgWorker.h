// The compile worker's side of the channel: reads request frames from one
// descriptor, compiles each in this process, writes the reply frames to
// another. `cgc --worker` runs it on its standard input and output.
#pragma once

namespace CgWorker {

// Serves until the engine closes the channel (0) or sends a frame that is
// not a request (2). A compiler fault ends the process: that is the point.
int serve(int inFd, int outFd);

} // namespace CgWorker
