// Anything that can be typed into the in-game console, apart from the
// console's own built-in commands.
#pragma once

#include <string>
#include <vector>

class IConsoleCommand {
public:
    virtual ~IConsoleCommand() = default;
    virtual const std::string& getName() const = 0;
    virtual const std::string& getDescription() const = 0;
    // arguments[0] is the command name as typed, the rest its arguments.
    // Gives the text the console prints.
    virtual std::string execute(const std::vector<std::string>& arguments) = 0;
};
