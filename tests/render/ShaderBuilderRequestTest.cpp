// Asking the shader builder ahead for keys: their programs are submitted
// together and stay outstanding until a key is taken, which waits for that
// key's programs only; results and cache files are those of a plain lookup.
#include "render/ShaderBuilder.h"

#include "ShaderBuilderFixture.h"

#include "support/FakeShaderDevice.h"
#include "render/Shader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using fakedevice::FakeShaderDevice;

namespace {

// Hands out tickets and records which are outstanding; a program is made
// only when its ticket is finished.
class TicketDevice : public FakeShaderDevice {
public:
    uint64_t submitShader(const ShaderDesc& desc) override
    {
        const uint64_t ticket = next++;
        outstanding.insert(ticket);
        vertexTicket[ticket] = desc.vertexLevel != 0;
        mostOutstanding = std::max(mostOutstanding, outstanding.size());
        return ticket;
    }
    // Making the program here rather than in submitShader is what lets the tests tell asking from
    // compiling: cgCompiles stays 0 until a ticket is finished, however many were submitted.
    IShaderObject* finishShader(uint64_t ticket, const ShaderDesc& desc) override
    {
        EXPECT_EQ(1u, outstanding.count(ticket)) << "ticket " << ticket << " finished twice or never submitted";
        outstanding.erase(ticket);
        finished.push_back(ticket);
        return createShader(desc);
    }
    // Tickets start at 1 and each key takes two, vertex first, so the first key asked for holds 1
    // and 2, the second 3 and 4, the third 5 and 6.
    uint64_t next = 1;
    std::set<uint64_t> outstanding;
    std::map<uint64_t, bool> vertexTicket;
    std::vector<uint64_t> finished;
    size_t mostOutstanding = 0;
};

bool exists(const std::string& path) { return std::ifstream(path).good(); }

class ShaderBuilderRequestTest : public ShaderBuilderFixture<TicketDevice> {
protected:
    // The file name comes from the preprocessed source, not from the key itself, so two keys with
    // equal source text share their files.
    std::string userFile(const ShaderKey& key, const char* suffix) { return cacheFolder() + nameOf(key) + suffix; }
};

// The first and third keys carry bit 2 of word 0, ALBEDO_MAP, and the second does not. The
// fixture's source therefore gives the second key another text and another cache name, which the
// file checks below rely on.
const ShaderKey KEYS[3] = {ShaderKey(1u << 2, 0, 0, 0), ShaderKey(0, 0, 1, 0), ShaderKey(1u << 2, 0, 2, 0)};

TEST_F(ShaderBuilderRequestTest, KeysAskedAheadAreAllOutstandingBeforeTheFirstWait)
{
    for (const ShaderKey& key : KEYS)
        builder_->requestShaders(key, nullptr, nullptr);
    // Three keys with a vertex and a fragment program each make six tickets.
    EXPECT_EQ(6u, device_.outstanding.size());
    EXPECT_TRUE(device_.finished.empty());
    EXPECT_EQ(0, device_.cgCompiles);
    EXPECT_EQ(3u, builder_->getPendingCount());
    // Asking again starts nothing more.
    builder_->requestShaders(KEYS[1], nullptr, nullptr);
    EXPECT_EQ(6u, device_.outstanding.size());
}

TEST_F(ShaderBuilderRequestTest, TakingAKeyWaitsForItsOwnProgramsOnly)
{
    for (const ShaderKey& key : KEYS)
        builder_->requestShaders(key, nullptr, nullptr);
    // Tickets 3 and 4 are the second key's vertex and fragment programs.
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(KEYS[1], nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(v->isVertexProgram());
    EXPECT_FALSE(f->isVertexProgram());
    EXPECT_EQ((std::vector<uint64_t>{3, 4}), device_.finished);
    // Six tickets were submitted and two finished, so the other keys' four must still be out.
    EXPECT_EQ(4u, device_.outstanding.size());
    EXPECT_TRUE(exists(userFile(KEYS[1], "_vs.xml")));
    EXPECT_TRUE(exists(userFile(KEYS[1], "_fs.xml")));
    EXPECT_FALSE(exists(userFile(KEYS[0], "_vs.xml"))) << "saved only when taken";

    builder_->getShaders(KEYS[2], nullptr, nullptr, v, f);
    builder_->getShaders(KEYS[0], nullptr, nullptr, v, f);
    EXPECT_TRUE(device_.outstanding.empty());
    EXPECT_EQ(6, device_.cgCompiles) << "every program compiled once";
    EXPECT_EQ(0u, builder_->getPendingCount());
    // Builds count keys while cgCompiles counts programs, hence 3 here against 6 above.
    EXPECT_EQ(3, builder_->getBuildCount());
}

TEST_F(ShaderBuilderRequestTest, AKeyWithCacheFilesIsLoadedNotCompiled)
{
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(KEYS[0], nullptr, nullptr, v, f);
    ASSERT_TRUE(device_.outstanding.empty());
    // A new builder has no programs in memory, but it is given the same profile folder and so
    // finds the files the first one saved. The device is kept, so its counters run on.
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    const uint64_t submitted = device_.next;
    builder_->requestShaders(KEYS[0], nullptr, nullptr);
    EXPECT_EQ(submitted, device_.next) << "nothing to compile";
    // The two loads, vertex and fragment, already happen in the request. Taking the key afterwards
    // must not load them again.
    EXPECT_EQ(2, device_.assemblyLoads);
    builder_->getShaders(KEYS[0], nullptr, nullptr, v, f);
    EXPECT_NE(nullptr, v);
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(2, device_.assemblyLoads);
}

TEST_F(ShaderBuilderRequestTest, AKeyAskedAheadWhoseDefineIsRemovedIsBuiltFromTheNewText)
{
    DefineSet set;
    const int setIndex = builder_->addCustomDefineSet(set);
    // The fixture's sources never test UNRELATED, so programs built with it lack the declaration
    // of b.
    const int defineIndex = builder_->addCustomDefine("#define UNRELATED 1", setIndex);
    // Zero is what both calls return on failure, so a usable index is above it.
    ASSERT_GT(setIndex, 0);
    ASSERT_GT(defineIndex, 0);
    // The shared source declares b only where ALBEDO_MAP is defined.
    ShaderKey key(ShaderKey::packIndices(setIndex, defineIndex), 0, 0, 0);
    builder_->requestShaders(key, nullptr, nullptr);
    ASSERT_EQ(2u, device_.outstanding.size());
    // The freed index can be handed out again, and the same key would then stand for other text.
    // Pending programs of that key must go now, or they would be taken later as if they were
    // current.
    builder_->removeCustomDefine(setIndex, defineIndex);
    EXPECT_TRUE(device_.outstanding.empty()) << "the stale compilations are taken and thrown away";
    EXPECT_EQ(0u, builder_->getPendingCount());
    ASSERT_EQ(defineIndex, builder_->addCustomDefine("#define ALBEDO_MAP 1", setIndex));
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    const std::string& source = static_cast<fakedevice::FakeProgram*>(v->getProgram())->source;
    EXPECT_NE(std::string::npos, source.find("float4 b;")) << "built from the define that now has the index";
}

} // namespace
