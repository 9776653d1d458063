// A console command that is either a typed variable bound to an engine
// variable (printed as "name = value" after every call) or a callback.
#pragma once

#include "base/log/IConsoleCommand.h"

#include <functional>
#include <string>
#include <vector>

struct Vector3;

class ConsoleCommand : public IConsoleCommand {
public:
    enum Type {
        TYPE_BOOL = 0,
        TYPE_BIT = 1,
        TYPE_INT = 2,
        TYPE_FLOAT = 3,
        TYPE_COLOUR = 4,
        TYPE_CALLBACK = 5,
    };

    // Gets the command's words and fills the text to print (or leaves it empty).
    using Callback = std::function<void(const std::vector<std::string>& arguments, std::string& result)>;

    // The bound variables are not owned and must outlive the command.
    // Without an argument a boolean is inverted only when toggle is set.
    ConsoleCommand(const std::string& name, const std::string& description, bool* variable, bool toggle);
    ConsoleCommand(const std::string& name, const std::string& description, float* variable,
                   float minimum, float maximum);
    // The global ambient colour, always named "ambient".
    explicit ConsoleCommand(Vector3* colour);
    ConsoleCommand(const std::string& name, const std::string& description, Callback callback);

    // The bits of mask (normally one) of an integer, treated as a boolean.
    static ConsoleCommand* createBit(const std::string& name, const std::string& description, int* variable,
                                     int mask, bool toggle);
    static ConsoleCommand* createInt(const std::string& name, const std::string& description, int* variable,
                                     int minimum, int maximum);

    const std::string& getName() const override { return name_; }
    const std::string& getDescription() const override { return description_; }
    std::string execute(const std::vector<std::string>& arguments) override;

    Type getType() const { return type_; }

private:
    ConsoleCommand(const std::string& name, const std::string& description, Type type, void* variable);

    void executeBool(const std::vector<std::string>& arguments, std::string& result);
    void executeBit(const std::vector<std::string>& arguments, std::string& result);
    void executeInt(const std::vector<std::string>& arguments, std::string& result);
    void executeFloat(const std::vector<std::string>& arguments, std::string& result);
    void executeColour(const std::vector<std::string>& arguments, std::string& result);
    // The new state a boolean-like command takes from its words.
    bool decideState(const std::vector<std::string>& arguments, bool current) const;

    std::string name_;
    std::string description_;
    Type type_;
    void* variable_;  // bool, int, float or Vector3 by type; not owned
    bool toggle_ = false;
    int intMinimum_ = 0;
    int intMaximum_ = 0;
    float floatMinimum_ = 0.0f;
    float floatMaximum_ = 0.0f;
    Callback callback_;
    int mask_ = 0;
};
