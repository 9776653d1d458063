// Braces for Cg's flat initialiser lists.
#include "platform/cg/CgInitializerLists.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Words that may precede a type. Both readStructs and regroup skip them and take the first other
// word as the type.
bool isQualifier(const std::string& word)
{
    return word == "static" || word == "const" || word == "uniform" || word == "extern" || word == "volatile"
        || word == "row_major" || word == "column_major" || word == "in" || word == "inline";
}

// The array sizes written after a declarator ("[2][3]"), all literal.
bool readSizes(const std::string& text, size_t* at, std::vector<int>* sizes)
{
    // Without any bracket this succeeds with no sizes and still moves `*at` past blanks, which
    // readStructs needs to reach the ':' or ',' after a name. On failure `*at` stays, but `sizes`
    // may already hold some entries.
    size_t i = CgTextUtil::skipSpaces(text, *at);
    while (i < text.size() && text[i] == '[') {
        const size_t close = text.find(']', i);
        if (close == std::string::npos)
            return false;
        const std::string digits = CgTextUtil::trim(text.substr(i + 1, close - i - 1));
        // Five digits at most keep atoi within int. "[]" and "[N]" fail here, so a declaration
        // with an unsized or named dimension is not handled.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        sizes->push_back(std::atoi(digits.c_str()));
        i = CgTextUtil::skipSpaces(text, close + 1);
    }
    *at = i;
    return true;
}

// Accepts one signed number or bool, such as "-1.5e-3f" or ".5". "1+2", "0x10" and "a" are not
// literals; place then treats them as expressions.
bool isLiteralItem(const std::string& item)
{
    std::string t = CgTextUtil::trim(item);
    if (t == "true" || t == "false")
        return true;
    if (!t.empty() && (t[0] == '-' || t[0] == '+'))
        t = CgTextUtil::trim(t.substr(1));
    if (t.empty())
        return false;
    size_t i = 0;
    // Tells "." alone, which is no number, from "1." and ".5".
    bool digits = false;
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) {
        digits = digits || t[i] != '.';
        ++i;
    }
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i;
    }
    if (i < t.size() && (t[i] == 'f' || t[i] == 'F' || t[i] == 'h' || t[i] == 'H'))
        ++i;
    return i == t.size();
}

} // namespace

// Maps a struct's name to its members' types and array sizes in order of declaration. A struct
// with one member that cannot be read is left out whole: shapeOf then fails for it, and lists of
// that type stay untouched, where a partial member list would put braces in wrong places.
CgInitializerLists::StructTable CgInitializerLists::readStructs(const std::string& text)
{
    StructTable structs;
    StructDefinition definition;
    for (size_t from = 0; findStructDefinition(text, from, definition); from = definition.end) {
        std::vector<std::pair<std::string, std::vector<int>>> members;
        bool readable = true;
        const std::string body = text.substr(definition.bodyBegin, definition.bodyEnd - definition.bodyBegin);
        for (size_t begin = 0; begin < body.size() && readable;) {
            size_t end = body.find(';', begin);
            if (end == std::string::npos)
                end = body.size();
            const std::string declaration = body.substr(begin, end - begin);
            begin = end + 1;
            if (trim(declaration).empty())
                continue;
            // Type, then declarators "a, b[2] : TEXCOORD1".
            size_t at = skipSpaces(declaration, 0);
            std::string type;
            while (at < declaration.size() && isIdentStart(declaration[at])) {
                const size_t wordStop = wordEnd(declaration, at);
                const std::string word = declaration.substr(at, wordStop - at);
                at = skipSpaces(declaration, wordStop);
                if (!isQualifier(word)) {
                    type = word;
                    break;
                }
            }
            if (type.empty()) {
                readable = false;
                break;
            }
            // `float3 a, b[2] : TEXCOORD1` adds {float3, {}} and {float3, {2}}: the declarators
            // share the type, and the semantic is skipped because it has no part in the layout.
            for (;;) {
                const size_t nameStop = wordEnd(declaration, at);
                if (nameStop == at) {
                    readable = false;
                    break;
                }
                at = nameStop;
                std::vector<int> sizes;
                if (!readSizes(declaration, &at, &sizes)) {
                    readable = false;
                    break;
                }
                members.push_back({type, sizes});
                if (at < declaration.size() && declaration[at] == ':') {
                    at = skipSpaces(declaration, wordEnd(declaration, skipSpaces(declaration, at + 1)));
                }
                if (at >= declaration.size())
                    break;
                // Anything else after a declarator, such as the '(' of a function, makes the
                // struct unreadable.
                if (declaration[at] != ',') {
                    readable = false;
                    break;
                }
                at = skipSpaces(declaration, at + 1);
            }
        }
        if (readable)
            structs[text.substr(definition.nameBegin, definition.nameEnd - definition.nameBegin)] = members;
    }
    return structs;
}

// Builds the tree that place walks. `sizes` runs from the outermost dimension inwards, and one is
// taken off per call: float2 with {3, 2} is an array of 3 arrays of 2 leaves of 2 scalars. `shape`
// must come in fresh, since struct members are appended to it. On false its content is of no use.
bool CgInitializerLists::shapeOf(
    const std::string& type, const std::vector<int>& sizes, const StructTable& structs, int depth, Shape* shape)
{
    // Ends the recursion for a struct that contains itself, directly or through others.
    if (depth > 16)
        return false;
    if (!sizes.empty()) {
        shape->kind = Shape::ARRAY;
        shape->length = sizes[0];
        Shape element;
        if (shape->length <= 0 || shape->length > 4096
            || !shapeOf(type, std::vector<int>(sizes.begin() + 1, sizes.end()), structs, depth + 1, &element))
            return false;
        // One element shape stands for all `length` of them; place uses it again for each.
        shape->elements.assign(1, element);
        return true;
    }
    static const char* const scalars[] = {"float", "half", "fixed", "int", "uint", "bool", "double"};
    for (const char* scalar : scalars) {
        const std::string base = scalar;
        // A matching prefix alone decides nothing: a struct named "floatPair" passes this test,
        // fits none of the forms below and is looked up among the structs after the loop.
        if (type.compare(0, base.size(), base) != 0)
            continue;
        const std::string rest = type.substr(base.size());
        if (rest.empty()) {
            shape->kind = Shape::SCALAR;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            shape->kind = Shape::LEAF;
            shape->scalars = rest[0] - '0';
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
            shape->kind = Shape::LEAF;
            // float3x4 takes 12 literals inside a single pair of braces; rows get none of their
            // own.
            shape->scalars = (rest[0] - '0') * (rest[2] - '0');
            return true;
        }
    }
    const auto found = structs.find(type);
    // An empty struct is refused, as an array of length 0 is above. So an array or struct takes at
    // least one item, which place relies on when it looks up its first and last.
    if (found == structs.end() || found->second.empty())
        return false;
    shape->kind = Shape::STRUCT;
    for (const auto& member : found->second) {
        Shape memberShape;
        if (!shapeOf(member.first, member.second, structs, depth + 1, &memberShape))
            return false;
        shape->elements.push_back(memberShape);
    }
    return true;
}

// Places items from `*next` on for `shape`, recording the braces to insert
// (position, character).
bool CgInitializerLists::place(
    const Shape& shape, const std::vector<Item>& items, size_t* next, std::vector<std::pair<size_t, char>>* braces)
{
    // The list ran out before the shape was full. `braces` may already hold pairs for the part
    // that was placed, so the caller must drop them on false.
    if (*next >= items.size())
        return false;
    switch (shape.kind) {
    case Shape::SCALAR:
        // A scalar takes any item, literal or expression, and needs no braces.
        ++*next;
        return true;
    case Shape::LEAF: {
        // An expression is the whole vector or matrix; literals fill it.
        if (!items[*next].literal) {
            ++*next;
            return true;
        }
        if (*next + shape.scalars > items.size())
            return false;
        // Literals mixed with an expression are refused: in "1, v, 0" for a float3 nothing here
        // tells how many components v has.
        for (int k = 0; k < shape.scalars; ++k)
            if (!items[*next + k].literal)
                return false;
        // A float1 is a leaf of one scalar and goes without braces.
        if (shape.scalars > 1) {
            braces->push_back({items[*next].begin, '{'});
            braces->push_back({items[*next + shape.scalars - 1].end, '}'});
        }
        *next += shape.scalars;
        return true;
    }
    case Shape::ARRAY:
    case Shape::STRUCT: {
        const size_t first = *next;
        const size_t count = shape.kind == Shape::ARRAY ? static_cast<size_t>(shape.length) : shape.elements.size();
        for (size_t k = 0; k < count; ++k)
            if (!place(shape.kind == Shape::ARRAY ? shape.elements[0] : shape.elements[k], items, next, braces))
                return false;
        // The pair is recorded after those of the members. regroup depends on this order twice:
        // the outermost pair is the last one, and where braces meet at one position the index
        // tells outer from inner.
        braces->push_back({items[first].begin, '{'});
        braces->push_back({items[*next - 1].end, '}'});
        return true;
    }
    }
    return false;
}

// Collects the braces of all lists by their position in the unchanged text, then inserts them in
// one pass. In `float2x2 m[2] = {1,2,3,4, 5,6,7,8};` each leaf takes four literals, which gives
// `{{1,2,3,4}, {5,6,7,8}}`.
void CgInitializerLists::regroup(std::string* text)
{
    std::string& s = *text;
    // Most programs hold no list at all: the next token after some '=' must
    // be '{', whatever blanks and line ends stand between them.
    bool anyList = false;
    for (size_t equals = s.find('='); equals != std::string::npos && !anyList; equals = s.find('=', equals + 1)) {
        const size_t next = skipSpaces(s, equals + 1);
        anyList = next < s.size() && s[next] == '{';
    }
    if (!anyList)
        return;
    // Read once for the whole text, and just when some list exists.
    const StructTable structs = readStructs(s);
    std::vector<std::pair<size_t, char>> braces;
    for (size_t equals = s.find('='); equals != std::string::npos; equals = s.find('=', equals + 1)) {
        const size_t open = skipSpaces(s, equals + 1);
        // The character before '=' rules out comparisons and compound assignments such as "==" and
        // "+=".
        if (open >= s.size() || s[open] != '{' || (equals > 0 && std::string("=!<>+-*/%&|^").find(s[equals - 1]) != std::string::npos))
            continue;
        // The list, flat: no brace inside.
        size_t close = open + 1;
        // Counts round and square brackets together, so that the comma in "float2(1, 2)" does not
        // split the item.
        int parentheses = 0;
        bool flat = true;
        std::vector<Item> items;
        size_t itemBegin = open + 1;
        for (; close < s.size(); ++close) {
            const char c = s[close];
            if (c == '{') {
                flat = false;
                break;
            }
            if (c == '(' || c == '[')
                ++parentheses;
            else if (c == ')' || c == ']')
                --parentheses;
            else if ((c == ',' && parentheses == 0) || c == '}') {
                size_t b = skipSpaces(s, itemBegin);
                size_t e = close;
                while (e > b && isSpaceChar(s[e - 1]))
                    --e;
                // An empty item before '}' is a trailing comma and is ignored; one before ','
                // leaves the whole list as it is.
                if (b < e)
                    items.push_back({b, e, isLiteralItem(s.substr(b, e - b))});
                else if (c == ',')
                    flat = false;
                itemBegin = close + 1;
                if (c == '}')
                    break;
            } else if (c == ';') {
                flat = false;
                break;
            }
        }
        if (!flat || close >= s.size() || items.empty())
            continue;
        // The declarator before '=': "name[2][3]", and the type that starts
        // the statement.
        size_t statement = s.find_last_of(";{}", equals);
        statement = statement == std::string::npos ? 0 : statement + 1;
        const std::string head = s.substr(statement, equals - statement);
        std::vector<std::string> words;
        size_t at = 0;
        std::string type;
        while (at < head.size()) {
            at = skipSpaces(head, at);
            if (at >= head.size() || !isIdentStart(head[at]))
                break;
            const size_t stop = wordEnd(head, at);
            const std::string word = head.substr(at, stop - at);
            at = stop;
            if (!isQualifier(word)) {
                type = word;
                break;
            }
        }
        if (type.empty())
            continue;
        // The declarator at '=' is the last name of the head.
        size_t nameEnd = head.size();
        while (nameEnd > 0 && isSpaceChar(head[nameEnd - 1]))
            --nameEnd;
        size_t sizesBegin = nameEnd;
        // Walks back over the sizes from the right: in "name[2][3]" sizesBegin goes from 10 to 7
        // to 4, and readSizes then reads {2, 3} forwards from there.
        while (sizesBegin > 0 && head[sizesBegin - 1] == ']') {
            const size_t bracket = head.rfind('[', sizesBegin - 1);
            if (bracket == std::string::npos)
                break;
            sizesBegin = bracket;
            while (sizesBegin > 0 && isSpaceChar(head[sizesBegin - 1]))
                --sizesBegin;
        }
        size_t sizesAt = sizesBegin;
        std::vector<int> sizes;
        if (!readSizes(head, &sizesAt, &sizes) || sizesAt < nameEnd)
            continue;
        Shape shape;
        // A scalar, vector or matrix on its own has no elements to group, so its list stays flat.
        if (!shapeOf(type, sizes, structs, 0, &shape) || (shape.kind != Shape::ARRAY && shape.kind != Shape::STRUCT))
            continue;
        // Already one item per element: nothing to do.
        std::vector<std::pair<size_t, char>> placed;
        size_t next = 0;
        // The items must fill the shape exactly. For `float2 a[2]`, three literals run out inside
        // place and five leave one over; both lists stay as written. `placed` is separate from
        // `braces` so that such a failure leaves nothing behind.
        if (!place(shape, items, &next, &placed) || next != items.size())
            continue;
        // The outermost pair, pushed last, is the list's own.
        placed.resize(placed.size() - 2);
        braces.insert(braces.end(), placed.begin(), placed.end());
        // The search goes on behind this list's '}'.
        equals = close;
    }
    if (braces.empty())
        return;
    // At one place, an outer aggregate's '{' (recorded after its members')
    // comes first and an inner one's '}' (recorded first) does.
    std::vector<size_t> order(braces.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (braces[a].first != braces[b].first)
            return braces[a].first < braces[b].first;
        // Take `float2 t[1][2] = {1,2,3,4};`. Before the 1 stand the '{' of the leaf (index 0) and
        // of the inner array (index 4), and the higher index goes first; after the 4 the leaf's
        // '}' (3) precedes the array's (5). The result is `{{{1,2},{3,4}}}`. A '{' and a '}' never
        // share a position, because a comma separates the items.
        return braces[a].second == '{' ? a > b : a < b;
    });
    std::vector<std::pair<size_t, char>> sorted;
    for (size_t k : order)
        sorted.push_back(braces[k]);
    braces.swap(sorted);
    std::string out;
    out.reserve(s.size() + braces.size());
    size_t copied = 0;
    // Positions refer to the old text and now ascend, so the stretch between two braces can be
    // copied as it is; inserting into `s` itself would shift the later ones.
    for (const auto& brace : braces) {
        out.append(s, copied, brace.first - copied);
        out += brace.second;
        copied = brace.first;
    }
    out.append(s, copied, std::string::npos);
    s.swap(out);
}
