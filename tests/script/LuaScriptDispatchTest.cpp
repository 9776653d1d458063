// Script-to-engine calls: method lookup, argument conversion, results,
// create functions and constructor-class userdata.
#include "support/ScriptTestFixture.h"

#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/Method.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptObject.h"
#include "script/ScriptStubUtil.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// An engine object that reports whatever script class a test needs.
class ReportingEntity : public Entity {
public:
    // Only the pointer to the name is kept, so the text must outlive the entity. One test relies
    // on this and rewrites the buffer to change the class of a live object.
    ReportingEntity(const char* className) : Entity("reporting", true), className_(className) {}
    const char* getClassName() const override { return className_; }

private:
    const char* className_;
};

// What the last native call saw.
struct Seen {
    // Lets tests tell "the native was not reached" from "it was reached with empty arguments".
    int calls = 0;
    void* object = nullptr;
    // A plain copy of the frame. Types and numbers in it stay good, but texts and boxes may be
    // gone after the call, so their contents are saved separately below.
    ScriptCallFrame frame;
    std::string texts[ScriptCallFrame::NUM_ARGS];
    // The registry number behind each table argument, or -1 where there was none.
    int tableRefs[ScriptCallFrame::NUM_ARGS];
};
// Shared by the natives and reset in SetUp(). Tests that make several calls reset it themselves in
// between.
Seen seen;

void record(void* object, ScriptCallFrame& frame)
{
    ++seen.calls;
    seen.object = object;
    seen.frame = frame;
    for (int i = 0; i < ScriptCallFrame::NUM_ARGS; ++i) {
        const char* text = frame.arg(i).getString();
        seen.texts[i] = text != nullptr ? text : "";
        // peekTableRef() leaves the box in the frame, so recording a call does not change who
        // releases the reference.
        int* box = frame.arg(i).peekTableRef();
        seen.tableRefs[i] = box != nullptr ? *box : -1;
    }
}

// This native and the next two answer with different words, so the script's result shows which of
// them the look-up chose.
void baseOnly(void* object, ScriptCallFrame& frame)
{
    record(object, frame);
    frame.result(0).setString("base");
}
void hidden(void* object, ScriptCallFrame& frame)
{
    record(object, frame);
    frame.result(0).setString("parent");
}
void hiding(void* object, ScriptCallFrame& frame)
{
    record(object, frame);
    frame.result(0).setString("child");
}

// Keeps the first table argument.
std::vector<int*> keptBoxes;
void keepTable(void* object, ScriptCallFrame& frame)
{
    // Recording has to come first: once the box is taken, the frame has no reference left to look
    // at.
    record(object, frame);
    keptBoxes.push_back(frame.arg(0).takeTableRef());
}

void manyResults(void*, ScriptCallFrame& frame)
{
    frame.result(0).setInt(-7);
    frame.result(1).setBool(true);
    frame.result(2).setFloat(0.25f);
}

void ownedResults(void*, ScriptCallFrame& frame)
{
    // Owned results come from new[] and pass to the frame, and nothing here deletes them. The
    // second result becomes {10, 20, 30} and the third {{"a", false}, "deep"}.
    char* text = new char[6];
    std::strcpy(text, "owned");
    frame.result(0).setOwnedString(text);
    ScriptValue* values = new ScriptValue[3];
    values[0].setInt(10);
    values[1].setInt(20);
    values[2].setInt(30);
    frame.result(1).setOwnedArray(values, 3);
    ScriptValue* inner = new ScriptValue[2];
    // A literal set with setString() stays unowned inside an owned array, so both kinds of text
    // must be told apart at every depth.
    inner[0].setString("a");
    inner[1].setBool(false);
    ScriptValue* outer = new ScriptValue[2];
    outer[0].setOwnedArray(inner, 2);
    char* deep = new char[5];
    std::strcpy(deep, "deep");
    outer[1].setOwnedString(deep);
    frame.result(2).setOwnedArray(outer, 2);
}

// A result array its owner reuses from call to call.
ScriptValue staticValues[2];
void staticArray(void*, ScriptCallFrame& frame)
{
    staticValues[0].setInt(5);
    staticValues[1].setString("s");
    // setArray() passes no ownership. The elements are in static storage, so freeing or clearing
    // them after the call would break the next one.
    frame.result(0).setArray(staticValues, 2);
}

void untypedResults(void*, ScriptCallFrame& frame)
{
    // One result has no script form, one is a null text, and the third declared slot is left
    // untouched.
    frame.result(0).setPointer(&seen);
    frame.result(1).setString(nullptr);
}

int created = 0;
Entity* createReporting(ScriptCallFrame& frame)
{
    // A create function has no object to act on yet, hence the null.
    record(nullptr, frame);
    ++created;
    // The script gets only the entity's id, so the test that asked for the entity deletes it.
    return new ReportingEntity("DispatchLeaf");
}
Entity* createNothing(ScriptCallFrame& frame)
{
    record(nullptr, frame);
    return nullptr;
}

// A constructor-class record.
int liveRecords = 0;
// Declared ahead because singleton must exist before the destructor that clears it.
class Record;
Record* singleton = nullptr;
// Counts its live instances, so tests can see exactly when the userdata that owns a record deletes
// it, and whether that happens twice.
class Record : public ScriptObject {
public:
    Record() { ++liveRecords; }
    ~Record() override
    {
        --liveRecords;
        // Without this, newSingleton() would hand out the deleted record the next time.
        if (this == singleton) {
            singleton = nullptr;
        }
    }
    // The finalize natives write here, so letting one of them run on something that is no Record
    // would write into foreign memory.
    int finalizedBy = 0;
};
ScriptObject* newRecord(ScriptCallFrame& frame)
{
    record(nullptr, frame);
    return new Record;
}
// Hands out one record until it is collected.
ScriptObject* newSingleton(ScriptCallFrame&)
{
    // While the record lives, every call returns the same pointer, which must lead to the same
    // userdata.
    if (singleton == nullptr) {
        singleton = new Record;
    }
    return singleton;
}
// A record that always lands at one address, as the allocator often gives a
// new object the place of one just deleted; one at a time.
alignas(std::max_align_t) unsigned char placedStorage[sizeof(Record) + 64];
// Guards the single storage block: set when a record is placed there, cleared by operator delete.
bool placedLive = false;
// Its own operator new and delete are used even when the record is deleted through ScriptObject,
// because the destructor is virtual.
class PlacedRecord : public Record {
public:
    static void* operator new(size_t) { return placedStorage; }
    static void operator delete(void*) { placedLive = false; }
};
ScriptObject* newPlaced(ScriptCallFrame&)
{
    // Refusing a second record keeps two objects from sharing the storage. The script gets nil,
    // which the test using this class checks for.
    if (placedLive) {
        return nullptr;
    }
    placedLive = true;
    return new PlacedRecord;
}
void finalizeC(void* object, ScriptCallFrame& frame)
{
    // The void pointer was made from a ScriptObject pointer, so it is cast back to that first.
    // Going straight to Record would be wrong if the base did not start at the same address.
    static_cast<Record*>(static_cast<ScriptObject*>(object))->finalizedBy = 3;
    frame.result(0).setInt(3);
}

void finalizeA(void* object, ScriptCallFrame& frame)
{
    static_cast<Record*>(static_cast<ScriptObject*>(object))->finalizedBy = 1;
    // The three finalize natives return 1, 2 and 3, so the result tells which class's method ran.
    frame.result(0).setInt(1);
}
void finalizeB(void* object, ScriptCallFrame& frame)
{
    static_cast<Record*>(static_cast<ScriptObject*>(object))->finalizedBy = 2;
    frame.result(0).setInt(2);
}

// Test classes in the process-wide registry: DispatchBase <- DispatchMiddle <- DispatchLeaf.
void registerTestClasses()
{
    // The registry lives as long as the process while SetUp() runs for every test, so the classes
    // are registered on the first call only.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    ClassRegistry& registry = ClassRegistry::getInstance();
    Class* base = new Class("DispatchBase", nullptr, nullptr);
    // Four arguments are declared, one more than the test passes, so that the end of the
    // conversion can be checked too.
    base->addMethod(Method("baseOnly", &baseOnly, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}, {SV_STRING}));
    base->addMethod(Method("whoAmI", &hidden, {}, {SV_STRING}));
    registry.registerClass(base);
    // It has no methods of its own, so look-ups from the leaf must pass through it to reach the
    // base.
    Class* middle = new Class("DispatchMiddle", nullptr, base);
    registry.registerClass(middle);
    Class* leaf = new Class("DispatchLeaf", &createReporting, middle);
    // The same name as in the base class, with a native that answers "child" instead of "parent".
    leaf->addMethod(Method("whoAmI", &hiding, {}, {SV_STRING}));
    leaf->addMethod(Method("takeInt", &record, {SV_INT, SV_FLOAT}));
    registry.registerClass(leaf);
    registry.registerClass(new Class("DispatchNull", &createNothing, nullptr));
    Class* a = new Class("RecordA", &newRecord);
    a->addMethod(Method("finalize", &finalizeA, {}, {SV_INT}));
    a->addMethod(Method("setStuff", &record, {SV_INT, SV_FLOAT, SV_STRING}));
    registry.registerClass(a);
    Class* b = new Class("RecordB", &newRecord);
    b->addMethod(Method("finalize", &finalizeB, {}, {SV_INT}));
    registry.registerClass(b);
    Class* single = new Class("RecordSingle", &newSingleton);
    registry.registerClass(single);
    Class* placed = new Class("RecordPlaced", &newPlaced);
    placed->addMethod(Method("finalize", &finalizeC, {}, {SV_INT}));
    registry.registerClass(placed);
}

// SetUp() binds the natives above to script names in a new script system; tests then run script
// text and compare seen, the log and the script's globals. Classes stay in the process-wide
// registry, while script bindings are made again for each test.
class DispatchTest : public ScriptTestFixture {
protected:
    void SetUp() override
    {
        // Comes first because the registrations below need its system_.
        ScriptTestFixture::SetUp();
        registerTestClasses();
        seen = Seen();
        keptBoxes.clear();
        for (const char* name : {"baseOnly", "whoAmI", "takeInt"}) {
            // Only the name is bound, without a Method: the method to run is found at call time
            // from the class of the object whose id is passed.
            system_->registerFunction(&ScriptStubUtil::classMethod, name);
        }
        // The SV_NONE slot in the middle takes a value of any kind, and numbers arrive there as
        // floats.
        system_->registerMethod(&ScriptStubUtil::globalFunction,
                                Method("globalTyped", &record, {SV_INT, SV_FLOAT, SV_NONE, SV_BOOL}, {}));
        system_->registerMethod(&ScriptStubUtil::globalFunction, Method("keepTable", &keepTable, {SV_NONE}));
        system_->registerMethod(&ScriptStubUtil::globalFunction,
                                Method("globalTwelve", &record,
                                       {SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT,
                                        SV_INT, SV_INT, SV_INT}));
        system_->registerMethod(&ScriptStubUtil::globalFunction,
                                Method("manyResults", &manyResults, {}, {SV_INT, SV_BOOL, SV_FLOAT}));
        system_->registerMethod(&ScriptStubUtil::globalFunction,
                                Method("ownedResults", &ownedResults, {}, {SV_STRING, SV_NONE, SV_NONE}));
        system_->registerMethod(&ScriptStubUtil::globalFunction, Method("staticArray", &staticArray, {}, {SV_NONE}));
        system_->registerMethod(&ScriptStubUtil::globalFunction,
                                Method("untypedResults", &untypedResults, {}, {SV_NONE, SV_STRING, SV_NONE}));
        system_->registerFunction(&ScriptStubUtil::createFunction, "createLeaf", "DispatchLeaf");
        system_->registerFunction(&ScriptStubUtil::createFunction, "createNull", "DispatchNull");
        // Registering a name for a class that does not exist is accepted; the failure shows when
        // the script calls it.
        system_->registerFunction(&ScriptStubUtil::createFunction, "createUnknown", "NoSuchClass");
        for (const char* name : {"RecordA", "RecordB", "RecordSingle", "RecordPlaced"}) {
            system_->registerClass(name, nullptr, &ScriptStubUtil::constructorNew, &ScriptStubUtil::constructorGc);
            // setTableFunction() fills the table on top of the stack, so the class table is pushed
            // first and popped at the end to keep the stack level.
            system_->pushGlobal(name);
            system_->setTableFunction(&ScriptStubUtil::constructorMethod, "finalize");
            // Every record class gets this script function, but only RecordA has a native method
            // behind it.
            system_->setTableFunction(&ScriptStubUtil::constructorMethod, "setStuff");
            system_->pop();
        }
    }
    void TearDown() override
    {
        // The kept references belong to this state, so they are released before the base class
        // closes it.
        for (int* box : keptBoxes) {
            system_->releaseReference(box);
        }
        keptBoxes.clear();
        ScriptTestFixture::TearDown();
    }

    void setNumber(const char* name, double value)
    {
        lua_pushnumber(state(), value);
        lua_setglobal(state(), name);
    }
};

}  // namespace

TEST_F(DispatchTest, MethodCallReachesTheNativeWithObjectAndFloats)
{
    ReportingEntity leaf("DispatchLeaf");
    setNumber("id", leaf.getId());
    // The id picks the object and takes no slot in the frame, so 1, 2.5 and 3 arrive as arguments
    // 0 to 2.
    ASSERT_EQ(run("r = baseOnly(id, 1, 2.5, 3)"), 0);
    EXPECT_EQ(seen.calls, 1);
    // The native receives the address of the Entity part, so the comparison goes through Entity as
    // well.
    EXPECT_EQ(seen.object, static_cast<void*>(static_cast<Entity*>(&leaf)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen.frame.arg(i).type_, SV_FLOAT) << i;
    }
    EXPECT_FLOAT_EQ(seen.frame.arg(1).getFloat(), 2.5f);
    EXPECT_EQ(seen.frame.arg(3).type_, SV_NONE);
    EXPECT_EQ(text("r"), "base");
}

TEST_F(DispatchTest, EntityIdsRoundHalfToEvenAndAcceptNumericText)
{
    // Ids in a row: the one below, the one we aim at and the one above.
    std::vector<std::unique_ptr<ReportingEntity>> entities;
    // Five are needed because the highest index used below is even + 2, which can be 4.
    for (int i = 0; i < 5; ++i) {
        entities.push_back(std::make_unique<ReportingEntity>("DispatchLeaf"));
    }
    int base = entities[0]->getId();  // ids are consecutive
    // With base 10, even is 2 and evenId is 12: 12.5 goes to 12 (index 2), 13.5 to 14 (index 4),
    // the text '11' to index 1, and 10.7 - 1 = 9.7 to 10 (index 0). With base 11, even is 1.
    int even = (base + 1) % 2 == 0 ? 1 : 2;  // index of the first even id after base
    int evenId = base + even;
    struct Case { std::string idExpression; int index; };
    for (const Case& c : {Case{std::to_string(evenId) + ".5", even},           // halves go to the even id
                          Case{std::to_string(evenId + 1) + ".5", even + 2},   // also upwards
                          Case{"'" + std::to_string(base + 1) + "'", 1},      // numeric text
                          Case{std::to_string(base) + ".7 - 1", 0}}) {
        seen = Seen();
        ASSERT_EQ(run("baseOnly(" + c.idExpression + ")"), 0);
        EXPECT_EQ(seen.object, static_cast<void*>(static_cast<Entity*>(entities[c.index].get()))) << c.idExpression;
    }
}

TEST_F(DispatchTest, OwnMethodHidesTheParentsAndParentsAreSearched)
{
    ReportingEntity leaf("DispatchLeaf");
    ReportingEntity middle("DispatchMiddle");
    setNumber("leaf", leaf.getId());
    setNumber("middle", middle.getId());
    // The leaf has its own whoAmI, while the middle class finds the base's.
    run("a = whoAmI(leaf) b = whoAmI(middle) c = baseOnly(middle)");
    EXPECT_EQ(text("a"), "child");
    EXPECT_EQ(text("b"), "parent");
    EXPECT_EQ(text("c"), "base");
}

TEST_F(DispatchTest, RepeatedMethodCallsFollowMethodsAddedLaterAndTheClassNameText)
{
    // Classes of this test's own, so the shared ones stay as they are.
    static bool registered = false;
    // Static like the flag, since the class stays in the registry after the test ends.
    static Class* lateMiddle = nullptr;
    if (!registered) {
        registered = true;
        Class* base = new Class("LateBase", nullptr, nullptr);
        base->addMethod(Method("lateWho", &hidden, {}, {SV_STRING}));
        ClassRegistry::getInstance().registerClass(base);
        lateMiddle = new Class("LateMiddle", nullptr, base);
        ClassRegistry::getInstance().registerClass(lateMiddle);
        ClassRegistry::getInstance().registerClass(new Class("LateLeaf", nullptr, lateMiddle));
        Class* other = new Class("LateOther", nullptr, nullptr);
        // Another native under the same method name, so the answer "base" proves that the look-up
        // moved to this class.
        other->addMethod(Method("lateWho", &baseOnly, {}, {SV_STRING}));
        ClassRegistry::getInstance().registerClass(other);
    }
    system_->registerFunction(&ScriptStubUtil::classMethod, "lateWho");
    // The class name lives in a buffer, so the same address can name
    // another class later.
    char className[16];
    std::strcpy(className, "LateLeaf");
    ReportingEntity leaf(className);
    setNumber("id", leaf.getId());
    // Called twice so that the second call repeats a look-up which has already succeeded.
    run("a = lateWho(id) b = lateWho(id)");
    EXPECT_EQ(text("a"), "parent");
    EXPECT_EQ(text("b"), "parent");

    // Equal results mean that the middle class still inherits the method, so it is added only
    // once.
    if (lateMiddle->findMethod("lateWho") == lateMiddle->getParent()->findMethod("lateWho")) {
        lateMiddle->addMethod(Method("lateWho", &hiding, {}, {SV_STRING}));
    }
    // The new method sits between the leaf and the base, so an answer remembered from the earlier
    // calls would now be wrong.
    run("c = lateWho(id)");
    EXPECT_EQ(text("c"), "child");

    // Same entity and same address, but another text: the class must be told by the characters,
    // not by the pointer.
    std::strcpy(className, "LateOther");
    run("d = lateWho(id)");
    EXPECT_EQ(text("d"), "base");
}

TEST_F(DispatchTest, UnknownEntityIdLogsTheIdUnsignedAndTheCallStack)
{
    RecordingLogSink log;
    // The result goes through a local because "return whoAmI(-1)" would be a tail call, and
    // outer's own level would be missing from the listing. The id -1 is logged as 2^32 - 1 =
    // 4294967295.
    ASSERT_EQ(run("function outer() local v = whoAmI(-1) result = v end\nouter()"), 0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(typeOf("result"), "nil");
    std::string all = log.text();
    // A position of 0 means that the log starts with this text. The script lines below contain the
    // whole source, line break included, because run() uses the code as the chunk's name.
    EXPECT_EQ(all.find("Lua: Unknown entity id: 4294967295 method name: whoAmI\nCallstack:\n"), 0u) << all;
    // Level 1 is the script function that made the call, named after the call.
    EXPECT_NE(all.find("  function outer() local v = whoAmI(-1) result = v end\nouter()@1 (whoAmI)\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("    function outer() local v = whoAmI(-1) result = v end\nouter()@2 (outer)\n"),
              std::string::npos)
        << all;
}

TEST_F(DispatchTest, ObjectOfAnUnregisteredClassLogsTheClassName)
{
    // The entity itself is found by its id; it is the look-up of its class name that fails.
    ReportingEntity stranger("NavigationMesh");
    setNumber("id", stranger.getId());
    RecordingLogSink log;
    run("whoAmI(id)");
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(log.text().find("Lua: Unknown class Name: NavigationMesh method name: whoAmI\nCallstack:\n"), 0u)
        << log.text();
}

TEST_F(DispatchTest, KnownClassWithoutTheMethodAndBadFirstArgumentsAreSilent)
{
    ReportingEntity middle("DispatchMiddle");
    setNumber("id", middle.getId());
    RecordingLogSink log;
    // takeInt belongs to the leaf class only. The other calls pass nothing, a table and a boolean
    // where an id is expected.
    run("a = takeInt(id, 1) b = whoAmI() c = whoAmI({}) d = whoAmI(true)");
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(log.text(), "");
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(typeOf(name), "nil") << name;
    }
}

TEST_F(DispatchTest, DeclaredTypesDecideHowNumbersConvert)
{
    // One value shows three outcomes: 3.7 becomes 4 for SV_INT and stays 3.7 for SV_FLOAT and
    // SV_NONE. The fifth value, 99, has no declared slot.
    run("globalTyped(3.7, 3.7, 3.7, false, 99)");
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.frame.arg(0).type_, SV_INT);
    EXPECT_EQ(seen.frame.arg(0).value_.int_, 4);
    EXPECT_EQ(seen.frame.arg(1).type_, SV_FLOAT);
    EXPECT_FLOAT_EQ(seen.frame.arg(1).getFloat(), 3.7f);
    EXPECT_EQ(seen.frame.arg(2).type_, SV_FLOAT);
    EXPECT_EQ(seen.frame.arg(3).type_, SV_BOOL);
    EXPECT_FALSE(seen.frame.arg(3).value_.bool_);
    // Only the declared number of arguments is converted.
    EXPECT_EQ(seen.frame.arg(4).type_, SV_NONE);
}

TEST_F(DispatchTest, ValuesConvertByTheirKind)
{
    lua_pushlightuserdata(state(), &seen);
    lua_setglobal(state(), "pointer");
    // The declared types matter for numbers only: '12' stays a text in the SV_INT slot, and the
    // pointer stays a pointer in the SV_FLOAT slot.
    run("globalTyped('12', pointer, print, nil)");
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.frame.arg(0).type_, SV_STRING);  // a text stays a text
    EXPECT_EQ(seen.texts[0], "12");
    EXPECT_EQ(seen.frame.arg(1).type_, SV_POINTER);
    EXPECT_EQ(seen.frame.arg(1).value_.pointer_, &seen);
    EXPECT_EQ(seen.frame.arg(2).type_, SV_NONE);  // a function has no code
    EXPECT_EQ(seen.frame.arg(3).type_, SV_NONE);
    seen = Seen();
    // Fewer arguments than declared: the rest must arrive as SV_NONE.
    run("globalTyped(1)");
    EXPECT_EQ(seen.frame.arg(0).type_, SV_INT);
    EXPECT_EQ(seen.frame.arg(1).type_, SV_NONE);
}

TEST_F(DispatchTest, MethodCallCountsTheIdAmongItsArguments)
{
    // n counts the id too, so a declared argument one past the supplied ones
    // is converted as missing.
    ReportingEntity leaf("DispatchLeaf");
    setNumber("id", leaf.getId());
    run("takeInt(id, 2.5)");
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.frame.arg(0).type_, SV_INT);
    // 2.5 lies halfway and goes to the even neighbour 2, as entity ids do.
    EXPECT_EQ(seen.frame.arg(0).value_.int_, 2);
    EXPECT_EQ(seen.frame.arg(1).type_, SV_NONE);
}

TEST_F(DispatchTest, DeclaredArgumentsPastTheSuppliedOnesAreNoneWhateverTheStackHeldThere)
{
    // The first call leaves its values in the stack slots the second call's
    // missing arguments would occupy; they must not leak into the frame.
    struct Case {
        const char* code;
        // Arguments the native should see; the id of a method call is not counted.
        int supplied;
    };
    const Case cases[] = {
        {"local function f(...) end f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13) globalTwelve(7)", 1},
        {"local function f(...) end f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13) globalTwelve()", 0},
        {"local function f(...) end f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13) takeInt(id)", 0},
    };
    ReportingEntity leaf("DispatchLeaf");
    setNumber("id", leaf.getId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        seen = Seen();
        run(c.code);
        ASSERT_EQ(seen.calls, 1);
        for (int i = 0; i < ScriptCallFrame::NUM_SLOTS; ++i) {
            // Looks at every slot of the frame, so a value left over beyond the arguments would be
            // noticed too.
            EXPECT_EQ(seen.frame.slots_[i].type_, i < c.supplied ? SV_INT : SV_NONE) << "slot " << i;
        }
    }
}

TEST_F(DispatchTest, TableArgumentsArriveAsReferencesToThatVeryTable)
{
    ASSERT_EQ(run("t = {} u = {} keepTable(t) globalTyped(1, 2, u, true)"), 0);
    ASSERT_EQ(keptBoxes.size(), 1u);
    // The box holds a registry number. Fetching the table by it and comparing with rawequal()
    // proves identity, not just equal contents.
    lua_rawgeti(state(), LUA_REGISTRYINDEX, *keptBoxes[0]);
    lua_getglobal(state(), "t");
    EXPECT_TRUE(lua_rawequal(state(), -1, -2));
    lua_pop(state(), 2);
    // The middle argument: the reference was valid during the call.
    EXPECT_GE(seen.tableRefs[2], 1);
    // Only the type is read from the copied frame, because the box it points to was released after
    // the call.
    EXPECT_EQ(seen.frame.arg(2).type_, SV_TABLE_REF);
}

TEST_F(DispatchTest, ReferencesNotTakenAreReleasedAfterTheCall)
{
    // Lua hands a released reference number out again, so an untaken
    // reference shows up as the same number in the next call.
    run("globalTyped(1, 2, {}, true)");
    int first = seen.tableRefs[2];
    run("globalTyped(1, 2, {}, true)");
    // Each call passes a new table, so an equal number can only mean that the earlier reference
    // was given back.
    EXPECT_EQ(seen.tableRefs[2], first);
    // A taken one stays: the next call gets another number.
    run("keepTable({})");
    ASSERT_EQ(keptBoxes.size(), 1u);
    // The kept table gets the number just freed, which is why the next call has to receive another
    // one.
    EXPECT_EQ(*keptBoxes[0], first);
    run("globalTyped(1, 2, {}, true)");
    EXPECT_NE(seen.tableRefs[2], first);
    // Released by its owner, it is free again.
    system_->releaseReference(keptBoxes[0]);
    // Already released above, so TearDown() must not find it in the list and release it again.
    keptBoxes.clear();
    run("keepTable({})");
    run("globalTyped(1, 2, {}, true)");
    ASSERT_EQ(keptBoxes.size(), 1u);
    EXPECT_NE(seen.tableRefs[2], *keptBoxes[0]);
}

TEST_F(DispatchTest, ReferencesOfCreateCallsAreReleasedToo)
{
    run("createNull({})");
    int first = seen.tableRefs[0];
    // Without this check the test would also pass if no reference were made at all, since -1
    // equals -1.
    EXPECT_GE(first, 1);
    run("createNull({})");
    EXPECT_EQ(seen.tableRefs[0], first);
}

TEST_F(DispatchTest, ResultsArePushedByTheTypesTheNativeWrote)
{
    run("a, b, c = manyResults()");
    EXPECT_EQ(number("a"), -7);
    EXPECT_EQ(typeOf("b"), "boolean");
    EXPECT_EQ(number("c"), 0.25);
    // Three variables for three declared results: none of these slots yields a value that a script
    // can use.
    run("p, q, r = untypedResults()");
    EXPECT_EQ(typeOf("p"), "nil");  // pointers do not go back to scripts
    EXPECT_EQ(typeOf("q"), "nil");  // a null text
    EXPECT_EQ(typeOf("r"), "nil");  // a slot never written
}

TEST_F(DispatchTest, OwnedStringsAndNestedArraysBecomeTextAndTables)
{
    // nest[1] is itself a table, so nest[1][1] is "a" and nest[1][2] is false, while nest[2] is
    // the owned text.
    ASSERT_EQ(run("s, arr, nest = ownedResults()"
                  " n = #arr a1 = arr[1] a2 = arr[2] a3 = arr[3]"
                  " inner = nest[1][1] innerB = tostring(nest[1][2]) deep = nest[2]"),
              0);
    EXPECT_EQ(text("s"), "owned");
    EXPECT_EQ(number("n"), 3);
    EXPECT_EQ(number("a1"), 10);
    EXPECT_EQ(number("a2"), 20);
    EXPECT_EQ(number("a3"), 30);
    EXPECT_EQ(text("inner"), "a");
    EXPECT_EQ(text("innerB"), "false");
    EXPECT_EQ(text("deep"), "deep");
}

TEST_F(DispatchTest, PlainArraysAreLeftToTheirOwner)
{
    run("a = staticArray()");
    // The elements must keep their types after being pushed; clearing them would suit an owned
    // array but not this one.
    EXPECT_EQ(staticValues[0].type_, SV_INT);
    EXPECT_EQ(staticValues[1].type_, SV_STRING);
    run("b = staticArray() x = b[1] y = b[2]");
    EXPECT_EQ(number("x"), 5);
    EXPECT_EQ(text("y"), "s");
}

TEST_F(DispatchTest, GlobalWithoutMethodGivesNothing)
{
    // Bound by name alone, so globalFunction finds no Method to run. That yields nil and no log
    // line.
    system_->registerFunction(&ScriptStubUtil::globalFunction, "unboundGlobal");
    RecordingLogSink log;
    run("v = unboundGlobal(1, 2)");
    EXPECT_EQ(typeOf("v"), "nil");
    EXPECT_EQ(log.text(), "");
}

TEST_F(DispatchTest, CreateFunctionsReturnTheNewEntityIdWithFloatArguments)
{
    int before = created;
    ASSERT_EQ(run("id = createLeaf('name', 3)"), 0);
    EXPECT_EQ(created, before + 1);
    EXPECT_EQ(seen.frame.arg(0).type_, SV_STRING);
    EXPECT_EQ(seen.frame.arg(1).type_, SV_FLOAT);  // no Method: every number a float
    // The script received a plain number, and the registry leads from it back to the entity.
    Entity* made = EntityRegistry::getInstance().findEntity(static_cast<int>(number("id")));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getClassName(), "DispatchLeaf");
    run("r = whoAmI(id)");
    EXPECT_EQ(text("r"), "child");
    // No userdata stands behind a created entity, so the collector will not delete it.
    delete made;
}

TEST_F(DispatchTest, CreateWithNullResultOrUnknownClass)
{
    RecordingLogSink log;
    // select('#', ...) counts the values returned. 0 shows that nothing was pushed, which
    // assigning to a variable cannot tell from a nil.
    run("a = createNull() n = select('#', createNull())");
    EXPECT_EQ(typeOf("a"), "nil");
    EXPECT_EQ(number("n"), 0);
    EXPECT_EQ(log.text(), "");
    run("b = createUnknown(1)");
    EXPECT_EQ(typeOf("b"), "nil");
    EXPECT_EQ(log.text(), "Can't create new class, unknown Class Name: NoSuchClass\n");
}

TEST_F(DispatchTest, ConstructorClassesHandOutUserdata)
{
    int before = liveRecords;
    // Both call forms must work. The class table serves as the metatable of its userdata, which is
    // how a:finalize() finds its function.
    ASSERT_EQ(run("a = RecordA.new() b = RecordA:new() ta = type(a) same = rawequal(a, b)"
                  " mt = getmetatable(a) == RecordA"),
              0);
    EXPECT_EQ(text("ta"), "userdata");
    EXPECT_EQ(liveRecords, before + 2);
    // Booleans are turned into 1 and 0 because number() reads numbers.
    run("x = rawequal(a, b) and 1 or 0 y = (getmetatable(a) == RecordA) and 1 or 0");
    EXPECT_EQ(number("x"), 0);
    EXPECT_EQ(number("y"), 1);
    // Collection deletes the records.
    run("a = nil b = nil collectgarbage() collectgarbage()");
    // Each userdata owns its record, so losing the last script reference ends in the record's
    // deletion.
    EXPECT_EQ(liveRecords, before);
}

TEST_F(DispatchTest, ColonFormNewDropsTheClassTableOnly)
{
    // The colon passes RecordA itself as the first argument. It is dropped, so 5 is argument 0 and
    // 'x' is argument 1.
    run("o = RecordA:new(5, 'x')");
    EXPECT_EQ(seen.frame.arg(0).type_, SV_FLOAT);
    EXPECT_EQ(seen.texts[1], "x");
}

TEST_F(DispatchTest, PushingOneRecordTwiceGivesOneUserdata)
{
    int before = liveRecords;
    // Two userdata for one record would each delete it when collected, so the second call must
    // return the first one.
    run("a = RecordSingle.new() b = RecordSingle.new() same = rawequal(a, b) and 1 or 0");
    EXPECT_EQ(number("same"), 1);
    EXPECT_EQ(liveRecords, before + 1);
    run("a = nil b = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(liveRecords, before);
}

TEST_F(DispatchTest, OneMethodNameServesEveryConstructorClass)
{
    // Both classes share the one C function bound as finalize, so the native has to be chosen by
    // the record's class.
    run("a = RecordA.new() b = RecordB.new() ra = a:finalize() rb = b:finalize()");
    EXPECT_EQ(number("ra"), 1);
    EXPECT_EQ(number("rb"), 2);
    // Methods on records use their declared types as well: 2.5 becomes 2 in the SV_INT slot and
    // stays a float in the next.
    run("a:setStuff(2.5, 2.5, 'z')");
    EXPECT_EQ(seen.frame.arg(0).type_, SV_INT);
    EXPECT_EQ(seen.frame.arg(0).value_.int_, 2);
    EXPECT_EQ(seen.frame.arg(1).type_, SV_FLOAT);
    EXPECT_EQ(seen.texts[2], "z");
    // A class without the method: nothing.
    seen = Seen();
    // The script function exists in RecordB's table, but the class has no such method, so the call
    // ends without a native.
    run("v = b:setStuff(1)");
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(DispatchTest, ConstructorMethodsOnOtherValuesLog)
{
    RecordingLogSink log;
    run("RecordA.finalize(5)");
    EXPECT_EQ(log.text(), "No meta table\n");
    log.clear();
    // An empty metatable names no class, which is why the logged class name is empty and two
    // spaces follow each other.
    run("RecordA.finalize(setmetatable({}, {}))");
    EXPECT_EQ(log.text(), "Lua: Unknown class Name:  method name: finalize\n");
    // A userdata of no class of ours is smaller than a record: its bytes
    // are never read as an object (found by the script-API torture).
    log.clear();
    // newproxy(true) gives a userdata with a fresh, empty metatable, so it must end in the same
    // message as the table.
    run("RecordA.finalize(newproxy(true))");
    EXPECT_EQ(log.text(), "Lua: Unknown class Name:  method name: finalize\n");
}

TEST_F(DispatchTest, TheFinaliserReachedByAScriptDeletesOnlyOurOwnRecords)
{
    // Through the debug library a script reaches "__gc" and hands it
    // anything: only a record of ours is deleted, and only once.
    int before = liveRecords;
    // The class metatable is found in the registry under the class name. a is still held by a
    // global when gc(a) runs, so the deletion comes from that call and not from the collector; the
    // second call must do nothing.
    ASSERT_EQ(run("gc = debug.getregistry().RecordA.__gc\n"
                  "a = RecordA.new()\n"
                  "for _, v in ipairs({newproxy(true), io.stdout, 5, 'text', {}}) do gc(v) end\n"
                  "kept = io.type(io.stdout)\n"
                  "gc(a) gc(a)"),
              0);
    // io.type() would say "closed file" if the finaliser had acted on the handle.
    EXPECT_EQ(text("kept"), "file");
    EXPECT_EQ(liveRecords, before);
}

TEST_F(DispatchTest, AFileHandleGivenAClassMetatableIsNoRecord)
{
    // A userdata of a pointer's size that the engine did not make: its
    // methods must not write into the file's memory, its finaliser must not
    // delete it, and the file works on once its own metatable is back.
    int before = liveRecords;
    seen = Seen();
    // With RecordA's metatable the file passes for a record by its look. The methods are tried
    // through the value and by name, and the finaliser by hand, before the file gets its own
    // metatable back to be used.
    ASSERT_EQ(run("f = io.tmpfile()\n"
                  "own = debug.getmetatable(f)\n"
                  "debug.setmetatable(f, debug.getregistry().RecordA)\n"
                  "r1 = f:finalize()\n"
                  "r2 = RecordA.finalize(f)\n"
                  "f:setStuff(1, 2, 'x')\n"
                  "debug.getregistry().RecordA.__gc(f)\n"
                  "debug.setmetatable(f, own)\n"
                  "f:write('still a file') f:seek('set') back = f:read('*a') f:close()"),
              0);
    EXPECT_EQ(typeOf("r1"), "nil");
    EXPECT_EQ(typeOf("r2"), "nil");
    EXPECT_EQ(seen.calls, 0) << "no native method ran on the file";
    EXPECT_EQ(text("back"), "still a file");
    EXPECT_EQ(liveRecords, before);
}

TEST_F(DispatchTest, ARecordUnderAnotherClassesMetatableIsNotThatClasses)
{
    // The tag proves a record is ours; the record's own class proves which
    // class's methods may take it.
    RecordingLogSink log;
    // Record a is presented as a RecordB through its metatable and then by a direct call, and both
    // must give nil. With its own metatable back, the same record answers 1 again.
    ASSERT_EQ(run("a = RecordA.new() b = RecordB.new()\n"
                  "debug.setmetatable(a, debug.getmetatable(b))\n"
                  "wrong = a:finalize()\n"
                  "wrongByName = RecordB.finalize(a)\n"
                  "debug.setmetatable(a, debug.getregistry().RecordA)\n"
                  "right = a:finalize()"),
              0);
    EXPECT_EQ(typeOf("wrong"), "nil");
    EXPECT_EQ(typeOf("wrongByName"), "nil");
    EXPECT_EQ(number("right"), 1);
    EXPECT_TRUE(log.contains("Lua: RecordB.finalize: the value is a RecordA record, not a RecordB one\n"))
        << log.text();
}

TEST_F(DispatchTest, NewAfterAFinaliserCalledByHandGivesAFreshLiveRecord)
{
    // The new object takes the place of the one just deleted: the userdata
    // of the old must not be handed out for it.
    RecordingLogSink log;
    const int before = liveRecords;
    // In each round old stays in a local, so its userdata is still alive when new is created at
    // the same address and rawequal() compares two real values. The closing gc(new) frees the
    // storage for the next round.
    ASSERT_EQ(run("gc = debug.getregistry().RecordPlaced.__gc\n"
                  "fresh, answered = 0, 0\n"
                  "for i = 1, 20 do\n"
                  "  local old = RecordPlaced.new()\n"
                  "  gc(old)\n"
                  "  local new = RecordPlaced.new()\n"
                  "  if new ~= nil and not rawequal(old, new) then fresh = fresh + 1 end\n"
                  "  if new ~= nil and new:finalize() == 3 then answered = answered + 1 end\n"
                  "  stale = old:finalize()\n"
                  "  gc(new)\n"
                  "end"),
              0);
    // One for each of the 20 rounds: new was neither nil nor the userdata of the deleted record.
    EXPECT_EQ(number("fresh"), 20);
    EXPECT_EQ(number("answered"), 20);
    EXPECT_EQ(typeOf("stale"), "nil");
    EXPECT_TRUE(log.contains("Lua: RecordPlaced.finalize: the record was finalised (its __gc has run)\n"))
        << log.text();
    // The dead userdata are collected here and their __gc runs again. A second deletion would push
    // liveRecords below its starting value.
    run("collectgarbage() collectgarbage()");
    EXPECT_EQ(liveRecords, before);
    EXPECT_FALSE(placedLive);
}

TEST_F(DispatchTest, ClosingTheStateDeletesLiveRecords)
{
    int before = liveRecords;
    // The global keeps the record reachable, so nothing but closing the state can delete it.
    run("keep = RecordA.new()");
    EXPECT_EQ(liveRecords, before + 1);
    TearDown();
    EXPECT_EQ(liveRecords, before);
    // gtest calls TearDown() once more after the test, so there has to be a system to close again.
    SetUp();
}

TEST_F(DispatchTest, EnvironmentNamedAfterAConstructorClassIsItsTable)
{
    const char* code = "helper = 3";
    // The last argument names the environment: the chunk's globals are written to RecordA's table
    // and not to the real globals.
    system_->loadBuffer(code, strlen(code), "helper.lua", "RecordA");
    EXPECT_EQ(typeOf("helper"), "nil");
    run("v = RecordA.helper");
    EXPECT_EQ(number("v"), 3);
}
