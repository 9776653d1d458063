// Expression evaluation for preprocessor conditions.
#include "render/PreprocessorExpression.h"

#include "base/log/Log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Carriage returns count as white space too: expanded conditions carry the
// CRLF line ends of the preprocessor's output, and a multi-line condition
// must not fail on them.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int32_t wrap(int64_t v)
{
    uint32_t u = static_cast<uint32_t>(static_cast<uint64_t>(v));
    return u <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(u)
                                                 : -static_cast<int32_t>(~u) - 1;
}

const char* const operators[] = {"||", "&&", "|", "^", "&", "!=", "==", ">=", ">", "<=", "<", "+", "-", "*", "/", "%"};

// Rightmost occurrence of op in [b, e) outside parentheses, or null.
const char* findRightmost(const char* b, const char* e, const char* op)
{
    size_t n = std::strlen(op);
    int depth = 0;
    for (const char* p = e; p > b;) {
        --p;
        if (*p == ')')
            ++depth;
        else if (*p == '(')
            --depth;
        if (depth < 0)
            return nullptr;
        if (depth == 0 && static_cast<size_t>(e - p) >= n && std::memcmp(p, op, n) == 0)
            return p;
    }
    return nullptr;
}

bool evaluateRange(const char* b, const char* e, int32_t& value);

bool compareTexts(const char* op, const char* lb, const char* le, const char* rb, const char* re, int32_t& value)
{
    while (le > lb && isTrimmed(le[-1]))
        --le;
    while (rb < re && isTrimmed(*rb))
        ++rb;
    size_t ln = le - lb, rn = re - rb;
    if (std::strcmp(op, "==") == 0 || std::strcmp(op, "!=") == 0) {
        bool equal = ln == rn && std::memcmp(lb, rb, ln) == 0;
        value = (equal == (op[0] == '=')) ? 1 : 0;
        return true;
    }
    int c = std::memcmp(lb, rb, ln < rn ? ln : rn);
    if (c == 0)
        c = ln < rn ? -1 : ln > rn ? 1 : 0;
    bool result = std::strcmp(op, ">=") == 0 ? c >= 0 : std::strcmp(op, ">") == 0 ? c > 0
                : std::strcmp(op, "<=") == 0 ? c <= 0 : c < 0;
    value = result ? 1 : 0;
    return true;
}

bool binary(const char* op, const char* lb, const char* le, const char* rb, const char* re, int32_t& value)
{
    int32_t l = 0, r = 0;
    bool lok = evaluateRange(lb, le, l);
    bool rok = evaluateRange(rb, re, r);
    bool comparison = op[0] == '<' || op[0] == '>' || std::strcmp(op, "==") == 0 || std::strcmp(op, "!=") == 0;
    if (comparison) {
        if (!lok || !rok)
            return compareTexts(op, lb, le, rb, re, value);
        int cmp = l < r ? -1 : l > r ? 1 : 0;
        bool result = std::strcmp(op, "!=") == 0 ? cmp != 0 : std::strcmp(op, "==") == 0 ? cmp == 0
                    : std::strcmp(op, ">=") == 0 ? cmp >= 0 : std::strcmp(op, ">") == 0 ? cmp > 0
                    : std::strcmp(op, "<=") == 0 ? cmp <= 0 : cmp < 0;
        value = result ? 1 : 0;
        return true;
    }
    if (!lok || !rok)
        return false;
    int64_t a = l, b = r;
    switch (op[0]) {
    case '|': value = op[1] == '|' ? ((a || b) ? 1 : 0) : wrap(a | b); return true;
    case '&': value = op[1] == '&' ? ((a && b) ? 1 : 0) : wrap(a & b); return true;
    case '^': value = wrap(a ^ b); return true;
    case '+': value = wrap(a + b); return true;
    case '-': value = wrap(a - b); return true;
    case '*': value = wrap(a * b); return true;
    case '/':
    case '%':
        if (b == 0) {
            Log::getInstance() << (op[0] == '/' ? "Warning: dividing by zero in string arithmetic evaluation"
                                                : "Warning: modulo with zero in string arithmetic evaluation")
                               << "\n";
            value = 0;
            return true;
        }
        value = wrap(op[0] == '/' ? a / b : a % b);
        return true;
    default:
        return false;
    }
}

bool evaluateRange(const char* b, const char* e, int32_t& value)
{
    while (b < e && isTrimmed(*b))
        ++b;
    while (e > b && isTrimmed(e[-1]))
        --e;
    if (b == e)
        return false;

    for (const char* op : operators) {
        const char* at = findRightmost(b, e, op);
        if (!at)
            continue;
        if (op[0] == '-' && op[1] == 0 && at == b)
            continue; // a leading "-" is the unary minus
        return binary(op, b, at, at + std::strlen(op), e, value);
    }

    size_t n = e - b;
    int32_t inner = 0;
    switch (*b) {
    case '~':
        if (!evaluateRange(b + 1, e, inner))
            return false;
        value = ~inner;
        return true;
    case '!':
        if (!evaluateRange(b + 1, e, inner))
            return false;
        value = inner == 0 ? 1 : 0;
        return true;
    case '-':
        if (!evaluateRange(b + 1, e, inner))
            return false;
        value = wrap(-static_cast<int64_t>(inner));
        return true;
    default:
        break;
    }
    if (n >= 7 && std::memcmp(b, "length(", 7) == 0) {
        if (e[-1] != ')' || n < 8)
            return false;
        value = static_cast<int32_t>(n - 8);
        return true;
    }
    if (*b == '(') {
        if (e[-1] != ')' || n < 2)
            return false;
        return evaluateRange(b + 1, e - 1, value);
    }
    // A whole integer; out-of-range numbers saturate as a 32-bit conversion does.
    std::string digits(b, e);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(digits.c_str(), &end, 0);
    if (end == digits.c_str() || *end != 0)
        return false;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    value = static_cast<int32_t>(v);
    return true;
}

} // namespace

bool PreprocessorExpression::evaluate(const char* text, size_t length, int32_t& value)
{
    if (!text)
        return false;
    return evaluateRange(text, text + length, value);
}
