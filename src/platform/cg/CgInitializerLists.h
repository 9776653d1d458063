// Cg's flat initialiser lists: `float2x2 m[2] = {1,2,3,4, 5,6,7,8};` fills
// an array or a struct element by element in order, where the HLSL front end
// wants one brace pair per vector, matrix, array and struct. The braces are
// put in where the shape of the declared type and the list tell them.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <map>
#include <string>
#include <vector>

class CgInitializerLists : private CgTextUtil {
public:
    // Puts the braces into every flat list that initialises an array or a
    // struct of preprocessed `text`. A list is left as it is when its items
    // cannot be placed for certain: an item that is not a literal inside a
    // vector or matrix, a count that does not fill the type exactly, a type
    // it does not know.
    static void regroup(std::string* text);

private:
    struct Shape {
        enum Kind { SCALAR, LEAF, ARRAY, STRUCT } kind = SCALAR;
        int scalars = 1;              // LEAF: the vector's or matrix's components
        int length = 0;               // ARRAY
        std::vector<Shape> elements;  // ARRAY: one; STRUCT: the members
    };
    struct Item {
        size_t begin;
        size_t end;
        bool literal;
    };
    typedef std::map<std::string, std::vector<std::pair<std::string, std::vector<int>>>> StructTable;

    static StructTable readStructs(const std::string& text);
    static bool shapeOf(const std::string& type, const std::vector<int>& sizes, const StructTable& structs, int depth,
        Shape* shape);
    static bool place(const Shape& shape, const std::vector<Item>& items, size_t* next,
        std::vector<std::pair<size_t, char>>* braces);
};
