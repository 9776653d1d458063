// A shared library that the missing-library worker needs and that the
// loader cannot find: it is built, but nothing tells the loader where.
extern "C" int vanishedLibraryAnswer() { return 42; }
