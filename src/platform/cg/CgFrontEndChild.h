// glslang's front end in a forked child of this process, as the engine's
// compile workers run the whole compiler: a fault of the front end ends the
// child, not the process, and becomes a compile error naming the statement
// it faults on (the statement search of CgFaultLocator). For processes that
// compile in process and must live through any source: the fuzz targets and
// the tests that feed the layer what the front end dies on.
#pragma once

#include <string>
#include <vector>

class CgFrontEndChild {
public:
    // Off by default: the workers compile in process, a fault ending the
    // worker is the pool's to handle.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Processor time the statement search after a fault may take, all its
    // probes together; past it the fault is the whole program's.
    static const int kSearchMs = 10000;

    // CgFrontEnd::translate of `hlsl` (the pre-pass's text of `source`) in a
    // child. A fault there gives false with "(line) : error: the compiler
    // faults on this statement: ..." in `listing`, or "error: the compiler
    // faults on this program" when no statement is found.
    static bool translate(const std::string& source, const std::string& hlsl, const std::string& entry,
        bool vertexStage, bool lineInfo, std::vector<unsigned int>* spirv, std::string* listing);
};
