// The command-line view: the argument vector exactly as main receives it.
// Every search runs over all arguments, argument 0 included.
#pragma once

#include <string>
#include <vector>

class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);

    // The argument after the first argument equal to flag (whole string,
    // case-sensitive) that has a successor; a match in last place is passed
    // over. Null when none.
    const char* getValue(const char* flag) const;
    // True when any argument is exactly "-saveCompiledScripts".
    bool hasFlag() const;
    // All arguments, separated by single blanks (no quoting).
    std::string join() const;

    size_t getCount() const { return arguments_.size(); }
    const std::vector<std::string>& getArguments() const { return arguments_; }

private:
    std::vector<std::string> arguments_;
};
