// Keeps benchmarked work from being optimised away without the sanitizer
// build's fault of Google Benchmark 1.7's DoNotOptimize: for a small lvalue
// it tells GCC the value may be rewritten in memory or in a register
// ("+m,r"), and with the sanitizers on GCC then loses the value (a pointer
// read back from it is not the one stored: "invalid vptr" at the next call).
#pragma once

namespace BenchSink {

// The value is read, as if it were printed: the work that made it stays.
template <class T>
inline __attribute__((always_inline)) void keep(const T& value)
{
    asm volatile("" : : "m"(value) : "memory");
}

// The same pointer, read back through a volatile copy: the optimiser cannot
// know what it points at, so calls through it stay virtual calls.
template <class T>
inline T* opaque(T* pointer)
{
    T* volatile copy = pointer;
    return copy;
}

} // namespace BenchSink
