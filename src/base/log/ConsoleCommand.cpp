// Parse and print rules of the console variables: C library conversions for
// the arguments, a default output stream for the values.
#include "base/log/ConsoleCommand.h"

#include "base/math/MathUtil.h"
#include "base/math/Vector3.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Decimal with leading digits only ("12abc" is 12, "abc" 0), held in int range.
int toInt(const std::string& text)
{
    // strtol skips leading spaces, takes a sign and clamps at the limits of long. Where long is
    // wider than int, the two tests below finish the clamping: "3000000000" becomes 2147483647,
    // which executeInt then checks against the command's own range.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// As atof, with values beyond float range becoming infinities rather than
// an undefined conversion.
float toFloat(const std::string& text)
{
    // "1e39" fits a double but not a float, so it becomes infinity here. A NaN fails both
    // comparisons and passes through unchanged, which leaves its refusal to executeFloat.
    const double value = std::strtod(text.c_str(), nullptr);
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

template <typename T>
std::string format(T value)
{
    // Default stream precision is six significant digits, so a float 1234567 prints as 1.23457e+06
    // while the variable keeps its full value.
    std::ostringstream out;
    out << value;
    return out.str();
}

template <typename T>
void appendOutOfRange(std::string& result, T minimum, T maximum)
{
    // The closing newline puts the "name = value" text the caller appends next on a line of its
    // own.
    result += "Out of range. ]" + format(minimum) + "," + format(maximum) + "[\n";
}

}  // namespace

// The other constructors and both factories come through here. The type must match what the
// pointer really points to, because the execute methods cast the void pointer back on the strength
// of type_ alone.
ConsoleCommand::ConsoleCommand(const std::string& name, const std::string& description, Type type, void* variable)
    : name_(name), description_(description), type_(type), variable_(variable)
{
}

ConsoleCommand::ConsoleCommand(const std::string& name, const std::string& description, bool* variable, bool toggle)
    : ConsoleCommand(name, description, TYPE_BOOL, variable)
{
    // Set in the body because a delegating constructor cannot initialise members itself.
    toggle_ = toggle;
}

ConsoleCommand::ConsoleCommand(const std::string& name, const std::string& description, float* variable,
                               float minimum, float maximum)
    : ConsoleCommand(name, description, TYPE_FLOAT, variable)
{
    floatMinimum_ = minimum;
    floatMaximum_ = maximum;
}

ConsoleCommand::ConsoleCommand(Vector3* colour)
    : ConsoleCommand("ambient", "Global ambient color (deprecated)", TYPE_COLOUR, colour)
{
}

ConsoleCommand::ConsoleCommand(const std::string& name, const std::string& description, Callback callback)
    : ConsoleCommand(name, description, TYPE_CALLBACK, nullptr)
{
    // variable_ stays null for this type; execute calls the callback and reads no variable.
    callback_ = std::move(callback);
}

// Returns a heap object the caller owns until it hands it on, for instance to Console::addCommand,
// which takes ownership.
ConsoleCommand* ConsoleCommand::createBit(const std::string& name, const std::string& description, int* variable,
                                          int mask, bool toggle)
{
    ConsoleCommand* command = new ConsoleCommand(name, description, TYPE_BIT, variable);
    command->mask_ = mask;
    command->toggle_ = toggle;
    return command;
}

ConsoleCommand* ConsoleCommand::createInt(const std::string& name, const std::string& description, int* variable,
                                          int minimum, int maximum)
{
    ConsoleCommand* command = new ConsoleCommand(name, description, TYPE_INT, variable);
    command->intMinimum_ = minimum;
    command->intMaximum_ = maximum;
    return command;
}

// Dispatches on the type fixed at construction; each branch appends to the same initially empty
// result. A callback command without a target therefore returns empty text.
std::string ConsoleCommand::execute(const std::vector<std::string>& arguments)
{
    std::string result;
    switch (type_) {
    case TYPE_BOOL:
        executeBool(arguments, result);
        break;
    case TYPE_BIT:
        executeBit(arguments, result);
        break;
    case TYPE_INT:
        executeInt(arguments, result);
        break;
    case TYPE_FLOAT:
        executeFloat(arguments, result);
        break;
    case TYPE_COLOUR:
        executeColour(arguments, result);
        break;
    case TYPE_CALLBACK:
        if (callback_)
            callback_(arguments, result);
        break;
    }
    return result;
}

// A given word decides alone, whatever toggle_ says: "TRUE" and "1" mean on, and any other word,
// such as "on" or "2", means off. Without one, the current state is inverted or kept.
bool ConsoleCommand::decideState(const std::vector<std::string>& arguments, bool current) const
{
    if (arguments.size() >= 2) {
        std::string word = arguments[1];
        // tolower is undefined for negative values other than EOF, so a plain char has to pass
        // through unsigned char first.
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return word == "true" || word == "1";
    }
    return toggle_ ? !current : current;
}

void ConsoleCommand::executeBool(const std::vector<std::string>& arguments, std::string& result)
{
    bool& variable = *static_cast<bool*>(variable_);
    // Runs even without an argument; decideState then returns the current value unless toggle_ is
    // set, so the assignment changes nothing.
    variable = decideState(arguments, variable);
    result += name_ + " = " + (variable ? "true" : "false");
}

void ConsoleCommand::executeBit(const std::vector<std::string>& arguments, std::string& result)
{
    int& variable = *static_cast<int*>(variable_);
    // With several mask bits, one set bit already counts as on, but the write below sets or clears
    // them all. For mask 4 and value 5, a toggle reads on, turns it off and leaves 1.
    const bool state = decideState(arguments, (variable & mask_) != 0);
    if (state)
        variable |= mask_;
    else
        variable &= ~mask_;
    result += name_ + " = " + (state ? "true" : "false");
}

void ConsoleCommand::executeInt(const std::vector<std::string>& arguments, std::string& result)
{
    int& variable = *static_cast<int*>(variable_);
    int value = variable;
    if (arguments.size() >= 2) {
        value = toInt(arguments[1]);
        // Both limits are accepted. With a range of 0 to 10, "10" is stored, while "12" leaves the
        // variable alone. Text without digits arrives as 0 and is stored if the range includes 0.
        if (intMinimum_ <= value && value <= intMaximum_)
            variable = value;
        else
            appendOutOfRange(result, intMinimum_, intMaximum_);
    }
    // After a refused argument this shows the refused number.
    result += name_ + " = " + format(value);
}

void ConsoleCommand::executeFloat(const std::vector<std::string>& arguments, std::string& result)
{
    float& variable = *static_cast<float*>(variable_);
    float value = variable;
    if (arguments.size() >= 2) {
        // An infinity from toFloat is refused like any other number beyond a finite limit.
        value = toFloat(arguments[1]);
        // Written so that a NaN fails the test.
        if (floatMinimum_ <= value && value <= floatMaximum_)
            variable = value;
        else
            appendOutOfRange(result, floatMinimum_, floatMaximum_);
    }
    result += name_ + " = " + format(value);
}

void ConsoleCommand::executeColour(const std::vector<std::string>& arguments, std::string& result)
{
    Vector3& colour = *static_cast<Vector3*>(variable_);
    // Four words are the name and three components. With fewer the colour is only printed, never
    // partly changed; further words are ignored, and no range applies.
    if (arguments.size() >= 4) {
        colour.x = toFloat(arguments[1]);
        colour.y = toFloat(arguments[2]);
        colour.z = toFloat(arguments[3]);
    }
    result += name_ + " = " + MathUtil::toString(colour);
}
