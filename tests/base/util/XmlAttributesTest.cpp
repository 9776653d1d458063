/*
 * Checks the observer that is told each name passed to XmlAttributes::find. A guard object
 * installs the recorder with its own vector as the context and clears it on destruction, so no
 * later lookup writes into a dead vector.
 */
#include "base/util/XmlAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

void record(void* context, const char* name)
{
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// Installs the recorder for one test and always takes it away again.
struct ObservedLookups {
    // names is already constructed when the constructor body runs, so its address can be handed
    // out here.
    ObservedLookups() { XmlAttributes::setLookupObserver(&record, &names); }
    ~ObservedLookups() { XmlAttributes::setLookupObserver(nullptr, nullptr); }
    std::vector<std::string> names;
};

} // namespace

TEST(XmlAttributes, LookupObserverSeesEveryNameAskedForFoundOrNot)
{
    const char* attributes[] = {"id", "1", "name", "a", nullptr};
    ObservedLookups observed;
    EXPECT_STREQ(XmlAttributes::find("name", attributes), "a");
    EXPECT_EQ(XmlAttributes::find("missing", attributes), nullptr);
    // Two lookups in one line, hence the two last entries in the expected list.
    EXPECT_EQ(XmlAttributes::find("name", attributes), XmlAttributes::find("name", attributes));
    EXPECT_EQ(observed.names, (std::vector<std::string>{"name", "missing", "name", "name"}));

    // The guard clears the observer again at the end, so clearing twice must be harmless.
    XmlAttributes::setLookupObserver(nullptr, nullptr);
    XmlAttributes::find("id", attributes);
    EXPECT_EQ(observed.names.size(), 4u) << "a removed observer still saw a lookup";
}

TEST(XmlAttributes, LookupObserverSeesOnlyTheThreadThatInstalledIt)
{
    const char* attributes[] = {"id", "1", nullptr};
    ObservedLookups observed;
    std::thread other([&] { XmlAttributes::find("fromOtherThread", attributes); });
    // Joining first keeps the two lookups from overlapping.
    other.join();
    XmlAttributes::find("fromThisThread", attributes);
    EXPECT_EQ(observed.names, (std::vector<std::string>{"fromThisThread"}));
}
