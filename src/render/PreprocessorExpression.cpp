// Expression evaluation for preprocessor conditions.
#include "render/PreprocessorExpression.h"

#include "base/log/Log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Deeper nesting of parentheses and unary operators fails the evaluation:
// each level is one more call and one more walk over its text, and a text
// of a hundred thousand "(" must neither run the stack out nor take
// minutes.
constexpr int MAX_NESTING = 100;

constexpr size_t OPERATOR_COUNT = sizeof(operators) / sizeof(operators[0]);

// The rightmost occurrence of every operator in [b, e) outside parentheses,
// found in one walk from the end (the same rule as findRightmost).
void findAllRightmost(const char* b, const char* e, const char* (&found)[OPERATOR_COUNT])
{
    static const size_t lengths[OPERATOR_COUNT] = {2, 2, 1, 1, 1, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1};
    size_t missing = OPERATOR_COUNT;
    for (const char*& f : found)
        f = nullptr;
    int depth = 0;
    for (const char* p = e; p > b && missing > 0;) {
        --p;
        if (*p == ')')
            ++depth;
        else if (*p == '(')
            --depth;
        if (depth < 0)
            return;
        if (depth != 0 || !std::strchr("|&^!=><+-*/%", *p) || *p == 0)
            continue;
        for (size_t i = 0; i < OPERATOR_COUNT; ++i) {
            if (!found[i] && operators[i][0] == *p && static_cast<size_t>(e - p) >= lengths[i] &&
                (lengths[i] == 1 || p[1] == operators[i][1])) {
                found[i] = p;
                --missing;
            }
        }
    }
}

bool evaluateRange(const char* b, const char* e, int32_t& value, int depth);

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

// One operator applied to its two evaluated parts; the texts of the parts
// serve the comparisons whose parts are not numbers.
bool combine(const char* op, const char* lb, const char* le, bool lok, int32_t l, const char* rb, const char* re,
             bool rok, int32_t r, int32_t& value)
{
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

// The text splits at the rightmost occurrence of the first operator found;
// its left part then splits at the next occurrence of the same operator,
// and so on. The occurrences are found in one walk from the right and the
// parts folded from the left, so a chain of n terms costs one pass instead
// of n. (The operators tried before this one occur in no left part, and an
// occurrence's depth is the same counted from the text's end or from any
// occurrence to its right, so the splits are the ones the recursive rule
// makes.)
bool evaluateChain(const char* op, const char* b, const char* e, const char* rightmost, int32_t& value, int depth)
{
    const size_t n = std::strlen(op);
    const bool minus = op[0] == '-' && op[1] == 0;
    std::vector<const char*> at{rightmost};
    for (;;) {
        const char* next = findRightmost(b, at.back(), op);
        if (!next || (minus && next == b))
            break;
        at.push_back(next);
    }
    int32_t l = 0;
    bool lok = evaluateRange(b, at.back(), l, depth + 1);
    for (size_t i = at.size(); i-- > 0;) {
        const char* rb = at[i] + n;
        const char* re = i == 0 ? e : at[i - 1];
        while (re > rb && isTrimmed(re[-1]))
            --re;
        int32_t r = 0;
        bool rok = evaluateRange(rb, re, r, depth + 1);
        int32_t combined = 0;
        lok = combine(op, b, at[i], lok, l, rb, re, rok, r, combined);
        l = combined;
    }
    value = l;
    return lok;
}

bool evaluateRange(const char* b, const char* e, int32_t& value, int depth)
{
    while (b < e && isTrimmed(*b))
        ++b;
    while (e > b && isTrimmed(e[-1]))
        --e;
    if (b == e || depth > MAX_NESTING)
        return false;

    const char* found[OPERATOR_COUNT];
    findAllRightmost(b, e, found);
    for (size_t i = 0; i < OPERATOR_COUNT; ++i) {
        const char* op = operators[i];
        const char* at = found[i];
        if (!at)
            continue;
        if (op[0] == '-' && op[1] == 0 && at == b)
            continue; // a leading "-" is the unary minus
        return evaluateChain(op, b, e, at, value, depth);
    }

    size_t n = e - b;
    int32_t inner = 0;
    switch (*b) {
    case '~':
        if (!evaluateRange(b + 1, e, inner, depth + 1))
            return false;
        value = ~inner;
        return true;
    case '!':
        if (!evaluateRange(b + 1, e, inner, depth + 1))
            return false;
        value = inner == 0 ? 1 : 0;
        return true;
    case '-':
        if (!evaluateRange(b + 1, e, inner, depth + 1))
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
        return evaluateRange(b + 1, e - 1, value, depth + 1);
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
    return evaluateRange(text, text + length, value, 0);
}
