// A stand-in for cgc whose shared library is not to be found: the dynamic
// loader ends it with code 127 before main, as it ends a cgc installed
// without its libraries.
extern "C" int vanishedLibraryAnswer();

int main() { return vanishedLibraryAnswer() == 42 ? 0 : 1; }
