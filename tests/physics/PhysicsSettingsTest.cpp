// Reading physics.xml into the physics settings: defaults and key rules.
#include "physics/PhysicsManager.h"
#include "physics/PhysicsSettings.h"

#include "base/io/NativeFile.h"
#include "base/io/XMLConfigFile.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <ostream>
#include <string>

namespace {

// Checks how physics.xml becomes a PhysicsSettings value. Each test hands readDocument() a small
// XML text, which is written to a temporary file, loaded as a configuration file and read by
// PhysicsManager::readSettings(). Two tables drive most of the cases: one pairs a key with a check
// on the resulting settings, the other pairs unusable values with the settings that must remain
// and the log line that must appear. A log sink has to exist before the document is read, or the
// refusals are missed.
PhysicsSettings readDocument(const std::string& xml)
{
    TempDir dir;
    dir.writeFile("physics.xml", xml);
    XMLConfigFile file(new NativeFile(dir.file("physics.xml"), File::MODE_READ), "physics.xml");
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // so cannot be used in a function that returns one.
    EXPECT_TRUE(file.isLoaded());
    return PhysicsManager::readSettings(file);
}

TEST(PhysicsSettingsTest, DefaultsWithoutKeys)
{
    const PhysicsSettings s = readDocument("<physics/>");
    EXPECT_FALSE(s.remoteDebuggerEnabled);
    EXPECT_FLOAT_EQ(s.defaultSkinWidth, 0.01f);
    EXPECT_FALSE(s.remoteDebuggerHost.empty());
    EXPECT_EQ(s.remoteDebuggerPort, 5425u);
    EXPECT_EQ(s.gravity, Vector3(0.0f, -9.81f, 0.0f));
    // Without the key the bounds span the whole float range, so they limit nothing.
    EXPECT_EQ(s.worldBoundsMin, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(s.worldBoundsMax, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_FALSE(s.multithreading);
    // The file was read: without the key the thread count is 0.
    EXPECT_EQ(s.threads, 0);
    EXPECT_FLOAT_EQ(s.timestep, 0.0166f);
    EXPECT_EQ(s.maxIterations, 2u);
    EXPECT_TRUE(s.reportInfoMessages);
    EXPECT_TRUE(s.reportWarnings);
    EXPECT_FALSE(s.memoryStats);
}

// A settings object that never went through a file has 2 threads. Reading a document overwrites
// that even when the key is absent, which is why the test above expects 0.
TEST(PhysicsSettingsTest, ConstructedDefaultsKeepTwoThreads)
{
    EXPECT_EQ(PhysicsSettings().threads, 2);
}

struct SettingsCase {
    const char* name;
    const char* body;  // inside the root element
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*check)(const PhysicsSettings&);
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failures.
// Without it the struct would be dumped as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class PhysicsSettingsKeyTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(PhysicsSettingsKeyTest, AppliesKey)
{
    GetParam().check(readDocument(std::string("<physics>") + GetParam().body + "</physics>"));
}

// Missing numbers keep their defaults: gravity "0 -20" leaves z at 0. Each gravity component is
// judged alone: -1e5 is held at -10000, while in "3 -1e20 0" the y value is refused and stays
// -9.81, though x still becomes 3. The names double as test names, so they must be unique and hold
// only letters, digits or underscores.
const SettingsCase SETTINGS_CASES[] = {
    {"skinWidth", "<default_skin_width>0.05</default_skin_width>",
     [](const PhysicsSettings& s) { EXPECT_FLOAT_EQ(s.defaultSkinWidth, 0.05f); }},
    {"skinWidthZero", "<default_skin_width>0</default_skin_width>",
     [](const PhysicsSettings& s) { EXPECT_FLOAT_EQ(s.defaultSkinWidth, 0.01f); }},
    {"gravityTwoNumbers", "<gravity>0 -20</gravity>", [](const PhysicsSettings& s) { EXPECT_EQ(s.gravity, Vector3(0, -20, 0)); }},
    {"gravityThree", "<gravity>1 2 3</gravity>", [](const PhysicsSettings& s) { EXPECT_EQ(s.gravity, Vector3(1, 2, 3)); }},
    {"worldBounds", "<world_bounds><min>-10 -20 -30</min><max>10</max></world_bounds>",
     [](const PhysicsSettings& s) {
         EXPECT_EQ(s.worldBoundsMin, Vector3(-10, -20, -30));
         // The max element gives just one number, so x becomes 10 while y and z stay unbounded.
         EXPECT_EQ(s.worldBoundsMax, Vector3(10, FLT_MAX, FLT_MAX));
     }},
    {"debuggerEnabled", "<visual_remote_debugger enable=\"TRUE\" hostname=\"vrd.example\" portnumber=\"6000\"/>",
     [](const PhysicsSettings& s) {
         // The value "TRUE" is accepted: the comparison ignores case. Other words such as "yes" or
         // "1" do not count as true in the cases below.
         EXPECT_TRUE(s.remoteDebuggerEnabled);
         EXPECT_EQ(s.remoteDebuggerHost, "vrd.example");
         EXPECT_EQ(s.remoteDebuggerPort, 6000u);
     }},
    {"debuggerPortZero", "<visual_remote_debugger enable=\"true\" portnumber=\"0\"/>",
     [](const PhysicsSettings& s) { EXPECT_EQ(s.remoteDebuggerPort, 5425u); }},
    // Host and port count only with the debugger enabled.
    {"debuggerDisabled", "<visual_remote_debugger hostname=\"vrd.example\" portnumber=\"6000\"/>",
     [](const PhysicsSettings& s) {
         EXPECT_FALSE(s.remoteDebuggerEnabled);
         // The default host is not spelled out here. It is enough that the name from the file was
         // ignored.
         EXPECT_NE(s.remoteDebuggerHost, "vrd.example");
         EXPECT_EQ(s.remoteDebuggerPort, 5425u);
     }},
    {"multithreading", "<multithreading enable=\"True\" threads=\"4\"/>",
     [](const PhysicsSettings& s) {
         EXPECT_TRUE(s.multithreading);
         EXPECT_EQ(s.threads, 4);
     }},
    {"multithreadingNotTrue", "<multithreading enable=\"yes\"/>", [](const PhysicsSettings& s) { EXPECT_FALSE(s.multithreading); }},
    {"simulation", "<simulation><timestep>0.01</timestep><maxiter>5</maxiter></simulation>",
     [](const PhysicsSettings& s) {
         EXPECT_FLOAT_EQ(s.timestep, 0.01f);
         EXPECT_EQ(s.maxIterations, 5u);
     }},
    {"simulationZeros", "<simulation><timestep>0</timestep><maxiter>0</maxiter></simulation>",
     [](const PhysicsSettings& s) {
         // Zero counts as not set for both keys, so the defaults remain rather than a step of no
         // length or no iterations.
         EXPECT_FLOAT_EQ(s.timestep, 0.0166f);
         EXPECT_EQ(s.maxIterations, 2u);
     }},
    {"timestepNegative", "<simulation><timestep>-1</timestep></simulation>",
     [](const PhysicsSettings& s) { EXPECT_FLOAT_EQ(s.timestep, 0.0166f); }},
    // Values past what the solver steps are held to its range.
    {"timestepHugeIsClamped", "<simulation><timestep>5</timestep></simulation>",
     [](const PhysicsSettings& s) { EXPECT_FLOAT_EQ(s.timestep, 1.0f); }},
    {"maxiterNegativeIsRefused", "<simulation><maxiter>-5</maxiter></simulation>",
     [](const PhysicsSettings& s) { EXPECT_EQ(s.maxIterations, 2u); }},
    {"gravityHugeIsClamped", "<gravity>0 -1e5 0</gravity>",
     [](const PhysicsSettings& s) { EXPECT_EQ(s.gravity, Vector3(0, -10000, 0)); }},
    {"gravityBeyondAnyWorldIsRefused", "<gravity>3 -1e20 0</gravity>",
     [](const PhysicsSettings& s) { EXPECT_EQ(s.gravity, Vector3(3, -9.81f, 0)); }},
    {"memoryStats", "<memory_stats enable=\"tRuE\"/>", [](const PhysicsSettings& s) { EXPECT_TRUE(s.memoryStats); }},
    {"memoryStatsNotTrue", "<memory_stats enable=\"1\"/>", [](const PhysicsSettings& s) { EXPECT_FALSE(s.memoryStats); }},
    // An out-of-range integer is clamped, not undefined.
    {"threadsClamped", "<multithreading threads=\"99999999999\"/>",
     [](const PhysicsSettings& s) { EXPECT_EQ(s.threads, 2147483647); }},
};

INSTANTIATE_TEST_SUITE_P(Keys, PhysicsSettingsKeyTest, ::testing::ValuesIn(SETTINGS_CASES),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(PhysicsSettingsTest, RootNameComparedWithoutCase)
{
    const PhysicsSettings s = readDocument("<PHYSICS><gravity>0 -3 0</gravity></PHYSICS>");
    EXPECT_EQ(s.gravity, Vector3(0, -3, 0));
}

}  // namespace

namespace {

// A value physics.xml cannot use is refused with a line that names its key
// and its value; the setting keeps what it had.
struct RefusedSettingCase {
    // Also serves as the test's name in the instantiation below, so the rules for GoogleTest names
    // apply.
    const char* name;
    const char* xml;
    // The three vectors are the complete expected result, not just the refused part, so a refusal
    // that spills over into another setting also fails.
    Vector3 gravity;
    Vector3 boundsMin;
    Vector3 boundsMax;
    // Searched for inside the recorded log, with its line end, so the message must finish exactly
    // as written here.
    const char* line;
};

void PrintTo(const RefusedSettingCase& c, std::ostream* os) { *os << c.name; }

class PhysicsSettingsRefusalTest : public ::testing::TestWithParam<RefusedSettingCase> {};

TEST_P(PhysicsSettingsRefusalTest, NamesTheKeyAndTheValue)
{
    const RefusedSettingCase& c = GetParam();
    // Must be created before the document is read, since the refusals are logged during the
    // reading.
    RecordingLogSink log;
    const PhysicsSettings s = readDocument(std::string("<physics>") + c.xml + "</physics>");
    EXPECT_EQ(s.gravity, c.gravity);
    EXPECT_EQ(s.worldBoundsMin, c.boundsMin);
    EXPECT_EQ(s.worldBoundsMax, c.boundsMax);
    EXPECT_TRUE(log.contains(c.line)) << log.text();
}

// These must stay above the table, which copies them: objects in one file are initialised in the
// order they are defined.
const Vector3 kGravity(0.0f, -9.81f, 0.0f);
const Vector3 kLowest(-FLT_MAX, -FLT_MAX, -FLT_MAX);
const Vector3 kLargest(FLT_MAX, FLT_MAX, FLT_MAX);

// Gravity is refused by component, counted from 1 in the message, and the line names the first bad
// one: "0 down 0" fails at component 2, which stays -9.81. Bounds are refused as a pair: with min
// 5 above max -5 on y, the x and z values are dropped too, although they are in order. 3e38 and
// 1e38 are both finite floats, so that case fails on order alone.
const RefusedSettingCase REFUSED_CASES[] = {
    {"gravityNaN", "<gravity>nan nan nan</gravity>", kGravity, kLowest, kLargest,
     "Physics: physics.gravity refused for object physics.xml, \"nan nan nan\" has no number at component 1, it "
     "stays 0\n"},
    {"gravityWord", "<gravity>0 down 0</gravity>", Vector3(0, -9.81f, 0), kLowest, kLargest,
     "Physics: physics.gravity refused for object physics.xml, \"0 down 0\" has no number at component 2, it stays "
     "-9.81\n"},
    {"gravityBeyondAnyWorld", "<gravity>0 -1e30 0</gravity>", kGravity, kLowest, kLargest,
     "Physics: physics.gravity refused for object physics.xml, the gravity is not a finite number in range "
     "(gravity -1e+30 is beyond 1e+15)\n"},
    {"boundsInverted", "<world_bounds><min>-10 5 -10</min><max>10 -5 10</max></world_bounds>", kGravity, kLowest,
     kLargest,
     "Physics: physics.world_bounds refused for object physics.xml, min 5 is above max -5 on y, the bounds stay as "
     "they were\n"},
    {"boundsFarInverted", "<world_bounds><min>0 0 3e38</min><max>1 1 1e38</max></world_bounds>", kGravity, kLowest,
     kLargest,
     "Physics: physics.world_bounds refused for object physics.xml, min 3e+38 is above max 1e+38 on z, the bounds "
     "stay as they were\n"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, PhysicsSettingsRefusalTest, ::testing::ValuesIn(REFUSED_CASES),
                         [](const ::testing::TestParamInfo<RefusedSettingCase>& info) {
                             return std::string(info.param.name);
                         });

// On z both bounds are -1. Equal values are accepted, since a pair is refused when min is above
// max, not when they meet.
TEST(PhysicsSettingsTest, BoundsInOrderAreKept)
{
    RecordingLogSink log;
    const PhysicsSettings s =
        readDocument("<physics><world_bounds><min>-10 -1000000 -1</min><max>10 1000000 -1</max></world_bounds></physics>");
    EXPECT_EQ(s.worldBoundsMin, Vector3(-10, -1000000, -1));
    EXPECT_EQ(s.worldBoundsMax, Vector3(10, 1000000, -1));
    // The log must be entirely empty: bounds in order, even a million metres out, cause no message
    // at all.
    EXPECT_EQ(log.text(), "");
}

}  // namespace
