// The element observer: told which element's reader is about to run and
// when it has returned, so that with XmlAttributes' lookup observer a tool
// sees which attributes each element's reader asks for.
#include "OxsLoaderFixture.h"

#include "base/util/XmlAttributes.h"
#include "scenefile/OxsElementTable.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Recording {
    std::vector<int> events; // element states as told, SKIP_STATE after each reader
    int current = OxsElementTable::SKIP_STATE;
    std::map<std::string, std::set<std::string>> asked; // element name -> attribute names
    std::set<std::string> outside;                      // names asked while no reader ran

    static void onElement(void* context, int state)
    {
        Recording& r = *static_cast<Recording*>(context);
        r.events.push_back(state);
        r.current = state;
    }
    static void onLookup(void* context, const char* name)
    {
        Recording& r = *static_cast<Recording*>(context);
        if (r.current == OxsElementTable::SKIP_STATE)
            r.outside.insert(name);
        else
            r.asked[OxsElementTable::getState(r.current).name].insert(name);
    }
};

class OxsLoaderElementObserverTest : public OxsLoaderFixture {
protected:
    void SetUp() override
    {
        OxsLoaderFixture::SetUp();
        OxsLoader::setElementObserver(&Recording::onElement, &recording_);
        XmlAttributes::setLookupObserver(&Recording::onLookup, &recording_);
    }
    void TearDown() override
    {
        XmlAttributes::setLookupObserver(nullptr, nullptr);
        OxsLoader::setElementObserver(nullptr, nullptr);
        OxsLoaderFixture::TearDown();
    }
    Recording recording_;
};

} // namespace

TEST_F(OxsLoaderElementObserverTest, EachReaderIsToldBeforeItRunsAndEndedAfter)
{
    ASSERT_NE(loadText(doc("<Files><File fileId=\"1\" filename=\"a.png\"/></Files>\n" +
                           scene("<Camera name=\"eye\" fov=\"60\" nearClip=\"1\" farClip=\"100\"/>\n"
                                 "<Unknown name=\"x\"/>\n"))),
              nullptr);
    // oxS, File, Scene, Camera have readers; Files (none) and Unknown (not in
    // the table) are not told.
    std::vector<std::string> told;
    for (size_t i = 0; i < recording_.events.size(); i += 2) {
        told.push_back(OxsElementTable::getState(recording_.events[i]).name);
        ASSERT_LT(i + 1, recording_.events.size());
        EXPECT_EQ(recording_.events[i + 1], OxsElementTable::SKIP_STATE) << "no end after " << told.back();
    }
    EXPECT_EQ(told, (std::vector<std::string>{"oxS", "File", "Scene", "Camera"}));
}

TEST_F(OxsLoaderElementObserverTest, LookupsAreSeenUnderTheElementWhoseReaderAsked)
{
    ASSERT_NE(loadText(doc(scene("<Camera name=\"eye\" fov=\"60\" nearClip=\"1\" farClip=\"100\"/>\n"
                                 "<Light name=\"sun\" type=\"spot\"/>\n"))),
              nullptr);
    const std::set<std::string>& camera = recording_.asked["Camera"];
    for (const char* name : {"name", "fov", "nearClip", "farClip", "translation", "nodeId"})
        EXPECT_EQ(camera.count(name), 1u) << name;
    EXPECT_EQ(camera.count("coneAngle"), 0u) << "a Light's attribute seen under the Camera";
    const std::set<std::string>& light = recording_.asked["Light"];
    for (const char* name : {"type", "coneAngle", "dropOff", "castShadowMap"})
        EXPECT_EQ(light.count(name), 1u) << name;
    EXPECT_EQ(light.count("fov"), 0u);
    EXPECT_TRUE(recording_.outside.empty()) << *recording_.outside.begin();
}
