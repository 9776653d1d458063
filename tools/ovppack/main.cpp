// ovppack FOLDER OUTPUT.ovp: packs every file below FOLDER into a scrambled
// archive; entry names are paths relative to FOLDER with "/" separators.
#include "OvpWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ovppack FOLDER OUTPUT.ovp\n");
        return 2;
    }
    OvpWriter writer;
    std::string error;
    if (!writer.addFolder(argv[1], error) || !writer.write(argv[2], error)) {
        std::fprintf(stderr, "ovppack: %s\n", error.c_str());
        return 1;
    }
    std::printf("ovppack: %zu entries written to %s\n", writer.getEntryCount(), argv[2]);
    return 0;
}
