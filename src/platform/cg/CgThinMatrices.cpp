// Lowering of the matrices of one row or one column to vectors, before the
// front end. A value of such a type holds its elements in row order either
// way, so constructors, casts, initialiser lists and componentwise arithmetic
// keep their meaning; only what reads the shape is rewritten.
#include "platform/cg/CgThinMatrices.h"

#include "platform/cg/CgSourceGuardScopes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

namespace {

typedef CgThinMatrices::Shape Shape;

// What an expression is as far as the lowering needs: no matrix of one row or
// one column (rows 0), one of `shape`, or something the text does not tell.
struct Kind {
    Shape shape;
    bool known = true;
    bool isThin() const { return known && shape.rows > 0; }
    bool isColumn() const { return isThin() && shape.columns == 1 && shape.rows > 1; }
    bool isRow() const { return isThin() && shape.rows == 1 && shape.columns > 1; }
};

Kind unknown()
{
    Kind kind;
    kind.known = false;
    return kind;
}

Kind ofShape(Shape shape)
{
    Kind kind;
    kind.shape = shape;
    return kind;
}

// Operands of one componentwise expression: all of one shape.
Kind combined(const Kind& a, const Kind& b)
{
    if (!a.known || !b.known)
        return unknown();
    if (!a.isThin())
        return b;
    if (!b.isThin() || a.shape == b.shape)
        return a;
    return unknown();
}

// The library functions that work element by element: their value has the
// shape of their arguments.
bool isComponentwise(const std::string& name)
{
    static const std::set<std::string> names = {"abs", "saturate", "min", "max", "clamp", "lerp", "floor", "ceil",
        "frac", "sin", "cos", "tan", "sqrt", "rsqrt", "exp", "exp2", "log", "log2", "pow", "sign", "round", "trunc",
        "step", "smoothstep", "fmod", "radians", "degrees", "asin", "acos", "atan", "atan2"};
    return names.count(name) != 0;
}

struct Edit {
    size_t begin;
    size_t end;
    std::string text;
};

class Lowering : private CgTextUtil {
public:
    Lowering(const std::string& text, CgThinMatrices::Shapes* declared)
        : text_(text), scopes_(text), declared_(declared)
    {
    }

    bool run(std::string* error);
    std::string apply() const;

private:
    struct Declared {
        Shape shape;
        int rank = 0;      // array dimensions after the declarator
        std::string type;  // as the author wrote it
    };

    void readDeclarations();
    bool refuseColumnVaryings(std::string* error);
    bool rewriteReads(std::string* error);
    bool rewriteCalls(std::string* error);
    void rewriteTypes();

    // The shape of what the name at `at` stands for there; false when it is
    // no such matrix.
    bool declaredAt(const std::string& name, size_t at, Declared* found) const;
    // From `at`, after a value of `declared`: its subscripts and swizzles
    // for the vector.
    bool rewritePostfix(size_t at, const Declared& declared, const std::string& name, std::string* error);
    // The shape of the type at `at`, written out or through a typedef.
    Shape typeShapeAt(size_t at, size_t* end) const;
    // Components of a vector the text shows (a swizzle, a declared vector, a
    // constructor), 0 where it does not.
    int visibleLength(size_t begin, size_t end) const;
    bool checkProductSizes(size_t at, const std::pair<size_t, size_t>& a, const Kind& ka,
        const std::pair<size_t, size_t>& b, const Kind& kb, std::string* error) const;
    Kind kindOf(size_t begin, size_t end) const;
    Kind kindOfOperand(size_t begin, size_t end) const;
    Kind kindOfCall(const std::string& name, size_t open, size_t close) const;
    std::vector<std::pair<size_t, size_t>> arguments(size_t open, size_t close) const;
    static Kind productKind(const Kind& a, const Kind& b);

    const std::string& text_;
    CgSourceGuardScopes scopes_;
    CgThinMatrices::Shapes* declared_;
    std::map<size_t, Declared> byDeclaration_;     // declared name's position -> its type
    std::map<std::string, Declared> functions_;    // functions returning one
    std::map<std::string, Declared> members_;      // struct members of one type
    std::set<std::string> mixedMembers_;           // members of one name and several types
    std::set<std::string> userFunctions_;
    std::map<std::string, Shape> aliases_;         // typedef names of one
    std::vector<Edit> edits_;
};

bool Lowering::run(std::string* error)
{
    rewriteTypes();
    if (edits_.empty())
        return true;
    readDeclarations();
    if (!refuseColumnVaryings(error) || !rewriteCalls(error))
        return false;
    return rewriteReads(error);
}

Shape Lowering::typeShapeAt(size_t at, size_t* end) const
{
    const Shape shape = CgThinMatrices::shapeAt(text_, at, end);
    if (shape.rows > 0 || !isWordStart(text_, at))
        return shape;
    const size_t word = wordEnd(text_, at);
    const auto alias = aliases_.find(text_.substr(at, word - at));
    if (alias == aliases_.end())
        return Shape();
    *end = word;
    return alias->second;
}

void Lowering::readDeclarations()
{
    const std::string& s = text_;
    // "typedef TYPE Name", in order, so that an alias of an alias is known.
    for (size_t at = findWordStart(s, "typedef", 0); at != std::string::npos; at = findWordStart(s, "typedef", at + 7)) {
        if (wordEnd(s, at) != at + 7)
            continue;
        const size_t type = skipSpaces(s, at + 7);
        size_t typeEnd = 0;
        const Shape shape = typeShapeAt(type, &typeEnd);
        const size_t name = skipSpaces(s, typeEnd);
        if (shape.rows > 0 && name > typeEnd && name < s.size() && isIdentStart(s[name]))
            aliases_[s.substr(name, wordEnd(s, name) - name)] = shape;
    }
    // Functions: a type at brace depth 0, a name and "(".
    int depth = 0;
    for (size_t at = 0; at < s.size(); ++at) {
        const char c = s[at];
        if (c == '{' || c == '}') {
            depth += c == '{' ? 1 : -1;
            continue;
        }
        if (depth != 0 || !isWordStart(s, at) || !isIdentStart(c))
            continue;
        size_t typeEnd = 0;
        const Shape shape = typeShapeAt(at, &typeEnd);
        if (typeEnd == 0)
            typeEnd = wordEnd(s, at);
        const size_t name = skipSpaces(s, typeEnd);
        const size_t nameEnd = wordEnd(s, name);
        if (name > typeEnd && nameEnd > name && isIdentStart(s[name]) && skipSpaces(s, nameEnd) < s.size()
            && s[skipSpaces(s, nameEnd)] == '(') {
            const std::string word = s.substr(name, nameEnd - name);
            userFunctions_.insert(word);
            if (shape.rows > 0)
                functions_[word] = {shape, 0, s.substr(at, typeEnd - at)};
        }
        at = typeEnd - 1;
    }
    std::map<std::string, std::set<std::pair<int, int>>> memberShapes;
    scopes_.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& declaration) {
        size_t typeEnd = 0;
        const Shape shape = typeShapeAt(declaration.type, &typeEnd);
        const bool member = declaration.block >= 0 && !scopes_.isLocal(declaration) && !scopes_.isInFunction(declaration);
        if (member)
            memberShapes[name].insert({shape.rows, shape.columns});
        if (shape.rows == 0)
            return;
        Declared declared{shape, 0, s.substr(declaration.type, typeEnd - declaration.type)};
        size_t at = skipSpaces(s, wordEnd(s, declaration.name));
        if (at < s.size() && s[at] == '(')
            return;
        while (at < s.size() && s[at] == '[') {
            const size_t close = matchingClose(s, at);
            if (close == std::string::npos)
                break;
            ++declared.rank;
            at = skipSpaces(s, close + 1);
        }
        byDeclaration_[declaration.name] = declared;
        if (member)
            members_[name] = declared;
    });
    for (const auto& entry : memberShapes)
        if (entry.second.size() > 1)
            mixedMembers_.insert(entry.first);
    // What the parameter table may list: a name of one shape wherever a
    // uniform, a parameter or a member is declared with it.
    std::map<std::string, std::set<std::pair<int, int>>> shapes;
    scopes_.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& declaration) {
        if (scopes_.isLocal(declaration) && !declaration.inParentheses && !declaration.uniform)
            return;
        size_t typeEnd = 0;
        const Shape shape = typeShapeAt(declaration.type, &typeEnd);
        shapes[name].insert({shape.rows, shape.columns});
    });
    for (const auto& entry : shapes)
        if (entry.second.size() == 1 && entry.second.begin()->first > 0)
            (*declared_)[entry.first] = {entry.second.begin()->first, entry.second.begin()->second};
}

// A varying takes a register a row, its element in x; a vector takes one.
// Declared as a column of several rows, it has no vector for that layout.
bool Lowering::refuseColumnVaryings(std::string* error)
{
    for (const auto& entry : byDeclaration_) {
        const Declared& declared = entry.second;
        if (declared.shape.columns != 1 || declared.shape.rows < 2)
            continue;
        size_t at = skipSpaces(text_, wordEnd(text_, entry.first));
        if (at >= text_.size() || text_[at] != ':')
            continue;
        const std::string name = text_.substr(entry.first, wordEnd(text_, entry.first) - entry.first);
        *error = compileError(text_, entry.first, "the varying '" + name + "' is a " + declared.type
            + ", a matrix of one column and several rows, which the compiler does not pass as a varying (a "
              "vector of its elements takes one register)");
        return false;
    }
    return true;
}

bool Lowering::declaredAt(const std::string& name, size_t at, Declared* found) const
{
    const CgSourceGuardScopes::Declaration* declaration = scopes_.resolve(name, at);
    if (!declaration || declaration->name == at)
        return false;
    const auto it = byDeclaration_.find(declaration->name);
    if (it == byDeclaration_.end())
        return false;
    *found = it->second;
    return true;
}

bool Lowering::rewriteReads(std::string* error)
{
    const std::string& s = text_;
    for (size_t at = 0; at < s.size();) {
        if (!isWordStart(s, at) || !isIdentStart(s[at])) {
            ++at;
            continue;
        }
        const size_t end = wordEnd(s, at);
        const std::string name = s.substr(at, end - at);
        size_t before = at;
        while (before > 0 && isSpaceChar(s[before - 1]))
            --before;
        const size_t next = skipSpaces(s, end);
        Declared declared;
        bool found = false;
        size_t postfix = end;
        size_t typeEnd = 0;
        const Shape constructed = typeShapeAt(at, &typeEnd);
        const size_t afterType = constructed.rows > 0 ? skipSpaces(s, typeEnd) : next;
        if (before > 0 && s[before - 1] == '.') {
            const auto member = members_.find(name);
            if (member != members_.end()) {
                if (mixedMembers_.count(name) && next < s.size() && (s[next] == '[' || s[next] == '.')) {
                    *error = compileError(s, at, "the member '" + name
                        + "' is declared as a matrix of one row or one column and as another type; give them "
                          "names of their own");
                    return false;
                }
                declared = member->second;
                found = !mixedMembers_.count(name);
            }
        } else if (constructed.rows > 0 && afterType < s.size() && s[afterType] == '(') {
            // A constructor: what follows it reads the value it builds.
            const size_t close = matchingClose(s, afterType);
            declared = {constructed, 0, s.substr(at, typeEnd - at)};
            found = close != std::string::npos;
            postfix = found ? close + 1 : end;
        } else if (next < s.size() && s[next] == '(' && (name == "mul" || name == "transpose")) {
            // The product or the transpose: what follows reads its shape.
            const size_t close = matchingClose(s, next);
            const Kind kind = close == std::string::npos ? Kind() : kindOfCall(name, next, close);
            if (kind.isThin()) {
                declared = {kind.shape, 0, std::to_string(kind.shape.rows) + "x" + std::to_string(kind.shape.columns)
                        + " matrix"};
                found = true;
                postfix = close + 1;
            }
        } else if (next < s.size() && s[next] == '(') {
            const auto function = functions_.find(name);
            const size_t close = function == functions_.end() ? std::string::npos : matchingClose(s, next);
            if (close != std::string::npos && !byDeclaration_.count(at)) {
                // A call, not the definition: no body follows.
                const size_t after = skipSpaces(s, close + 1);
                if (after < s.size() && s[after] != '{' && s[after] != ':' && s[after] != ';') {
                    declared = function->second;
                    found = true;
                    postfix = close + 1;
                }
            }
        } else {
            found = declaredAt(name, at, &declared);
        }
        if (found && !rewritePostfix(postfix, declared, name, error))
            return false;
        at = end;
    }
    return true;
}

bool Lowering::rewritePostfix(size_t at, const Declared& declared, const std::string& name, std::string* error)
{
    const std::string& s = text_;
    at = skipSpaces(s, at);
    for (int k = 0; k < declared.rank && at < s.size() && s[at] == '['; ++k) {
        const size_t close = matchingClose(s, at);
        if (close == std::string::npos)
            return true;
        at = skipSpaces(s, close + 1);
    }
    const Shape shape = declared.shape;
    // Subscripts: m[i] is row i, m[i][j] an element. Of a row only [j] stays,
    // of a column only [i], of a 1x1 matrix neither.
    for (int subscript = 0; subscript < 2 && at < s.size() && s[at] == '['; ++subscript) {
        const size_t close = matchingClose(s, at);
        if (close == std::string::npos)
            return true;
        const bool keep = subscript == 0 ? shape.rows > 1 : shape.columns > 1;
        if (!keep)
            edits_.push_back({at, close + 1, std::string()});
        at = skipSpaces(s, close + 1);
        if (subscript == 0 && shape.rows == 1 && shape.columns > 1)
            return true; // the row itself: [j] now reads the vector
    }
    if (at >= s.size() || s[at] != '.')
        return true;
    const size_t selector = skipSpaces(s, at + 1);
    const size_t selectorEnd = wordEnd(s, selector);
    if (selector >= s.size() || s[selector] != '_')
        return true;
    std::string letters;
    const auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(s[i])) != 0; };
    for (size_t i = selector; i < selectorEnd;) {
        int row = -1, column = -1;
        if (i + 4 <= selectorEnd && s[i] == '_' && s[i + 1] == 'm' && digit(i + 2) && digit(i + 3)) {
            row = s[i + 2] - '0';
            column = s[i + 3] - '0';
            i += 4;
        } else if (i + 3 <= selectorEnd && s[i] == '_' && digit(i + 1) && digit(i + 2)) {
            row = s[i + 1] - '1';
            column = s[i + 2] - '1';
            i += 3;
        } else {
            return true; // no element swizzle: the front end judges it
        }
        if (row < 0 || row >= shape.rows || column < 0 || column >= shape.columns) {
            *error = compileError(s, selector, "'" + s.substr(selector, selectorEnd - selector)
                + "' reads past the " + declared.type + " '" + name + "'");
            return false;
        }
        letters += "xyzw"[shape.rows == 1 ? column : row];
    }
    if (letters.empty() || letters.size() > 4)
        return true;
    edits_.push_back({selector, selectorEnd, letters});
    return true;
}

std::vector<std::pair<size_t, size_t>> Lowering::arguments(size_t open, size_t close) const
{
    std::vector<std::pair<size_t, size_t>> found;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i < close; ++i) {
        const char c = text_[i];
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            --depth;
        else if (c == ',' && depth == 0) {
            found.push_back({start, i});
            start = i + 1;
        }
    }
    found.push_back({start, close});
    return found;
}

// mul(a, b): a matrix product is of a's rows and b's columns. A plain
// vector or scalar of the text (rows 0) is told apart from a full matrix
// only where the other side leaves one possibility.
Kind Lowering::productKind(const Kind& a, const Kind& b)
{
    if (!a.known || !b.known)
        return unknown();
    if (a.isThin() && b.isThin()) {
        const Shape shape{a.shape.rows, b.shape.columns};
        return ofShape(shape.rows == 1 || shape.columns == 1 ? shape : Shape());
    }
    if (a.isThin()) {
        // A column times a scalar stays a column; a row times a vector or a
        // full matrix is a scalar or a row.
        if (a.shape.columns == 1)
            return a;
        return unknown();
    }
    if (b.isThin()) {
        if (b.shape.rows == 1)
            return ofShape(Shape()); // a scalar times a row: the row's vector
        return unknown();
    }
    return ofShape(Shape());
}

Kind Lowering::kindOfCall(const std::string& name, size_t open, size_t close) const
{
    const std::vector<std::pair<size_t, size_t>> parts = arguments(open, close);
    if (name == "mul" && parts.size() == 2)
        return productKind(kindOf(parts[0].first, parts[0].second), kindOf(parts[1].first, parts[1].second));
    if (name == "transpose" && parts.size() == 1) {
        Kind kind = kindOf(parts[0].first, parts[0].second);
        if (kind.isThin())
            std::swap(kind.shape.rows, kind.shape.columns);
        return kind;
    }
    const auto function = functions_.find(name);
    if (function != functions_.end())
        return ofShape(function->second.shape);
    Kind kind;
    for (const auto& part : parts)
        kind = combined(kind, kindOf(part.first, part.second));
    if (isComponentwise(name) || !kind.isThin())
        return kind;
    // A user's function returns what it declares; a library function
    // given such a matrix may return anything.
    return userFunctions_.count(name) ? ofShape(Shape()) : unknown();
}

Kind Lowering::kindOfOperand(size_t begin, size_t end) const
{
    const std::string& s = text_;
    begin = skipSpaces(s, begin);
    while (end > begin && isSpaceChar(s[end - 1]))
        --end;
    if (begin >= end)
        return ofShape(Shape());
    if (s[begin] == '(') {
        const size_t close = matchingClose(s, begin);
        if (close == std::string::npos || close >= end)
            return unknown();
        if (skipSpaces(s, close + 1) >= end)
            return kindOf(begin + 1, close);
        // A cast: its type's shape.
        const size_t type = skipSpaces(s, begin + 1);
        size_t typeEnd = 0;
        const Shape shape = isIdentStart(s[type]) ? typeShapeAt(type, &typeEnd) : Shape();
        if (typeEnd != 0 && skipSpaces(s, typeEnd) == close)
            return ofShape(shape);
        return ofShape(Shape()); // cast to another type
    }
    if (!isIdentStart(s[begin]))
        return ofShape(Shape()); // a number
    size_t typeEnd = 0;
    const Shape constructed = typeShapeAt(begin, &typeEnd);
    size_t at = typeEnd != 0 ? typeEnd : wordEnd(s, begin);
    const std::string word = s.substr(begin, at - begin);
    at = skipSpaces(s, at);
    Kind kind;
    int rank = 0;
    if (at < end && s[at] == '(') {
        const size_t close = matchingClose(s, at);
        if (close == std::string::npos || close >= end)
            return unknown();
        kind = constructed.rows > 0 ? ofShape(constructed) : kindOfCall(word, at, close);
        at = skipSpaces(s, close + 1);
    } else {
        Declared declared;
        if (declaredAt(word, begin, &declared)) {
            kind = ofShape(declared.shape);
            rank = declared.rank;
        }
    }
    // Subscripts and members, left to right.
    while (at < end) {
        if (s[at] == '[') {
            const size_t close = matchingClose(s, at);
            if (close == std::string::npos || close >= end)
                return unknown();
            if (rank > 0)
                --rank;
            else if (kind.isThin())
                kind = ofShape(Shape()); // a row or an element
            at = skipSpaces(s, close + 1);
        } else if (s[at] == '.') {
            const size_t member = skipSpaces(s, at + 1);
            const size_t memberEnd = wordEnd(s, member);
            const std::string name = s.substr(member, memberEnd - member);
            if (kind.isThin() || !kind.known) {
                kind = kind.known ? ofShape(Shape()) : kind; // a swizzle
            } else if (mixedMembers_.count(name)) {
                kind = unknown();
            } else {
                const auto found = members_.find(name);
                kind = ofShape(found == members_.end() ? Shape() : found->second.shape);
                rank = found == members_.end() ? 0 : found->second.rank;
            }
            at = skipSpaces(s, memberEnd);
        } else {
            return unknown();
        }
    }
    return kind;
}

// An expression: operands between operators at its top level, all of one
// shape where they are matrices of one row or column (a scalar may join).
Kind Lowering::kindOf(size_t begin, size_t end) const
{
    const std::string& s = text_;
    Kind kind;
    int depth = 0;
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
        const char c = i < end ? s[i] : ';';
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            --depth;
            continue;
        }
        if (depth != 0 || !std::strchr("+-*/%<>=!&|^?:~;", c))
            continue;
        // The sign of an exponent belongs to its number.
        if ((c == '+' || c == '-') && i > start + 1 && (s[i - 1] == 'e' || s[i - 1] == 'E')
            && std::isdigit(static_cast<unsigned char>(s[i - 2])))
            continue;
        kind = combined(kind, kindOfOperand(start, i));
        start = i + 1;
    }
    return kind;
}

int Lowering::visibleLength(size_t begin, size_t end) const
{
    const std::string& s = text_;
    begin = skipSpaces(s, begin);
    while (end > begin && isSpaceChar(s[end - 1]))
        --end;
    if (begin >= end || !isIdentStart(s[begin]))
        return 0;
    // A name, members and a swizzle, nothing else.
    for (size_t i = begin; i < end; ++i)
        if (!isIdentChar(s[i]) && s[i] != '.' && !isSpaceChar(s[i]))
            return 0;
    size_t last = end;
    while (last > begin && isIdentChar(s[last - 1]))
        --last;
    if (last > begin) {
        size_t dot = last;
        while (dot > begin && isSpaceChar(s[dot - 1]))
            --dot;
        if (dot > begin && s[dot - 1] == '.') {
            const std::string selector = s.substr(last, end - last);
            const bool swizzle = selector.size() <= 4
                && (selector.find_first_not_of("xyzw") == std::string::npos
                    || selector.find_first_not_of("rgba") == std::string::npos);
            return swizzle ? static_cast<int>(selector.size()) : 0;
        }
    }
    const CgSourceGuardScopes::Declaration* declaration = scopes_.resolve(s.substr(begin, end - begin), begin);
    if (!declaration)
        return 0;
    const size_t typeEnd = wordEnd(s, declaration->type);
    const std::string type = s.substr(declaration->type, typeEnd - declaration->type);
    const size_t after = skipSpaces(s, wordEnd(s, declaration->name));
    if (after < s.size() && s[after] == '[')
        return 0;
    if (isScalarTypeWith(s, declaration->type, typeEnd, 1, [&](size_t i) { return s[i] >= '2' && s[i] <= '4'; }))
        return type.back() - '0';
    return 0;
}

// Cg refuses mul() of sizes that do not meet; the vectors they become would
// meet some other way (a dot product of the shorter length), so where the
// text shows both sizes the refusal is kept.
bool Lowering::checkProductSizes(size_t at, const std::pair<size_t, size_t>& a, const Kind& ka,
    const std::pair<size_t, size_t>& b, const Kind& kb, std::string* error) const
{
    const auto quoted = [&](const std::pair<size_t, size_t>& part) {
        return "'" + trim(text_.substr(part.first, part.second - part.first)) + "'";
    };
    const auto shapeName = [](const Shape& shape) {
        return std::to_string(shape.rows) + "x" + std::to_string(shape.columns);
    };
    if (ka.isThin() && !kb.isThin()) {
        const int length = visibleLength(b.first, b.second);
        if (length > 0 && length != ka.shape.columns) {
            *error = compileError(text_, at, "mul() of " + quoted(a) + ", a " + shapeName(ka.shape)
                + " matrix, and " + quoted(b) + ", a vector of " + std::to_string(length)
                + ": the sizes do not meet");
            return false;
        }
    }
    if (kb.isThin() && !ka.isThin()) {
        const int length = visibleLength(a.first, a.second);
        if (length > 0 && length != kb.shape.rows) {
            *error = compileError(text_, at, "mul() of " + quoted(a) + ", a vector of " + std::to_string(length)
                + ", and " + quoted(b) + ", a " + shapeName(kb.shape) + " matrix: the sizes do not meet");
            return false;
        }
    }
    return true;
}

bool Lowering::rewriteCalls(std::string* error)
{
    const std::string& s = text_;
    for (const char* call : {"mul", "transpose"}) {
        for (size_t at = findWordStart(s, call, 0); at != std::string::npos; at = findWordStart(s, call, at + 1)) {
            const size_t nameEnd = wordEnd(s, at);
            if (nameEnd - at != std::strlen(call))
                continue;
            const size_t open = skipSpaces(s, nameEnd);
            if (open >= s.size() || s[open] != '(')
                continue;
            const size_t close = matchingClose(s, open);
            if (close == std::string::npos)
                continue;
            const std::vector<std::pair<size_t, size_t>> parts = arguments(open, close);
            const auto cannotTell = [&](const std::pair<size_t, size_t>& part) {
                *error = compileError(s, at, std::string(call) + "() of '" + trim(s.substr(part.first, part.second - part.first))
                    + "', whose shape the compiler cannot tell apart from a matrix of one row or one column; give "
                      "it a variable of its type");
                return false;
            };
            if (call[0] == 't' && parts.size() == 1) {
                const Kind kind = kindOf(parts[0].first, parts[0].second);
                if (!kind.known)
                    return cannotTell(parts[0]);
                if (kind.isThin())
                    edits_.push_back({at, nameEnd, std::string()});
            } else if (call[0] == 'm' && parts.size() == 2) {
                // Written for the vectors, only a column times a row changes
                // meaning: the front end would take the dot product.
                const Kind a = kindOf(parts[0].first, parts[0].second);
                const Kind b = kindOf(parts[1].first, parts[1].second);
                if (!checkProductSizes(at, parts[0], a, parts[1], b, error))
                    return false;
                if (!a.known)
                    return cannotTell(parts[0]);
                if (!a.isColumn())
                    continue;
                if (!b.known)
                    return cannotTell(parts[1]);
                if (b.isRow())
                    edits_.push_back({at, nameEnd, "cgOuter"});
            }
        }
    }
    return true;
}

void Lowering::rewriteTypes()
{
    const std::string& s = text_;
    for (size_t at = 0; at < s.size();) {
        if (!isWordStart(s, at) || !isIdentStart(s[at])) {
            ++at;
            continue;
        }
        size_t end = 0;
        const Shape shape = CgThinMatrices::shapeAt(s, at, &end);
        if (shape.rows == 0) {
            at = wordEnd(s, at);
            continue;
        }
        const int length = std::max(shape.rows, shape.columns);
        const size_t word = wordEnd(s, at);
        std::string element;
        if (s.compare(at, word - at, "matrix") == 0) {
            const size_t type = skipSpaces(s, skipSpaces(s, word) + 1);
            element = s.substr(type, wordEnd(s, type) - type);
            // The element is a scalar type name: its vector has a name too.
            edits_.push_back({at, end, length == 1 ? element : element + std::to_string(length)});
        } else {
            element = s.substr(at, word - at - 3);
            edits_.push_back({at, end, length == 1 ? element : element + std::to_string(length)});
        }
        at = end;
    }
}

std::string Lowering::apply() const
{
    std::vector<Edit> edits = edits_;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    size_t copied = 0;
    for (const Edit& edit : edits) {
        if (edit.begin < copied)
            continue;
        out.append(text_, copied, edit.begin - copied);
        // A removed subscript keeps its line ends, so that lines stay.
        for (size_t i = edit.begin; i < edit.end; ++i)
            if (text_[i] == '\n' && edit.text.empty())
                out += '\n';
        out += edit.text;
        copied = edit.end;
    }
    out.append(text_, copied, std::string::npos);
    return out;
}

} // namespace

CgThinMatrices::Shape CgThinMatrices::shapeAt(const std::string& text, size_t at, size_t* end)
{
    *end = 0;
    if (!isWordStart(text, at))
        return Shape();
    const size_t word = wordEnd(text, at);
    if (word - at == 6 && text.compare(at, 6, "matrix") == 0) {
        std::pair<size_t, size_t> type;
        const size_t after = matchTemplateArguments(text, word, "44", &type);
        if (after == std::string::npos || !isScalarTypeName(text, type.first, type.second))
            return Shape();
        // The two digits: the last two of the arguments.
        size_t close = after - 1;
        std::vector<int> digits;
        for (size_t i = type.second; i < close; ++i)
            if (text[i] >= '1' && text[i] <= '4')
                digits.push_back(text[i] - '0');
        if (digits.size() != 2 || (digits[0] != 1 && digits[1] != 1))
            return Shape();
        *end = after;
        return Shape{digits[0], digits[1]};
    }
    const bool thin = isScalarTypeWith(text, at, word, 3, [&](size_t i) {
        return text[i] >= '1' && text[i] <= '4' && text[i + 1] == 'x' && text[i + 2] >= '1' && text[i + 2] <= '4'
            && (text[i] == '1' || text[i + 2] == '1');
    });
    if (!thin)
        return Shape();
    *end = word;
    return Shape{text[word - 3] - '0', text[word - 1] - '0'};
}

bool CgThinMatrices::lower(std::string* text, Shapes* declared, std::string* error)
{
    Shapes ownShapes;
    Lowering lowering(*text, declared ? declared : &ownShapes);
    if (!lowering.run(error))
        return false;
    *text = lowering.apply();
    return true;
}
