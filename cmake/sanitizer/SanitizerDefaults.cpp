// Run-time defaults of every program of the sanitizer build (ASan, UBSan
// and the leak check), so a test, a benchmark, the game and a tool started
// by any script or test see the same ones; ASAN_OPTIONS still overrides.
//
// intercept_tls_get_addr=0: the leak check's scan of dynamic thread-local
// blocks guesses each block's bounds from a header layout of old C
// libraries. With this C library a block that lands 16 bytes into a page is
// read as {size, start} from the bytes before it, so the scan is given a
// made-up range near address zero and the leak check's tracer dies with
// "Tracer caught signal 11" after every test passed (about 1 run in 100 of
// the GL value tests, whose driver and its compiler keep such blocks).
// Without the interception the dynamic blocks of modules loaded by dlopen
// are not scanned as roots; the engine and its tests link statically, so
// their thread-locals are in the static block, which is still scanned.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
