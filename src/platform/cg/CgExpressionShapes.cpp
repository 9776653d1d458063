// Matrix shapes of names and expressions, read from the text.
#include "platform/cg/CgExpressionShapes.h"

#include <cctype>
#include <cstring>

namespace {

typedef CgExpressionShapes::Shape Shape;
typedef CgExpressionShapes::Kind Kind;

// The library functions that work element by element: their value has the
// shape of their arguments.
bool isComponentwise(const std::string& name)
{
    // Built on the first call and shared afterwards. A library function absent from this list
    // makes kindOfCall answer unknown as soon as one of its arguments is a matrix, so a name
    // belongs here only if its result keeps its arguments' shape.
    static const std::set<std::string> names = {"abs", "saturate", "min", "max", "clamp", "lerp", "floor", "ceil",
        "frac", "sin", "cos", "tan", "sqrt", "rsqrt", "exp", "exp2", "log", "log2", "pow", "sign", "round", "trunc",
        "step", "smoothstep", "fmod", "radians", "degrees", "asin", "acos", "atan", "atan2"};
    return names.count(name) != 0;
}

} // namespace

CgExpressionShapes::Kind CgExpressionShapes::unknown()
{
    Kind kind;
    kind.known = false;
    return kind;
}

// The result is always known. Given an empty Shape it therefore means "certainly a scalar or a
// vector", which differs from unknown(), where nothing may be concluded.
CgExpressionShapes::Kind CgExpressionShapes::ofShape(Shape shape)
{
    Kind kind;
    kind.shape = shape;
    return kind;
}

// Only a reference to the text is kept, and every stored position indexes into it, so the string
// must outlive this object and stay unchanged. readDeclarations runs last because it needs scopes_
// already built.
CgExpressionShapes::CgExpressionShapes(const std::string& text)
    : text_(text), scopes_(text)
{
    readDeclarations();
}

CgExpressionShapes::Shape CgExpressionShapes::matrixTypeAt(const std::string& text, size_t at, size_t* end)
{
    *end = 0;
    if (!isWordStart(text, at))
        return Shape();
    const size_t word = wordEnd(text, at);
    // The template spelling. Digits are gathered after the element type up to the closing bracket,
    // so "matrix<half, 2, 3>" collects 2 and 3 and gives 2 rows and 3 columns. Anything but
    // exactly two digits yields no shape, with `end` still 0.
    if (word - at == 6 && text.compare(at, 6, "matrix") == 0) {
        std::pair<size_t, size_t> type;
        const size_t after = matchTemplateArguments(text, word, "44", &type);
        if (after == std::string::npos || !isScalarTypeName(text, type.first, type.second))
            return Shape();
        std::vector<int> digits;
        for (size_t i = type.second; i + 1 < after; ++i)
            if (text[i] >= '1' && text[i] <= '4')
                digits.push_back(text[i] - '0');
        if (digits.size() != 2)
            return Shape();
        *end = after;
        return Shape{digits[0], digits[1]};
    }
    // The plain spelling: a scalar type's name followed by three characters, digit, 'x', digit.
    // For "float4x1" the third character from the end gives 4 rows and the last one 1 column.
    const bool matrix = isScalarTypeWith(text, at, word, 3, [&](size_t i) {
        return text[i] >= '1' && text[i] <= '4' && text[i + 1] == 'x' && text[i + 2] >= '1' && text[i + 2] <= '4';
    });
    if (!matrix)
        return Shape();
    *end = word;
    return Shape{text[word - 3] - '0', text[word - 1] - '0'};
}

// A written matrix type wins over a typedef name. When neither matches, `end` keeps the 0 that
// matrixTypeAt stored, and callers test for that 0 to tell "no matrix type here" from a match.
CgExpressionShapes::Shape CgExpressionShapes::typeShapeAt(size_t at, size_t* end) const
{
    const Shape shape = matrixTypeAt(text_, at, end);
    if (shape.rows > 0 || !isWordStart(text_, at))
        return shape;
    const size_t word = wordEnd(text_, at);
    const auto alias = aliases_.find(text_.substr(at, word - at));
    if (alias == aliases_.end())
        return Shape();
    *end = word;
    return alias->second;
}

// Fills the tables in an order that matters: typedefs first, since all later steps read types
// through typeShapeAt, then functions, then the variables and members found by scopes_, and last
// the word set for mayBeMatrix, which is gathered from the other tables.
void CgExpressionShapes::readDeclarations()
{
    const std::string& s = text_;
    // "typedef TYPE Name", in order, so that an alias of an alias is known.
    for (size_t at = findWordStart(s, "typedef", 0); at != std::string::npos; at = findWordStart(s, "typedef", at + 7)) {
        // The search can stop at a longer word that merely begins with "typedef"; such a word
        // declares nothing and is passed over.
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
    // Walks every word of the program, not just those at depth 0, because mentions_ must also
    // notice a matrix type used inside a body, such as a cast. Only the recording of functions is
    // limited to depth 0, where a name before "(" cannot be an ordinary call in a body.
    for (size_t at = 0; at < s.size(); ++at) {
        const char c = s[at];
        if (c == '{' || c == '}') {
            depth += c == '{' ? 1 : -1;
            continue;
        }
        if (!isWordStart(s, at) || !isIdentStart(c))
            continue;
        size_t typeEnd = 0;
        const Shape shape = typeShapeAt(at, &typeEnd);
        mentions_ = mentions_ || shape.rows > 0;
        // Not a matrix type: the word itself is taken as the return type. In "float4 main(" this
        // makes main a user function without an entry in functions_.
        if (typeEnd == 0)
            typeEnd = wordEnd(s, at);
        const size_t name = skipSpaces(s, typeEnd);
        const size_t nameEnd = wordEnd(s, name);
        if (depth == 0 && name > typeEnd && nameEnd > name && isIdentStart(s[name])
            && skipSpaces(s, nameEnd) < s.size() && s[skipSpaces(s, nameEnd)] == '(') {
            const std::string word = s.substr(name, nameEnd - name);
            userFunctions_.insert(word);
            if (shape.rows > 0)
                functions_[word] = {shape, 0, s.substr(at, typeEnd - at)};
        }
        // Steps to the last character of the type so that the loop's increment lands right behind
        // it. The name is then examined as a possible type in its turn, which is how "static
        // float4x4 f(" is read: "static" leads to no function, "float4x4" does.
        at = typeEnd - 1;
    }
    // Without a matrix type anywhere there is nothing to look up, so the remaining tables stay
    // empty and the walk over the declarations is saved. userFunctions_ is already filled at this
    // point.
    if (!mentions_)
        return;
    // Every shape seen under each member name, with 0 by 0 standing for a member that is no
    // matrix. The insertion has to come before the early return for non-matrices; otherwise a name
    // that is float4x4 in one struct and float4 in another would not count as mixed.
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
        // A name followed by "(" is a function, which functions_ already covers; it must not be
        // entered as a variable.
        if (at < s.size() && s[at] == '(')
            return;
        // Counts array dimensions: "float4x4 bones[2][3]" gets rank 2. An unclosed bracket ends
        // the count.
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
    // The words mayBeMatrix looks for. Any new way for a name to yield a matrix has to be added
    // here too, or mayBeMatrix would return false for expressions that kindOf finds to be
    // matrices.
    matrixWords_ = {"mul", "transpose"};
    for (const auto& entry : byDeclaration_)
        matrixWords_.insert(s.substr(entry.first, wordEnd(s, entry.first) - entry.first));
    for (const auto& entry : functions_)
        matrixWords_.insert(entry.first);
    for (const auto& entry : aliases_)
        matrixWords_.insert(entry.first);
}

// Goes by spelling alone and ignores scope, so true means only "perhaps": a float that shares its
// name with a matrix declared elsewhere also gives true. kindOf settles such cases.
bool CgExpressionShapes::mayBeMatrix(size_t begin, size_t end) const
{
    const std::string& s = text_;
    for (size_t at = begin; at < end && at < s.size();) {
        if (!isIdentStart(s[at]) || !isWordStart(s, at)) {
            ++at;
            continue;
        }
        const size_t wordStop = wordEnd(s, at);
        size_t typeEnd = 0;
        if (matrixTypeAt(s, at, &typeEnd).rows > 0 || matrixWords_.count(s.substr(at, wordStop - at)))
            return true;
        at = wordStop;
    }
    return false;
}

bool CgExpressionShapes::declaredAt(const std::string& name, size_t at, Declared* found) const
{
    const CgSourceGuardScopes::Declaration* declaration = scopes_.resolve(name, at);
    // At its own declarator a name is being declared, not used, so it does not count as found
    // there.
    if (!declaration || declaration->name == at)
        return false;
    // The lookup goes by the position of the resolved declaration, not by name. If that
    // declaration is no matrix the answer is false, even when another declaration of the same name
    // is one.
    const Declared* declared = declarationAt(declaration->name);
    if (!declared)
        return false;
    *found = *declared;
    return true;
}

const CgExpressionShapes::Declared* CgExpressionShapes::declarationAt(size_t at) const
{
    const auto it = byDeclaration_.find(at);
    return it == byDeclaration_.end() ? nullptr : &it->second;
}

// Members are found by name alone, since the type of the struct in front of the dot is not
// tracked. When `mixed` is set the returned entry is just one of several candidates and must not
// be relied on.
const CgExpressionShapes::Declared* CgExpressionShapes::member(const std::string& name, bool* mixed) const
{
    *mixed = mixedMembers_.count(name) != 0;
    const auto it = members_.find(name);
    return it == members_.end() ? nullptr : &it->second;
}

const CgExpressionShapes::Declared* CgExpressionShapes::function(const std::string& name) const
{
    const auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

// Splits at commas outside nested brackets, so "(a, f(b, c))" gives two ranges. The ranges may
// carry surrounding blanks, and an empty pair of parentheses still gives one empty range, so the
// result is never empty.
std::vector<std::pair<size_t, size_t>> CgExpressionShapes::arguments(size_t open, size_t close) const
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

// Operands of one componentwise expression: the matrices among them all of
// one shape (a scalar may join them).
CgExpressionShapes::Kind CgExpressionShapes::combined(const Kind& a, const Kind& b)
{
    // One unknown operand makes the whole expression unknown. A default Kind, known and without a
    // shape, changes nothing when combined, which is why callers start from it: float4x4 with a
    // scalar stays float4x4, while float4x4 with float3x3 is unknown.
    if (!a.known || !b.known)
        return unknown();
    if (!a.isMatrix())
        return b;
    if (!b.isMatrix() || a.shape == b.shape)
        return a;
    return unknown();
}

// mul(a, b): a matrix product is of a's rows and b's columns; a matrix and a
// vector give a vector, except that a column takes a scalar and stays one.
CgExpressionShapes::Kind CgExpressionShapes::productKind(const Kind& a, const Kind& b)
{
    if (!a.known || !b.known)
        return unknown();
    // A 2x3 matrix times a 3x4 matrix gives 2x4. The inner sizes are not compared.
    if (a.isMatrix() && b.isMatrix())
        return ofShape(Shape{a.shape.rows, b.shape.columns});
    if (a.isMatrix() && a.shape.columns == 1)
        return a;
    return ofShape(Shape());
}

// The order of the tests decides: mul and transpose by their rules, then functions declared to
// return a matrix, then vector constructors, and only then the arguments. A program's own function
// returning a matrix is thus judged by its declaration even if it bears a library function's name.
CgExpressionShapes::Kind CgExpressionShapes::kindOfCall(const std::string& name, size_t open, size_t close) const
{
    const std::vector<std::pair<size_t, size_t>> parts = arguments(open, close);
    if (name == "mul" && parts.size() == 2)
        return productKind(kindOf(parts[0].first, parts[0].second), kindOf(parts[1].first, parts[1].second));
    if (name == "transpose" && parts.size() == 1) {
        Kind kind = kindOf(parts[0].first, parts[0].second);
        if (kind.isMatrix())
            std::swap(kind.shape.rows, kind.shape.columns);
        return kind;
    }
    const auto found = functions_.find(name);
    if (found != functions_.end())
        return ofShape(found->second.shape);
    // A scalar's or a vector's constructor, whatever it is given.
    const bool vectorType = isScalarTypeName(name, 0, name.size())
        || isScalarTypeWith(name, 0, name.size(), 1, [&](size_t i) { return name[i] >= '1' && name[i] <= '4'; });
    if (vectorType)
        return ofShape(Shape());
    // Starts as no matrix, so a call without arguments stays one. Unless the name is
    // componentwise, a matrix among the arguments leads to the last line; without one the combined
    // kind is returned, unknown included.
    Kind kind;
    for (const auto& part : parts)
        kind = combined(kind, kindOf(part.first, part.second));
    if (isComponentwise(name) || !kind.isMatrix())
        return kind;
    // A user's function returns what it declares; a library function
    // given a matrix may return anything.
    return userFunctions_.count(name) ? ofShape(Shape()) : unknown();
}

CgExpressionShapes::Kind CgExpressionShapes::kindOfOperand(size_t begin, size_t end) const
{
    const std::string& s = text_;
    begin = skipSpaces(s, begin);
    while (end > begin && isSpaceChar(s[end - 1]))
        --end;
    // An empty operand comes from a sign or from two operators in a row: in "a * -m" the text
    // between '*' and '-' is blank. It counts as no matrix and so leaves the shape of m intact.
    if (begin >= end)
        return ofShape(Shape());
    if (s[begin] == '(') {
        const size_t close = matchingClose(s, begin);
        if (close == std::string::npos || close >= end)
            return unknown();
        // Nothing follows the closing parenthesis, so this is a grouped expression, and what is
        // inside is judged by itself.
        if (skipSpaces(s, close + 1) >= end)
            return kindOf(begin + 1, close);
        // A cast: its type's shape.
        const size_t type = skipSpaces(s, begin + 1);
        size_t typeEnd = 0;
        const Shape shape = isIdentStart(s[type]) ? typeShapeAt(type, &typeEnd) : Shape();
        // The type must fill the parentheses completely: "(float3x3)m" is a cast to 3x3, whatever
        // shape m has.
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
        // A matrix constructor has the shape it names, whatever its arguments are; other calls are
        // left to kindOfCall.
        kind = constructed.rows > 0 ? ofShape(constructed) : kindOfCall(word, at, close);
        at = skipSpaces(s, close + 1);
    } else {
        Declared declared;
        // A name that does not resolve to a matrix keeps the default kind, no matrix, with rank 0.
        // It may still be a struct whose member turns out to be a matrix below.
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
            // Array dimensions are used up before the matrix itself is indexed. With "float4x4
            // bones[8]", "bones[i]" lowers rank from 1 to 0 and is still a 4x4 matrix, while
            // "bones[i][2]" is a row and no matrix any more.
            if (rank > 0)
                --rank;
            else if (kind.isMatrix())
                kind = ofShape(Shape()); // a row, or an element of it
            at = skipSpaces(s, close + 1);
        } else if (s[at] == '.') {
            const size_t name = skipSpaces(s, at + 1);
            const size_t nameEnd = wordEnd(s, name);
            const std::string selector = s.substr(name, nameEnd - name);
            bool mixed = false;
            // Looked up only when the value so far is no matrix, since a dot after a matrix is a
            // swizzle. A selector that is no matrix member, such as "xyz", finds nothing and gives
            // no matrix.
            const Declared* found = kind.isMatrix() || !kind.known ? nullptr : member(selector, &mixed);
            if (!kind.known)
                ; // stays unknown
            else if (kind.isMatrix())
                kind = ofShape(Shape()); // a swizzle
            else if (mixed)
                kind = unknown();
            else {
                kind = ofShape(found ? found->shape : Shape());
                rank = found ? found->rank : 0;
            }
            at = skipSpaces(s, nameEnd);
        } else {
            // Other text after an operand, such as a second word or a comma, is not understood
            // here, so nothing is claimed about it.
            return unknown();
        }
    }
    return kind;
}

// An expression: operands between operators at its top level.
CgExpressionShapes::Kind CgExpressionShapes::kindOf(size_t begin, size_t end) const
{
    const std::string& s = text_;
    Kind kind;
    int depth = 0;
    size_t start = begin;
    // Runs one step past the range and pretends to see a ';' there, which closes the last operand
    // without a separate step after the loop. Since '?' and ':' are separators too, "c ? m : n"
    // combines all three parts and is a matrix only if m and n agree.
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

// Errs towards 0: calls, subscripts and arithmetic are all turned away, so a caller may trust a
// length above 0 to come from a swizzle or a declared vector type.
int CgExpressionShapes::visibleLength(size_t begin, size_t end) const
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
            // All letters must come from one set, so "L.color.xyz" gives 3 while "xg" gives 0. A
            // longer selector such as "color" is a member whose type is not looked up, hence 0.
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
    const size_t after = skipSpaces(s, wordEnd(s, declaration->name));
    // The bare name of an array is no vector, whatever its element type.
    if (after < s.size() && s[after] == '[')
        return 0;
    // Accepts only a scalar type's name followed by 2, 3 or 4: "half3 n" gives 3, while a plain
    // scalar, "float1" or a matrix gives 0.
    if (isScalarTypeWith(s, declaration->type, typeEnd, 1, [&](size_t i) { return s[i] >= '2' && s[i] <= '4'; }))
        return s[typeEnd - 1] - '0';
    return 0;
}
