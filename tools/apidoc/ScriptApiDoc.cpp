/*
 * Turns the engine's registration tables into one Markdown page: fixed introductory text, then
 * application functions, global functions, and each class with its methods. The work is layered:
 * table() walks one MethodTable and gives each bound method a lookup key and a displayed
 * signature, and row() joins that signature with the note found under the key. The output stream,
 * the notes and the missing list are handed down through both, so lines appear in table order and
 * names without a note are gathered on the way. The class rows have to be registered before
 * write() runs, which main does with ScriptBindings::registerTables().
 */
#include "ScriptApiDoc.h"

#include "ApiDocNotes.h"

#include "app/ApplicationScriptFunctions.h"
#include "script/ScriptApi.h"
#include "script/ScriptValue.h"

#include <sstream>

namespace {

// Owned and plain variants of a string or array share one word. A type code without a case here
// comes out as "any" instead of failing.
const char* typeName(int32_t type)
{
    switch (type) {
    case SV_INT: return "int";
    case SV_BOOL: return "bool";
    case SV_FLOAT: return "number";
    case SV_STRING:
    case SV_OWNED_STRING: return "string";
    case SV_POINTER: return "pointer";
    case SV_TABLE_REF: return "table";
    case SV_ARRAY:
    case SV_OWNED_ARRAY: return "array";
    default: return "any";
    }
}

// "name(int, number) -> string"; `self` goes first for plain-class methods,
// which take the object's id.
std::string signature(const std::string& shown, const Method& method, const char* self)
{
    std::string out = shown + "(";
    bool first = true;
    // The flag first keeps the commas right whether or not self is given: f with a number and a
    // string gives "f(id, number, string)" with self "id", and "f(number, string)" without.
    if (self) {
        out += self;
        first = false;
    }
    for (int i = 0; i < method.numArgs_; ++i) {
        out += (first ? "" : ", ") + std::string(typeName(method.argTypes_[i]));
        first = false;
    }
    out += ")";
    // Without results there is no arrow at all; an int and a bool give " -> int, bool".
    if (method.numResults_ > 0) {
        out += " -> ";
        for (int i = 0; i < method.numResults_; ++i)
            out += (i ? ", " : "") + std::string(typeName(method.resultTypes_[i]));
    }
    return out;
}

// A name without a note still gets its line, just without text, so the page stays complete while
// missing grows.
void row(std::ostringstream& out, const std::string& key, const std::string& shown, ApiDocNotes& notes,
         std::vector<std::string>& missing)
{
    const std::string* text = notes.find(key);
    if (!text)
        missing.push_back(key);
    out << "- `" << shown << "`" << (text ? ": " + *text : std::string()) << "\n";
}

void table(std::ostringstream& out, const MethodTable& methods, const char* className, const char* self,
           bool colon, ApiDocNotes& notes, std::vector<std::string>& missing)
{
    for (const Method& method : methods) {
        if (!method.function_)
            continue; // not bound: no script can call it
        const std::string name = method.name_;
        // Key and shown text differ for classes. For a method bar of class Foo, colon gives the
        // key "Foo:bar" shown as "object:bar"; without colon the key is "Foo.bar" and the page
        // shows plain "bar". With no class both are "bar".
        const std::string key = className ? std::string(className) + (colon ? ":" : ".") + name : name;
        const std::string shown = className && colon ? "object:" + name : name;
        row(out, key, signature(shown, method, self), notes, missing);
    }
}

} // namespace

std::string ScriptApiDoc::write(ApiDocNotes& notes, std::vector<std::string>& missing)
{
    std::ostringstream out;
    out << "# Script API reference\n\n"
           "Written by `orv_apidoc` from the engine's registration tables (names, argument and\n"
           "result types) and `docs/src/script-api.txt` (the descriptions); edit the latter and\n"
           "run `orv_apidoc script docs/src/script-api.txt docs/script-api.md`. A test fails\n"
           "when this page and the tables part.\n\n"
           "Types: `int` (a whole number; an entity's id; a number with a fraction is\n"
           "rounded to the nearest whole number, halves to the even one: 1.5 and 2.5 both\n"
           "give 2), `number`, `bool`, `string`, `table`, `any` (any value; what it means is\n"
           "in the description). Angles are in radians unless the description says degrees\n"
           "(a field of view, a slope limit, ...); scene files give rotations in degrees.\n"
           "No error is raised into a script: a failure is a line in the log and the call\n"
           "returns no value (\"Lua: Unknown entity id: N method name: NAME\" for an id that\n"
           "names no entity, or an entity of a class without that method).\n\n";

    out << "## Application functions\n\nBound after the start-up script's main chunk has run.\n\n";
    // With a null class name the key is the bare function name, here and for the global functions,
    // so a name present in both groups would take the same note.
    table(out, ApplicationScriptFunctions::getFunctions(), nullptr, nullptr, false, notes, missing);

    out << "\n## Global functions\n\n";
    for (const MethodTable* functions : ScriptApi::getGlobalFunctionTables())
        table(out, *functions, nullptr, nullptr, false, notes, missing);

    out << "\n## Classes\n\nA plain class's methods are global functions taking the object's id\n"
           "first (`setPosition(id, x, y, z)`); a class inherits its parent's methods. The two\n"
           "constructor classes are tables: `T.new()` makes an object whose methods are\n"
           "called with a colon.\n";
    for (const ScriptClassRow& classRow : ScriptApi::getClassRows()) {
        out << "\n### " << classRow.name_;
        if (classRow.parentName_)
            out << " (parent " << classRow.parentName_ << ")";
        out << "\n\n";
        const std::string* text = notes.find(classRow.name_);
        if (!text)
            missing.push_back(classRow.name_);
        else
            out << *text << "\n\n";
        // The argument list is the fixed text "(...)", so only the note can tell what the create
        // function takes.
        if (classRow.createName_ && classRow.createFunction_)
            row(out, std::string(classRow.createName_), std::string(classRow.createName_) + "(...) -> int", notes,
                missing);
        // The constructor's key has a dot, "Foo.new", while the methods of the same class have a
        // colon, "Foo:bar".
        if (classRow.isConstructorClass_ && classRow.newFunction_)
            row(out, std::string(classRow.name_) + ".new", std::string(classRow.name_) + ".new()", notes, missing);
        // Methods of a constructor class get no "id" argument, since the object already stands
        // before the colon.
        for (const MethodTable* methods : classRow.methodTables_)
            table(out, *methods, classRow.name_, classRow.isConstructorClass_ ? nullptr : "id",
                  classRow.isConstructorClass_, notes, missing);
    }
    return out.str();
}
