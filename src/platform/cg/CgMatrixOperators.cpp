// Element-by-element operators on matrices, one row at a time.
#include "platform/cg/CgMatrixOperators.h"

#include "platform/cg/CgExpressionShapes.h"

#include <cstring>

namespace {

// C's precedences, the tightest highest.
const int kUnary = 14;
// Has to equal the literal 13 that binaryOperatorAt returns for *, / and %, because rewriteOne
// finds the operators of a level by comparing the two; as / and % share it, that level also checks
// for the star itself.
const int kMultiplicative = 13;
// "*=", found on its own.
const int kAssignment = 2;
// This value and the three below fit between literals in binaryOperatorAt: shifts are 11, and the
// bitwise &, ^ and | are 8, 7 and 6, so a change here must keep that order.
const int kRelational = 10;
const int kEquality = 9;
const int kLogicalAnd = 5;
const int kLogicalOr = 4;

// Each rewrite reads the program again; a program with more of them than
// this leaves the rest to the front end, which refuses them.
const int kMostRewrites = 256;

// The length test comes first, so a longer name such as "matrixA" is not taken for the template
// word.
bool isTemplateWord(const std::string& text, size_t begin, size_t end)
{
    return end - begin == 6 && (text.compare(begin, 6, "matrix") == 0 || text.compare(begin, 6, "vector") == 0);
}

// After "matrix" or "vector" at [.., end): the end of its "<...>", or `end`.
size_t skipTemplate(const std::string& text, size_t end)
{
    size_t at = CgTextUtil::skipSpaces(text, end);
    if (at >= text.size() || text[at] != '<')
        return end;
    // The first '>' closes the arguments, which holds for plain ones such as "<float, 4, 4>".
    // Without a '<' or a '>' the word's own end comes back, and the caller treats it as an
    // ordinary name.
    const size_t close = text.find('>', at);
    return close == std::string::npos ? end : close + 1;
}

// An operand is copied once per row, so a newline inside it would be multiplied; rewriteOne puts
// the right number back after the replacement.
std::string flattened(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    return out;
}

} // namespace

// On a 0 result `length` may be untouched or already set to 1, so callers initialise it and go by
// the return value.
int CgMatrixOperators::binaryOperatorAt(const std::string& s, size_t at, size_t* length)
{
    // Asked at every character of the program: most are no operator.
    static const struct Table {
        // Filled once, on the first call. The index is cast to unsigned char because a plain char
        // above 127 could be negative.
        bool starts[256] = {};
        Table()
        {
            for (const char* c = "<>=!&|*/%+-^"; *c; ++c)
                starts[static_cast<unsigned char>(*c)] = true;
        }
    } table;
    if (at >= s.size() || !table.starts[static_cast<unsigned char>(s[at])])
        return 0;
    // Two-character operators are tried before single ones; otherwise "<=" would be read as "<"
    // and "&&" as a bitwise "&".
    static const struct {
        const char* text;
        int precedence;
    } two[] = {{"<=", kRelational}, {">=", kRelational}, {"==", kEquality}, {"!=", kEquality},
        {"&&", kLogicalAnd}, {"||", kLogicalOr}, {"<<", 11}, {">>", 11}};
    // At the end of the text the zero character matches no second character, so only the single
    // operators remain possible.
    const char next = at + 1 < s.size() ? s[at + 1] : '\0';
    for (const auto& op : two) {
        if (s[at] == op.text[0] && next == op.text[1]) {
            // "<<=" and ">>=" assign.
            if ((op.text[0] == '<' || op.text[0] == '>') && op.text[1] == op.text[0] && at + 2 < s.size()
                && s[at + 2] == '=')
                return 0;
            *length = 2;
            return op.precedence;
        }
    }
    const char c = s[at];
    // A compound assignment is no binary operator here.
    if (std::strchr("+-*/%&|^", c) && at + 1 < s.size() && s[at + 1] == '=')
        return 0;
    *length = 1;
    switch (c) {
    case '*':
    case '/':
    case '%':
        return 13;
    case '+':
    case '-':
        return 12;
    case '<':
    case '>':
        return kRelational;
    case '&':
        return 8;
    case '^':
        return 7;
    case '|':
        return 6;
    // A lone '=' or '!' gets here: both are in the table only because they start "==" and "!=".
    default:
        return 0;
    }
}

int CgMatrixOperators::binaryOperatorBefore(const std::string& s, size_t end, size_t* begin)
{
    size_t length = 0;
    // The longer operator is tried first, so the end of "&&" gives 5 and not the 8 of "&". The
    // length check rejects a single operator one place earlier: in "*-" the star is found at end -
    // 2 with length 1, and the minus is then looked up by itself.
    if (end >= 2) {
        const int precedence = binaryOperatorAt(s, end - 2, &length);
        if (precedence != 0 && length == 2) {
            *begin = end - 2;
            return precedence;
        }
    }
    if (end >= 1) {
        const int precedence = binaryOperatorAt(s, end - 1, &length);
        if (precedence != 0 && length == 1) {
            *begin = end - 1;
            return precedence;
        }
    }
    return 0;
}

// Walks backwards with two cursors: `i` is how far the scan has read, `begin` the start of what is
// accepted so far. Passing a binary operator moves only `i`, so `begin` follows once an operand is
// found before it. For the '<' of "c = a * b < d", b is taken, the star (13 > 10) is passed, a is
// taken, and the '=' ends the operand at a.
size_t CgMatrixOperators::leftOperandBegin(const std::string& s, size_t at, int precedence)
{
    size_t i = at;
    size_t begin = at;
    for (;;) {
        while (i > 0 && isSpaceChar(s[i - 1]))
            --i;
        if (i == 0)
            return begin;
        const char c = s[i - 1];
        if (c == ')' || c == ']') {
            const char open = c == ')' ? '(' : '[';
            int depth = 0;
            size_t j = i;
            // Counts only brackets of the kind that closed, back to the matching opener. The scan
            // then goes on from there, so the name before a call or a subscript, as in "f(x)" or
            // "m[0]", joins the operand.
            while (j > 0) {
                --j;
                if (s[j] == c)
                    ++depth;
                else if (s[j] == open && --depth == 0)
                    break;
            }
            if (depth != 0)
                return begin;
            i = begin = j;
            continue;
        }
        if (isIdentChar(c) || c == '.') {
            size_t j = i;
            while (j > 0 && (isIdentChar(s[j - 1]) || s[j - 1] == '.'))
                --j;
            const std::string word = s.substr(j, i - j);
            // These keywords look like identifiers but stand before an expression, so the operand
            // starts after them.
            if (word == "return" || word == "case")
                return begin;
            i = begin = j;
            continue;
        }
        if (c == '>') {
            // The end of a template's arguments.
            const size_t open = s.rfind('<', i - 1);
            // A '>' can also be a comparison. It counts as a template's end only if no statement
            // or block boundary lies between it and the nearest '<' before it, and the word before
            // that '<' is "matrix" or "vector".
            if (open != std::string::npos && s.find_first_of(";{}", open) > i) {
                size_t word = open;
                while (word > 0 && isSpaceChar(s[word - 1]))
                    --word;
                size_t wordBegin = word;
                while (wordBegin > 0 && isIdentChar(s[wordBegin - 1]))
                    --wordBegin;
                if (isTemplateWord(s, wordBegin, word)) {
                    i = begin = wordBegin;
                    continue;
                }
            }
        }
        size_t opBegin = 0;
        const int op = binaryOperatorBefore(s, i, &opBegin);
        if (op == 0) {
            // A prefix operator binds tighter than any binary one.
            if ((c == '!' || c == '~') && begin < at) {
                i = begin = i - 1;
                continue;
            }
            return begin;
        }
        // A sign is a prefix where no operand stands before it.
        size_t before = opBegin;
        while (before > 0 && isSpaceChar(s[before - 1]))
            --before;
        // In "a * -b < c" the character before the minus is a star, so the minus belongs to b and
        // the scan goes on to the star. Read as a binary minus (12), it would end the operand of a
        // multiplication too early.
        const bool prefix = (c == '-' || c == '+') && opBegin + 1 == i
            && (before == 0 || std::strchr("([{,;=?:<>!&|^+-*/%", s[before - 1]));
        if (prefix && begin < at) {
            i = begin = opBegin;
            continue;
        }
        // Equal precedence stops the scan as well: left of the second star in "a * b * c" the
        // operand is b alone.
        if (op <= precedence)
            return begin;
        i = opBegin;
    }
}

// Reads forwards in rounds: prefix operators, one primary (parentheses, a name or a number), its
// suffixes, then a binary operator, which is passed only if it binds tighter than `precedence`.
// After the '<' of "a < b + c && d" it passes the plus (12 > 10) and stops at && (5), so the
// operand is "b + c". Spaces after the operand are left out.
size_t CgMatrixOperators::rightOperandEnd(const std::string& s, size_t at, int precedence)
{
    size_t i = at;
    for (;;) {
        i = skipSpaces(s, i);
        // A '!' followed by '=' is the operator "!=", not a prefix.
        while (i < s.size() && std::strchr("-+!~", s[i]) && !(s[i] == '!' && i + 1 < s.size() && s[i + 1] == '='))
            i = skipSpaces(s, i + 1);
        if (i >= s.size())
            return i;
        if (s[i] == '(') {
            const size_t close = matchingClose(s, i);
            if (close == std::string::npos)
                return i;
            i = close + 1;
        } else if (isIdentStart(s[i])) {
            const size_t end = wordEnd(s, i);
            i = isTemplateWord(s, i, end) ? skipTemplate(s, end) : end;
        } else if (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.') {
            // A sign belongs to the number only straight after an 'e' or 'E': "1e-3" is read
            // whole, while "1-3" stops after the 1.
            while (i < s.size() && (isIdentChar(s[i]) || s[i] == '.'
                       || ((s[i] == '-' || s[i] == '+') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
        } else {
            return i;
        }
        // Subscripts, members and calls.
        for (;;) {
            const size_t next = skipSpaces(s, i);
            if (next < s.size() && (s[next] == '[' || s[next] == '(')) {
                const size_t close = matchingClose(s, next);
                if (close == std::string::npos)
                    return i;
                i = close + 1;
            } else if (next < s.size() && s[next] == '.') {
                i = wordEnd(s, skipSpaces(s, next + 1));
            } else {
                break;
            }
        }
        const size_t next = skipSpaces(s, i);
        size_t length = 0;
        const int op = binaryOperatorAt(s, next, &length);
        // The 0 for no operator is caught here too, so a ')', ',', ';' or '=' ends the operand.
        if (op <= precedence)
            return i;
        i = next + length;
    }
}

// Makes at most one replacement per call, because the positions given to `shapes` refer to the
// text before the change. Levels run from tightest to loosest and each scans left to right, so in
// "a * b < c" the product is written out first and the comparison, in a later round, copies the
// result as its operand.
bool CgMatrixOperators::rewriteOne(std::string* text, const CgExpressionShapes& shapes)
{
    const std::string& s = *text;
    for (const int level : {kUnary, kMultiplicative, kRelational, kEquality, kLogicalAnd, kLogicalOr, kAssignment}) {
        for (size_t at = 0; at < s.size(); ++at) {
            if (isIdentChar(s[at])) {
                const size_t end = wordEnd(s, at);
                // Words are skipped whole, and a template word with its arguments, so the '<' of
                // "matrix<...>" is not tried as a comparison. The -1 makes up for the loop's own
                // ++at.
                at = (isTemplateWord(s, at, end) ? skipTemplate(s, end) : end) - 1;
                continue;
            }
            const char c = s[at];
            if (c != '!' && c != '<' && c != '>' && c != '=' && c != '&' && c != '|' && c != '*')
                continue;
            size_t length = 0;
            size_t begin = at;
            size_t end = 0;
            std::string op;
            CgExpressionShapes::Kind left, right;
            if (level == kUnary) {
                if (s[at] != '!' || (at + 1 < s.size() && s[at + 1] == '='))
                    continue;
                length = 1;
                // One below kUnary is 13, the highest precedence of a binary operator, so the
                // operand ends at the first of them: in "!a && b" it is a.
                end = rightOperandEnd(s, at + 1, kUnary - 1);
                if (!shapes.mayBeMatrix(at + 1, end))
                    continue;
                right = shapes.kindOf(at + 1, end);
                if (!right.isFull())
                    continue;
            } else if (level == kAssignment) {
                if (s.compare(at, 2, "*=") != 0)
                    continue;
                length = 2;
                begin = leftOperandBegin(s, at, kAssignment);
                // Assignment ranks below the binary operators known here, so the right side is the
                // whole expression: "b + c" in "a *= b + c".
                end = rightOperandEnd(s, at + length, kAssignment);
                if (!shapes.mayBeMatrix(begin, at) || !shapes.mayBeMatrix(at + length, end)) {
                    ++at;
                    continue;
                }
                left = shapes.kindOf(begin, at);
                right = shapes.kindOf(at + length, end);
                if (!left.isFull() || !right.isFull() || !(left.shape == right.shape) || begin == at) {
                    ++at;
                    continue;
                }
            } else {
                if (binaryOperatorAt(s, at, &length) != level || (level == kMultiplicative && s[at] != '*')) {
                    // Steps over the second character of a two-character operator, or the next
                    // turn would read the second '&' of "&&" as an operator of its own.
                    at += length > 1 ? length - 1 : 0;
                    continue;
                }
                begin = leftOperandBegin(s, at, level);
                end = rightOperandEnd(s, at + length, level);
                if (!shapes.mayBeMatrix(begin, at) && !shapes.mayBeMatrix(at + length, end)) {
                    at += length - 1;
                    continue;
                }
                left = shapes.kindOf(begin, at);
                right = shapes.kindOf(at + length, end);
                // A matrix times a scalar the front end takes as it is.
                const bool matrix = level == kMultiplicative ? left.isFull() && right.isFull()
                                                             : left.isFull() || right.isFull();
                const bool sameShape = !left.isMatrix() || !right.isMatrix() || left.shape == right.shape;
                // Both kinds must be known, and two matrices must agree in shape. Comparisons and
                // logic accept one matrix beside a non-matrix operand; the star needs two
                // matrices. Whatever fails stays as written.
                if (!matrix || !left.known || !right.known || !sameShape || begin == at || end == at + length) {
                    at += length - 1;
                    continue;
                }
            }
            op = s.substr(at, length);
            const CgExpressionShapes::Shape shape = left.isFull() ? left.shape : right.shape;
            const std::string leftText = flattened(trim(s.substr(begin, at - begin)));
            const std::string rightText = flattened(trim(s.substr(at + length, end - at - length)));
            // The parentheses keep an operand such as "a + b" whole under the subscript. An
            // operand that is no matrix is repeated unchanged for each row, so "m < 0.5" compares
            // (m)[0] and then (m)[1] with (0.5).
            const auto rowOf = [](const std::string& operand, const CgExpressionShapes::Kind& kind, int row) {
                return kind.isMatrix() ? "(" + operand + ")[" + std::to_string(row) + "]" : "(" + operand + ")";
            };
            const bool arithmetic = level == kMultiplicative || level == kAssignment;
            const std::string rowOp = arithmetic ? "*" : op;
            // For 2x2 matrices "a < b" becomes "bool2x2((a)[0] < (b)[0], (a)[1] < (b)[1])". The
            // type name counts rows first, and there is one argument per row.
            std::string replacement = (arithmetic ? "float" : "bool") + std::to_string(shape.rows) + "x"
                + std::to_string(shape.columns) + "(";
            for (int row = 0; row < shape.rows; ++row) {
                replacement += row ? ", " : "";
                if (level == kUnary)
                    replacement += op + rowOf(rightText, right, row);
                else
                    replacement += rowOf(leftText, left, row) + " " + rowOp + " " + rowOf(rightText, right, row);
            }
            replacement += ")";
            // "a *= b" assigns a * b to a.
            if (level == kAssignment)
                replacement = leftText + " = " + replacement;
            // The lines the operation spanned stay lines.
            for (size_t i = begin; i < end; ++i)
                if (s[i] == '\n')
                    replacement += '\n';
            // From here on `s`, which refers to the same string, no longer matches `shapes`, so
            // the function has to return.
            text->replace(begin, end - begin, replacement);
            return true;
        }
    }
    // all() and any() of a matrix: of its rows, which the front end takes.
    for (const char* call : {"all", "any"}) {
        // Reached only when no operator was rewritten, so a comparison inside the call has already
        // become a constructor if it could. Both names have three letters, hence the fixed 3; the
        // wordEnd test below drops longer words that start the same way.
        for (size_t at = findWordStart(s, call, 0); at != std::string::npos; at = findWordStart(s, call, at + 3)) {
            const size_t open = skipSpaces(s, at + 3);
            if (wordEnd(s, at) != at + 3 || open >= s.size() || s[open] != '(')
                continue;
            const size_t close = matchingClose(s, open);
            if (close == std::string::npos || !shapes.mayBeMatrix(open + 1, close))
                continue;
            const CgExpressionShapes::Kind kind = shapes.kindOf(open + 1, close);
            if (!kind.isFull())
                continue;
            const std::string operand = flattened(trim(s.substr(open + 1, close - open - 1)));
            std::string replacement = "(";
            // The second letter tells the two calls apart: rows are joined with && for all and
            // with || for any. For two rows "all(m)" gives "(all((m)[0]) && all((m)[1]))"; the
            // outer parentheses keep it one operand in the expression around it.
            for (int row = 0; row < kind.shape.rows; ++row)
                replacement += std::string(row ? (call[1] == 'l' ? " && " : " || ") : "") + call + "((" + operand
                    + ")[" + std::to_string(row) + "])";
            replacement += ")";
            for (size_t i = at; i <= close; ++i)
                if (s[i] == '\n')
                    replacement += '\n';
            text->replace(at, close + 1 - at, replacement);
            return true;
        }
    }
    return false;
}

// Builds the shapes anew each round, since the last replacement moved the text and may have given
// a looser operator an operand whose kind can now be told. It ends when no matrices are mentioned,
// when nothing was rewritten, or at the round limit.
void CgMatrixOperators::rewrite(std::string* text)
{
    for (int round = 0; round < kMostRewrites; ++round) {
        const CgExpressionShapes shapes(*text);
        if (!shapes.mentionsMatrices() || !rewriteOne(text, shapes))
            return;
    }
}
