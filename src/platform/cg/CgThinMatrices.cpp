// Lowering of the matrices of one row or one column to vectors, before the
// front end. A value of such a type holds its elements in row order either
// way, so constructors, casts, initialiser lists and componentwise arithmetic
// keep their meaning; only what reads the shape is rewritten.
#include "platform/cg/CgThinMatrices.h"

#include "platform/cg/CgExpressionShapes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Replaces each one-row or one-column matrix type in a shader text with a vector or scalar type,
// and rewrites the subscripts, element swizzles and calls that read its shape. The passes don't
// touch the text: they record edits as offsets into it, so positions and shapes stay those of the
// original until the edits are spliced in together at the end. The type pass comes first, and when
// it records nothing the remaining passes are skipped. A pass that cannot keep the meaning sets
// the error and stops the work, and the caller's text then stays as it was.
typedef CgExpressionShapes::Shape Shape;
typedef CgExpressionShapes::Kind Kind;
typedef CgExpressionShapes::Declared Declared;

// A replacement of the half-open range from begin to end, counted in the original text. An empty
// text means removal, which apply() treats specially to keep the line ends.
struct Edit {
    size_t begin;
    size_t end;
    std::string text;
};

class Lowering : private CgTextUtil {
public:
    // Both arguments are held by reference or pointer, so they must outlive the object, and the
    // text must not change before apply() has built its result.
    Lowering(const std::string& text, CgThinMatrices::Shapes* declared)
        : text_(text), declared_(declared)
    {
    }

    bool run(std::string* error);
    std::string apply() const;

private:
    void listDeclared();
    bool refuseColumnVaryings(std::string* error);
    bool rewriteReads(std::string* error);
    bool rewriteCalls(std::string* error);
    void rewriteTypes();
    // From `at`, after a value of `declared`: its subscripts and swizzles
    // for the vector.
    bool rewritePostfix(size_t at, const Declared& declared, const std::string& name, std::string* error);
    bool checkProductSizes(size_t at, const std::pair<size_t, size_t>& a, const Kind& ka,
        const std::pair<size_t, size_t>& b, const Kind& kb, std::string* error) const;

    const std::string& text_;
    // Filled by listDeclared() without a null check; lower() puts in a map of its own when the
    // caller passes none.
    CgThinMatrices::Shapes* declared_;
    std::unique_ptr<CgExpressionShapes> shapes_; // read once the text is known to hold one
    // In the order the passes find them, not in text order, and ranges may nest; apply() sorts
    // them and settles the overlaps.
    std::vector<Edit> edits_;
};

bool Lowering::run(std::string* error)
{
    rewriteTypes();
    // No edit here means that no thin type is written in the text, so no shapes need reading and
    // apply() gives the text back as it is.
    if (edits_.empty())
        return true;
    // Reads the original text, where the thin types still stand, since the edits above are only
    // recorded. Once they were applied, a float4x1 could no longer be told from a float4.
    shapes_.reset(new CgExpressionShapes(text_));
    listDeclared();
    if (!refuseColumnVaryings(error) || !rewriteCalls(error))
        return false;
    return rewriteReads(error);
}

// What the parameter table may list: a name of one shape wherever a
// uniform, a parameter or a member is declared with it.
void Lowering::listDeclared()
{
    const CgSourceGuardScopes& scopes = shapes_->scopes();
    std::map<std::string, std::set<std::pair<int, int>>> shapes;
    // Collects the shapes each name is declared with. Plain locals are left out; uniforms and
    // names declared in parentheses count even where the scope table calls them local.
    scopes.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& declaration) {
        if (scopes.isLocal(declaration) && !declaration.inParentheses && !declaration.uniform)
            return;
        size_t typeEnd = 0;
        const Shape shape = shapes_->typeShapeAt(declaration.type, &typeEnd);
        shapes[name].insert({shape.rows, shape.columns});
    });
    for (const auto& entry : shapes) {
        const Shape shape{entry.second.begin()->first, entry.second.begin()->second};
        // A name is listed only when its declarations agree on one shape. With float4x1 m in one
        // place and float2x1 m in another the set holds two entries, and m is left out rather than
        // listed with either shape.
        if (entry.second.size() == 1 && shape.isThin())
            (*declared_)[entry.first] = shape;
    }
}

// A varying takes a register a row, its element in x; a vector takes one.
// Declared as a column of several rows, it has no vector for that layout.
bool Lowering::refuseColumnVaryings(std::string* error)
{
    // The key of each entry is the offset of the declared name, which gives both the name and the
    // place for the error.
    for (const auto& entry : shapes_->declarations()) {
        const Declared& declared = entry.second;
        // A 1x1 or a one-row matrix passes: its elements lie in a single row, so the register
        // count is the same for the vector.
        if (declared.shape.columns != 1 || declared.shape.rows < 2)
            continue;
        size_t at = skipSpaces(text_, wordEnd(text_, entry.first));
        // A colon straight after the name is taken as the start of a semantic, which makes the
        // declaration a varying.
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

bool Lowering::rewriteReads(std::string* error)
{
    const std::string& s = text_;
    // A parenthesised expression read by its shape: "(c * d + c)[2][0]".
    for (size_t close = s.find(')'); close != std::string::npos; close = s.find(')', close + 1)) {
        const size_t next = skipSpaces(s, close + 1);
        if (next >= s.size() || (s[next] != '[' && s[next] != '.'))
            continue;
        int depth = 0;
        size_t open = close;
        // Walks back to the matching parenthesis: the closing one makes the depth 1, nested pairs
        // cancel out, and the walk ends at depth 0. If the start of the text comes first, depth is
        // not 0 and the parenthesis is skipped below.
        for (;; --open) {
            depth += s[open] == ')' ? 1 : s[open] == '(' ? -1 : 0;
            if (depth == 0 || open == 0)
                break;
        }
        size_t before = open;
        while (before > 0 && isSpaceChar(s[before - 1]))
            --before;
        // The '>' stands for a templated constructor such as matrix<float, 4, 1>(...), which the
        // second loop reads by its type.
        if (depth != 0 || (before > 0 && (isIdentChar(s[before - 1]) || s[before - 1] == '>')))
            continue; // a call's arguments (their value is judged by its name)
        const Kind kind = shapes_->kindOf(open + 1, close);
        if (!kind.isThin())
            continue;
        // The rank is 0 because the expression is a single value, so its first subscript already
        // selects a row. The type text serves only the error message.
        const Declared declared{kind.shape, 0, std::to_string(kind.shape.rows) + "x" + std::to_string(kind.shape.columns)
                + " matrix"};
        if (!rewritePostfix(close + 1, declared, trim(s.substr(open + 1, close - open - 1)), error))
            return false;
    }
    for (size_t at = 0; at < s.size();) {
        if (!isWordStart(s, at) || !isIdentStart(s[at])) {
            ++at;
            continue;
        }
        const size_t end = wordEnd(s, at);
        const std::string name = s.substr(at, end - at);
        // A dot before the word, with or without spaces, makes it a member, which is looked up by
        // member name and not by scope.
        size_t before = at;
        while (before > 0 && isSpaceChar(s[before - 1]))
            --before;
        const size_t next = skipSpaces(s, end);
        Declared declared;
        bool found = false;
        size_t postfix = end;
        size_t typeEnd = 0;
        const Shape constructed = shapes_->typeShapeAt(at, &typeEnd);
        // A templated type runs past its first word, so the parenthesis of a constructor is sought
        // after the whole type: after the '>' in matrix<float, 4, 1>(...).
        const size_t afterType = constructed.rows > 0 ? skipSpaces(s, typeEnd) : next;
        if (before > 0 && s[before - 1] == '.') {
            bool mixed = false;
            // The lookup goes by the member's name alone, not by the struct it is read from. If
            // the name also has another type elsewhere, the right rewrite is unknown, which is an
            // error only where a subscript or a dot follows.
            const Declared* member = shapes_->member(name, &mixed);
            if (member && member->shape.isThin()) {
                if (mixed && next < s.size() && (s[next] == '[' || s[next] == '.')) {
                    *error = compileError(s, at, "the member '" + name
                        + "' is declared as a matrix of one row or one column and as another type; give them "
                          "names of their own");
                    return false;
                }
                declared = *member;
                found = !mixed;
            }
        } else if (constructed.isThin() && afterType < s.size() && s[afterType] == '(') {
            // A constructor: what follows it reads the value it builds.
            const size_t close = matchingClose(s, afterType);
            declared = {constructed, 0, s.substr(at, typeEnd - at)};
            found = close != std::string::npos;
            postfix = found ? close + 1 : end;
        } else if (next < s.size() && s[next] == '(' && (name == "mul" || name == "transpose")) {
            // The product or the transpose: what follows reads its shape.
            const size_t close = matchingClose(s, next);
            const Kind kind = close == std::string::npos ? Kind() : shapes_->kindOfCall(name, next, close);
            if (kind.isThin()) {
                declared = {kind.shape, 0, std::to_string(kind.shape.rows) + "x" + std::to_string(kind.shape.columns)
                        + " matrix"};
                found = true;
                postfix = close + 1;
            }
        } else if (next < s.size() && s[next] == '(') {
            const Declared* function = shapes_->function(name);
            const bool thin = function && function->shape.isThin();
            const size_t close = thin ? matchingClose(s, next) : std::string::npos;
            // The name of a function's own declaration is not a read of its value, so it is passed
            // over.
            if (close != std::string::npos && !shapes_->declarationAt(at)) {
                // A call, not the definition: no body follows.
                const size_t after = skipSpaces(s, close + 1);
                // After a semicolon there is nothing to rewrite, and a brace or a colon belongs to
                // a definition with its body or semantic.
                if (after < s.size() && s[after] != '{' && s[after] != ':' && s[after] != ';') {
                    declared = *function;
                    found = true;
                    postfix = close + 1;
                }
            }
        } else {
            // A plain name is resolved at its position, so an inner declaration can have another
            // shape than an outer one of the same name.
            found = shapes_->declaredAt(name, at, &declared) && declared.shape.isThin();
        }
        if (found && !rewritePostfix(postfix, declared, name, error))
            return false;
        // Goes on right after the word, not after the postfix just handled, so that names inside
        // subscripts and arguments get their own reads rewritten.
        at = end;
    }
    return true;
}

// Records the edits for what follows one value. True also covers the cases left to the front end,
// such as an unclosed bracket or an unknown selector; false means an element swizzle outside the
// matrix.
bool Lowering::rewritePostfix(size_t at, const Declared& declared, const std::string& name, std::string* error)
{
    const std::string& s = text_;
    at = skipSpaces(s, at);
    // Array subscripts come before those of the matrix and stay. For float1x4 m[3], m[2][0][1]
    // passes over [2], loses [0] and becomes m[2][1].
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
        // A subscript over a dimension of size 1 can select only one thing, so it goes. With a 4x1
        // c, c[2][0] becomes c[2]; with a 1x4 r, r[0][2] becomes r[2]; with a 1x1 s, s[0][0]
        // becomes s.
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
    // Matrix element swizzles begin with an underscore; others, such as .xy, already fit a vector
    // and stay.
    if (selector >= s.size() || s[selector] != '_')
        return true;
    std::string letters;
    const auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(s[i])) != 0; };
    for (size_t i = selector; i < selectorEnd;) {
        int row = -1, column = -1;
        // The _m form counts from 0 and the plain form from 1, so _m20 and _31 both give row 2,
        // column 0. The _m form is tested first because both begin with an underscore.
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
        // Catches a 0 in the one-based form too, where it gives -1. Past this check both indices
        // lie within the shape, so the one along the size 1 dimension is 0.
        if (row < 0 || row >= shape.rows || column < 0 || column >= shape.columns) {
            *error = compileError(s, selector, "'" + s.substr(selector, selectorEnd - selector)
                + "' reads past the " + declared.type + " '" + name + "'");
            return false;
        }
        // The index along the longer dimension picks the letter. On a 4x1 value _11_31 gives rows
        // 0 and 2, hence "xz"; on a 1x4 value _m03 gives column 3, hence "w".
        letters += "xyzw"[shape.rows == 1 ? column : row];
    }
    if (letters.empty() || letters.size() > 4)
        return true;
    edits_.push_back({selector, selectorEnd, letters});
    return true;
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
    // A vector on the right must be as long as the matrix has columns: a 1x4 matrix and a vector
    // of 3 are refused. A length of 0 or less means the text does not show it, and the product
    // passes.
    if (ka.isThin() && !kb.isThin()) {
        const int length = shapes_->visibleLength(b.first, b.second);
        if (length > 0 && length != ka.shape.columns) {
            *error = compileError(text_, at, "mul() of " + quoted(a) + ", a " + shapeName(ka.shape)
                + " matrix, and " + quoted(b) + ", a vector of " + std::to_string(length)
                + ": the sizes do not meet");
            return false;
        }
    }
    // A vector on the left counts as a row, so it has to match the rows: a vector of 3 and a 4x1
    // matrix are refused.
    if (kb.isThin() && !ka.isThin()) {
        const int length = shapes_->visibleLength(a.first, a.second);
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
        // Advances by one character, not past the call, so that a mul() inside the arguments of
        // another is visited as well.
        for (size_t at = findWordStart(s, call, 0); at != std::string::npos; at = findWordStart(s, call, at + 1)) {
            const size_t nameEnd = wordEnd(s, at);
            // The search finds words that merely begin with the name, so the length check leaves a
            // word such as multiply alone.
            if (nameEnd - at != std::strlen(call))
                continue;
            const size_t open = skipSpaces(s, nameEnd);
            if (open >= s.size() || s[open] != '(')
                continue;
            const size_t close = matchingClose(s, open);
            if (close == std::string::npos)
                continue;
            const std::vector<std::pair<size_t, size_t>> parts = shapes_->arguments(open, close);
            const auto cannotTell = [&](const std::pair<size_t, size_t>& part) {
                *error = compileError(s, at, std::string(call) + "() of '" + trim(s.substr(part.first, part.second - part.first))
                    + "', whose shape the compiler cannot tell apart from a matrix of one row or one column; give "
                      "it a variable of its type");
                return false;
            };
            if (call[0] == 't' && parts.size() == 1) {
                const Kind kind = shapes_->kindOf(parts[0].first, parts[0].second);
                // An unknown shape is refused rather than guessed: a thin matrix needs the call
                // removed, while any other matrix needs it kept.
                if (!kind.known)
                    return cannotTell(parts[0]);
                // Only the name goes and the parentheses stay, so transpose(c) becomes (c). A row
                // and a column of the same elements become the same vector, so there is nothing
                // left to transpose.
                if (kind.isThin())
                    edits_.push_back({at, nameEnd, std::string()});
            } else if (call[0] == 'm' && parts.size() == 2) {
                // Written for the vectors, only a column times a row changes
                // meaning: the front end would take the dot product.
                const Kind a = shapes_->kindOf(parts[0].first, parts[0].second);
                const Kind b = shapes_->kindOf(parts[1].first, parts[1].second);
                if (!checkProductSizes(at, parts[0], a, parts[1], b, error))
                    return false;
                // An unknown left side might be a column, so the product cannot be left as
                // written. The right side needs to be known only once the left one is a column.
                if (!a.known)
                    return cannotTell(parts[0]);
                if (!a.isColumn())
                    continue;
                if (!b.known)
                    return cannotTell(parts[1]);
                // With a 4x1 c and a 1x3 r, mul(c, r) becomes cgOuter(c, r), while mul(r, c) of
                // matching sizes stays a dot product. Replacing just the name leaves the arguments
                // open to edits of their own.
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
        // The longer side is the element count, as the other one is 1: float1x3 becomes float3. A
        // length of 1 gives the bare scalar name, so float1x1 becomes float.
        const int length = std::max(shape.rows, shape.columns);
        const size_t word = wordEnd(s, at);
        std::string element;
        if (s.compare(at, word - at, "matrix") == 0) {
            // Steps over the '<' to the element type, so matrix<half, 1, 3> gives half and then
            // half3.
            const size_t type = skipSpaces(s, skipSpaces(s, word) + 1);
            element = s.substr(type, wordEnd(s, type) - type);
            // The element is a scalar type name: its vector has a name too.
            edits_.push_back({at, end, length == 1 ? element : element + std::to_string(length)});
        } else {
            // Drops the three characters of the size, such as 4x1, to leave the element name.
            element = s.substr(at, word - at - 3);
            edits_.push_back({at, end, length == 1 ? element : element + std::to_string(length)});
        }
        at = end;
    }
}

std::string Lowering::apply() const
{
    std::vector<Edit> edits = edits_;
    // The passes ran one after another, so the edits must be put in text order before the text can
    // be copied in a single sweep.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    size_t copied = 0;
    for (const Edit& edit : edits) {
        // An edit inside a range already replaced is dropped with it: in r[c[1][0]][2] with a
        // one-row r, the first subscript goes whole, along with the edit recorded for c.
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
    // The lookup accepts matrices of other sizes too; those are reported here as no match, with
    // the end reset to 0.
    const Shape shape = CgExpressionShapes::matrixTypeAt(text, at, end);
    if (shape.isThin())
        return shape;
    *end = 0;
    return Shape();
}

bool CgThinMatrices::lower(std::string* text, Shapes* declared, std::string* error)
{
    Shapes ownShapes;
    // The caller may pass no map, and then the names go into a local one that is dropped on
    // return.
    Lowering lowering(*text, declared ? declared : &ownShapes);
    // The result is assigned only after every pass has succeeded, so a failure leaves the text
    // unchanged. The map may already hold names by then.
    if (!lowering.run(error))
        return false;
    *text = lowering.apply();
    return true;
}
