// The matrix shapes of a preprocessed Cg program's names and expressions, as
// far as the text tells them: declarations (through typedefs, in structs,
// functions' return types), constructors and casts, subscripts, mul(),
// transpose and the componentwise operators and library functions. The
// rewrites before the front end read them where the front end would take a
// matrix for something else.
#pragma once

#include "platform/cg/CgSourceGuardScopes.h"
#include "platform/cg/CgTextUtil.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CgExpressionShapes : private CgTextUtil {
public:
    struct Shape {
        int rows = 0; // 0: no matrix
        int columns = 0;
        bool operator==(const Shape& other) const { return rows == other.rows && columns == other.columns; }
        bool isMatrix() const { return rows > 0; }
        // One row or one column (float4x1, float1x4, float1x1).
        bool isThin() const { return rows > 0 && (rows == 1 || columns == 1); }
    };

    // An expression: no matrix (a scalar or a vector), a matrix of `shape`,
    // or something the text does not tell (`known` false).
    struct Kind {
        Shape shape;
        bool known = true;
        bool isMatrix() const { return known && shape.isMatrix(); }
        bool isThin() const { return known && shape.isThin(); }
        bool isFull() const { return known && shape.rows > 1 && shape.columns > 1; }
        bool isColumn() const { return known && shape.columns == 1 && shape.rows > 1; }
        bool isRow() const { return known && shape.rows == 1 && shape.columns > 1; }
    };

    struct Declared {
        Shape shape;
        int rank = 0;     // array dimensions after the declarator
        std::string type; // as the author wrote it
    };

    explicit CgExpressionShapes(const std::string& text);

    // A matrix type written at the word start `at` ("float4x1", "bool3x3",
    // "matrix<half, 2, 3>"): its shape, and the position after it in `end`
    // (0 and no shape when there is none).
    static Shape matrixTypeAt(const std::string& text, size_t at, size_t* end);
    // The same through the program's typedefs.
    Shape typeShapeAt(size_t at, size_t* end) const;

    // The matrix the name used at `at` stands for there; false when it is no
    // matrix or its declaration is not found.
    bool declaredAt(const std::string& name, size_t at, Declared* found) const;
    // The declaration of a matrix whose declarator starts at `at`, or null.
    const Declared* declarationAt(size_t at) const;
    // A struct member of a matrix type, or null; `mixed` when members of
    // that name have several types.
    const Declared* member(const std::string& name, bool* mixed) const;
    // A function returning a matrix, or null.
    const Declared* function(const std::string& name) const;

    Kind kindOf(size_t begin, size_t end) const;
    // Whether [begin, end) holds a word that can make a matrix: a matrix
    // type, a name declared as one (a variable, a member, a function), mul
    // or transpose. Cheaper than kindOf, and false only where it finds none.
    bool mayBeMatrix(size_t begin, size_t end) const;
    Kind kindOfCall(const std::string& name, size_t open, size_t close) const;
    // Components of a vector the text shows (a swizzle or a declared vector),
    // 0 where it does not.
    int visibleLength(size_t begin, size_t end) const;
    // The arguments of the call whose parentheses are at `open` and `close`.
    std::vector<std::pair<size_t, size_t>> arguments(size_t open, size_t close) const;

    const CgSourceGuardScopes& scopes() const { return scopes_; }
    // Every matrix declaration: its declarator's position and type.
    const std::map<size_t, Declared>& declarations() const { return byDeclaration_; }
    // Whether the program declares any matrix at all, or names a matrix
    // type anywhere (a cast, a constructor).
    bool mentionsMatrices() const { return mentions_; }

    static Kind unknown();
    static Kind ofShape(Shape shape);

private:
    void readDeclarations();
    Kind kindOfOperand(size_t begin, size_t end) const;
    static Kind combined(const Kind& a, const Kind& b);
    static Kind productKind(const Kind& a, const Kind& b);

    const std::string& text_;
    CgSourceGuardScopes scopes_;
    bool mentions_ = false;
    std::map<size_t, Declared> byDeclaration_;  // declared name's position -> its type
    std::map<std::string, Declared> functions_; // functions returning a matrix
    std::map<std::string, Declared> members_;   // struct members of a matrix type
    std::set<std::string> mixedMembers_;        // members of one name and several types
    std::set<std::string> userFunctions_;
    std::map<std::string, Shape> aliases_;      // typedef names of matrices
    std::set<std::string> matrixWords_;         // all of these names, mul and transpose
};
