// The bounds a compile result from another process must keep before the
// engine uses it: a worker's reply is untrusted input, held to the limits
// the device and the shader cache files are held to, so that no index, count
// or size it names reaches an allocation or a table unchecked.
#pragma once

#include "platform/cg/CgCompileJob.h"

#include <string>

namespace CgReplyBounds {

// Texture units any ARB program can name (the compiler assigns no more).
constexpr int MAX_TEXTURE_UNITS = 32;

// The local-parameter limit a request gives the compiler ("MaxLocalParams=N",
// the device's own limit), capped at the registers any program may list;
// that cap when the request names none.
int localLimit(const CgCompileRequest& request);

// True when every parameter of result keeps its bounds: a local parameter's
// registers lie inside [0, localLimit), a sampler's unit below
// MAX_TEXTURE_UNITS, register counts within the cap, names and semantics
// text that a cache file can hold, and the program text holds no zero byte.
// Otherwise false with the first broken bound in why.
bool check(const CgCompileResult& result, int localLimit, std::string* why);

} // namespace CgReplyBounds
