// orv_apidoc: writes a reference page, or checks the checked-in one.
//
//   orv_apidoc script [--check] NOTES PAGE           the script-API page
//   orv_apidoc scene [--check] NOTES PAGE [SCENE...] the scene-file page, from
//                                                    the attributes the loader
//                                                    reads in the SCENE files
//                                                    (folders: every .oxs below;
//                                                    none: every-element.oxs
//                                                    beside NOTES)
//
// With --check nothing is written: it exits 1 when PAGE differs from what
// would be written, a name has no description, or a description names
// nothing the engine has. ORV_APIDOC_LOG=1 shows the log lines the
// loader writes while it reads the scene files (why an element's reader
// stopped early, for one).
#include "ApiDocNotes.h"
#include "SceneFileDoc.h"
#include "ScriptApiDoc.h"

#include "base/log/ILogSink.h"
#include "base/log/Log.h"
#include "script/ScriptApi.h"
#include "script/bindings/ScriptBindings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class StderrSink : public ILogSink {
public:
    void write(const char* text) override { std::fputs(text, stderr); }
};

int usage()
{
    std::fprintf(stderr, "usage: orv_apidoc script [--check] NOTES PAGE\n"
                         "       orv_apidoc scene [--check] NOTES PAGE [SCENE...]\n");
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
    const bool script = !args.empty() && args[0] == "script" && args.size() == 3;
    const bool scene = !args.empty() && args[0] == "scene" && args.size() >= 3;
    if (!script && !scene)
        return usage();

    ApiDocNotes notes;
    std::string error;
    if (!notes.load(args[1], error)) {
        std::fprintf(stderr, "orv_apidoc: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> missing, unread;
    std::string page;
    if (script) {
        // The classes' rows from every area, as the engine's start builds them.
        ScriptBindings::registerTables();
        page = ScriptApiDoc::write(notes, missing);
    } else {
        static StderrSink sink;
        if (const char* show = std::getenv("ORV_APIDOC_LOG"); show && std::strcmp(show, "1") == 0)
            Log::getInstance().addSink(&sink);
        SceneFileDoc doc;
        std::vector<std::string> scenes(args.begin() + 3, args.end());
        if (scenes.empty()) {
            const size_t slash = args[1].rfind('/');
            scenes.push_back((slash == std::string::npos ? std::string() : args[1].substr(0, slash + 1)) +
                             "every-element.oxs");
        }
        if (!doc.collect(scenes, error)) {
            std::fprintf(stderr, "orv_apidoc: %s\n", error.c_str());
            return 1;
        }
        page = doc.write(notes, missing, unread);
    }

    int status = 0;
    for (const std::string& name : missing) {
        std::fprintf(stderr, "orv_apidoc: %s has no description in %s\n", name.c_str(), args[1].c_str());
        status = 1;
    }
    for (const std::string& name : unread) {
        std::fprintf(stderr, "orv_apidoc: no scene file given has a %s element its reader accepts, so its "
                             "attributes are unknown\n", name.c_str());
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
            std::string command = "orv_apidoc";
            for (size_t i = 0; i < args.size(); ++i)
                command += " " + args[i];
            std::fprintf(stderr, "orv_apidoc: %s is not what the engine's tables and the notes give now; run %s\n",
                         args[2].c_str(), command.c_str());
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
