// orv_apidoc: writes a reference page, or checks the checked-in one.
//
//   orv_apidoc script NOTES PAGE           write the script-API page
//   orv_apidoc script --check NOTES PAGE   exit 1 when PAGE differs from what
//                                          would be written, or a name has
//                                          no description, or a description
//                                          names nothing
#include "ApiDocNotes.h"
#include "ScriptApiDoc.h"

#include "script/ScriptApi.h"
#include "script/bindings/ScriptBindings.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: orv_apidoc script [--check] NOTES PAGE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool check = false;
    if (args.size() >= 2 && args[1] == "--check") {
        check = true;
        args.erase(args.begin() + 1);
    }
    if (args.size() != 3 || args[0] != "script")
        return usage();

    ApiDocNotes notes;
    std::string error;
    if (!notes.load(args[1], error)) {
        std::fprintf(stderr, "orv_apidoc: %s\n", error.c_str());
        return 1;
    }
    // The classes' rows from every area, as the engine's start builds them.
    ScriptBindings::registerTables();
    std::vector<std::string> missing;
    const std::string page = ScriptApiDoc::write(notes, missing);

    int status = 0;
    for (const std::string& name : missing) {
        std::fprintf(stderr, "orv_apidoc: %s has no description in %s\n", name.c_str(), args[1].c_str());
        status = 1;
    }
    for (const std::string& name : notes.unused()) {
        std::fprintf(stderr, "orv_apidoc: %s describes %s, which the engine does not have\n", args[1].c_str(),
                     name.c_str());
        status = 1;
    }
    if (check) {
        std::ifstream in(args[2], std::ios::binary);
        const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (current != page) {
            std::fprintf(stderr, "orv_apidoc: %s is not what the tables and notes give now; run "
                                 "orv_apidoc script %s %s\n",
                         args[2].c_str(), args[1].c_str(), args[2].c_str());
            status = 1;
        }
        return status;
    }
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    out << page;
    if (!out) {
        std::fprintf(stderr, "orv_apidoc: can't write %s\n", args[2].c_str());
        return 1;
    }
    return status;
}
