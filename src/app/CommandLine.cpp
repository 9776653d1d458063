// The command-line view.
#include "app/CommandLine.h"

// Copies the arguments into strings it owns and searches them by exact comparison. A null entry
// becomes an empty string, which keeps the positions equal to those in argv.
CommandLine::CommandLine(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i)
        arguments_.push_back(argv[i] ? argv[i] : "");
}

const char* CommandLine::getValue(const char* flag) const
{
    // Written as i + 1 because size() - 1 would wrap around on an empty list.
    for (size_t i = 0; i + 1 < arguments_.size(); ++i) {
        if (arguments_[i] == flag)
            return arguments_[i + 1].c_str();
    }
    return nullptr;
}

bool CommandLine::hasFlag() const
{
    for (const std::string& argument : arguments_) {
        if (argument == "-saveCompiledScripts")
            return true;
    }
    return false;
}

std::string CommandLine::join() const
{
    std::string text;
    for (size_t i = 0; i < arguments_.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += arguments_[i];
    }
    return text;
}
