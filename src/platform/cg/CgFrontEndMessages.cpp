// glslang's info log turned into the layer's listing lines.
#include "platform/cg/CgFrontEndMessages.h"

#include "platform/cg/CgTextUtil.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Turns the front end's log into listing lines. The rewriting takes the log line by line, drops
// summaries, splits an error into source line, token and message, and has the message put into the
// layer's words, with type names respelled and internal names replaced on the way. What it
// remembers about earlier errors lasts for one call and decides which later errors are left out.
// The check for unclosed conditionals stands apart: it scans the source text itself and needs no
// log.
std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// A text shorter than the prefix compares unequal, so no length check is needed first.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Every quoted type of a message (' temp float') in Cg's spelling.
std::string renameQuotedTypes(const std::string& message)
{
    std::string out;
    for (size_t at = 0; at < message.size();) {
        // Quotes are taken in pairs from left to right. Text outside a pair is copied as it
        // stands, and a quote without a partner ends the search with the rest of the message
        // unchanged.
        const size_t open = message.find('\'', at);
        if (open == std::string::npos) {
            out.append(message, at, std::string::npos);
            break;
        }
        const size_t close = message.find('\'', open + 1);
        if (close == std::string::npos) {
            out.append(message, at, std::string::npos);
            break;
        }
        out.append(message, at, open - at);
        out += "'" + CgFrontEndMessages::cgTypeName(message.substr(open + 1, close - open - 1)) + "'";
        at = close + 1;
    }
    return out;
}

// The front end's block of uniforms is no name of the program.
std::string withoutInternalNames(std::string text)
{
    // The quoted form goes first: replacing the bare name first would leave the quotes standing
    // around the new words. Neither replacement contains the name searched for, so both loops end.
    for (size_t at = text.find("\"$Global\""); at != std::string::npos; at = text.find("\"$Global\""))
        text.replace(at, 9, "a uniform");
    for (size_t at = text.find("$Global"); at != std::string::npos; at = text.find("$Global"))
        text.replace(at, 7, "the uniforms");
    return text;
}

// One error of the front end, "'token' : message", in the layer's words.
// Empty when it only follows from an earlier error.
std::string ownWords(const std::string& token, const std::string& message, bool earlierOnLine)
{
    if (message == "Expected") {
        if (earlierOnLine && (token == "declaration" || token == "assignment expression" || token == "expression"))
            return std::string();
        if (token.empty())
            return "syntax error";
        // A token that starts like an identifier is the name of a grammar element and reads as
        // plain words ("syntax error: expression expected"). Punctuation is quoted ("syntax error:
        // ';' expected").
        const bool word = CgTextUtil::isIdentStart(token[0]);
        return word ? "syntax error: " + token + " expected" : "syntax error: '" + token + "' expected";
    }
    if (message == "could not create assignment" || message.empty())
        return earlierOnLine ? std::string() : "cannot assign here";
    if (startsWith(message, "l-value required")) {
        if (message.find("can't modify a uniform") != std::string::npos)
            return "a uniform cannot be assigned to (only a parameter of the entry is a copy the program may change)";
        return "the left side of the assignment cannot be assigned to";
    }
    static const std::string include = "Could not process include directive for header name: ";
    if (startsWith(message, include))
        return "cannot open the included file '" + message.substr(include.size()) + "'";
    if (message == "unknown variable")
        return "undefined variable '" + token + "'";
    if (startsWith(message, "no matching overloaded function found"))
        return "no overload of '" + token + "' takes these arguments";
    // The tests before and after this line look at the original message, so respelling types
    // cannot change which case is chosen. Messages not matched above keep the front end's wording,
    // with only types and internal names replaced.
    const std::string renamed = withoutInternalNames(renameQuotedTypes(message));
    if (startsWith(message, "cannot convert"))
        return renamed;
    return token.empty() ? renamed : "'" + token + "': " + renamed;
}

} // namespace

std::string CgFrontEndMessages::cgTypeName(const std::string& frontEndType)
{
    static const std::set<std::string> qualifiers = {"temp", "const", "uniform", "in", "out", "inout", "global",
        "smooth", "flat", "noperspective", "volatile", "coherent", "readonly", "writeonly", "highp", "mediump",
        "lowp", "in/out"};
    std::vector<std::string> words;
    std::string type = trim(frontEndType);
    // A structure prints its members: "structure{ temp float a}".
    if (startsWith(type, "structure{") || type.find(" structure{") != std::string::npos)
        return "struct";
    // Splits at single spaces. A run of spaces gives empty words, which are skipped along with the
    // qualifiers, so the shape tests below can count on exact positions: " temp 2X3 matrix of
    // float" leaves "2X3", "matrix", "of", "float".
    for (size_t at = 0; at < type.size();) {
        const size_t end = type.find(' ', at);
        const std::string word = type.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!word.empty() && !qualifiers.count(word))
            words.push_back(word);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (words.size() == 4 && words[1] == "matrix" && words[2] == "of") {
        // "RXC matrix of T" for the HLSL type TRxC, which Cg spells alike.
        const size_t x = words[0].find('X');
        if (x != std::string::npos)
            return words[3] + words[0].substr(0, x) + "x" + words[0].substr(x + 1);
    }
    // The digits before "-component" go behind the element type: "4-component vector of float"
    // becomes "float4".
    if (words.size() == 4 && words[1] == "vector" && words[2] == "of") {
        const size_t dash = words[0].find("-component");
        if (dash != std::string::npos)
            return words[3] + words[0].substr(0, dash);
    }
    std::string joined;
    for (const std::string& word : words)
        joined += (joined.empty() ? "" : " ") + word;
    // A type made up of qualifiers alone would come out empty, so the trimmed input is given back
    // instead.
    return joined.empty() ? trim(frontEndType) : joined;
}

std::string CgFrontEndMessages::unclosedConditionals(const std::string& source)
{
    struct Opened {
        std::string directive;
        int line;
    };
    std::vector<Opened> open;
    // Kept outside the loop over lines, because a directive inside a block comment that began on
    // an earlier line must not count.
    bool inComment = false;
    int line = 0;
    for (size_t begin = 0; begin <= source.size();) {
        size_t end = source.find('\n', begin);
        if (end == std::string::npos)
            end = source.size();
        ++line;
        // The line without its comments; a block comment may run on.
        std::string code;
        for (size_t i = begin; i < end; ++i) {
            if (inComment) {
                if (source.compare(i, 2, "*/") == 0) {
                    inComment = false;
                    ++i;
                }
                continue;
            }
            if (source.compare(i, 2, "/*") == 0) {
                inComment = true;
                ++i;
                continue;
            }
            if (source.compare(i, 2, "//") == 0)
                break;
            code += source[i];
        }
        const std::string directive = trim(code);
        if (!directive.empty() && directive[0] == '#') {
            // Blanks may stand between '#' and the word, and a parenthesis may follow it directly:
            // "#  if(X)" gives "if". Branches such as "#else" leave the depth unchanged and are
            // ignored.
            std::string word = trim(directive.substr(1));
            word = word.substr(0, word.find_first_of(" \t("));
            if (word == "if" || word == "ifdef" || word == "ifndef")
                open.push_back({"#" + word, line});
            else if (word == "endif" && !open.empty())
                open.pop_back();
        }
        begin = end + 1;
    }
    std::string out;
    // What is left on the stack is in source order, so the outermost open conditional is reported
    // first.
    for (const Opened& opened : open)
        out += "(" + std::to_string(opened.line) + ") : error: '" + opened.directive + "' at line "
            + std::to_string(opened.line) + " is never closed\n";
    return out;
}

std::string CgFrontEndMessages::rewrite(const std::string& log)
{
    std::string out;
    std::set<long> linesWithErrors;
    bool anyError = false;
    for (size_t begin = 0; begin < log.size();) {
        size_t end = log.find('\n', begin);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = trim(log.substr(begin, end - begin));
        // Advanced before any of the skips below, so that each of them moves on to the next line.
        begin = end;
        if (line.empty())
            continue;
        // The parser's summaries: its position is the error's, given above.
        if (line.find("HLSL parsing failed") != std::string::npos
            || line.find("compilation errors.  No code generated") != std::string::npos
            || line.find("No code generated") != std::string::npos)
            continue;
        const bool error = startsWith(line, "ERROR: ");
        const bool warning = startsWith(line, "WARNING: ");
        if (!error && !warning) {
            // The layer's own lines, and anything else the front end says.
            out += withoutInternalNames(line) + "\n";
            anyError = anyError || line.find("error") != std::string::npos;
            continue;
        }
        std::string rest = line.substr(error ? 7 : 9);
        // "<source name>:<line>: 'token' : message"
        long number = 0;
        const size_t colon = rest.find(':');
        if (colon != std::string::npos && rest.find_first_not_of("0123456789", colon + 1) != colon + 1) {
            char* stop = nullptr;
            number = std::strtol(rest.c_str() + colon + 1, &stop, 10);
            // The digits count as a line number only when a colon follows them. Otherwise the
            // number goes back to 0, which stands for no line, and the text stays whole.
            if (*stop == ':')
                rest = trim(std::string(stop + 1));
            else
                number = 0;
        }
        std::string token;
        std::string message = rest;
        if (!rest.empty() && rest[0] == '\'') {
            const size_t close = rest.find("' :");
            if (close != std::string::npos) {
                token = rest.substr(1, close - 1);
                message = trim(rest.substr(close + 3));
            }
        }
        // A type as the token: the front end's spelling of it.
        if (!token.empty() && (token[0] == ' ' || token.find(" of ") != std::string::npos))
            token = cgTypeName(token);
        // After the first error of a line (or of the program, for one with
        // no line) the parser reports what only follows from it.
        const bool earlier = number > 0 ? linesWithErrors.count(number) != 0 : anyError;
        // Only errors are dropped this way. Warnings neither get skipped nor mark their line, so a
        // warning cannot hide an error that follows it.
        if (error && earlier)
            continue;
        const std::string words = error ? ownWords(token, message, earlier) : withoutInternalNames(rest);
        if (words.empty())
            continue;
        if (error) {
            linesWithErrors.insert(number);
            anyError = true;
        }
        out += (number > 0 ? "(" + std::to_string(number) + ") : " : std::string()) + (error ? "error: " : "warning: ")
            + words + "\n";
    }
    return out;
}
