// The cooked mesh readers against streams whose counts claim more than the
// stream holds: refused with a log line before anything is allocated.
#include "PhysicsTestWorld.h"
#include "platform/physx/CookedMeshUtil.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ClaimCase {
    const char* label;
    bool convex;
    NxU32 first;         // points, or vertices
    NxU32 second;        // triangles (triangle streams only)
    NxU32 hasMaterials;  // (triangle streams only)
    size_t dataBytes;    // bytes after the header, before the checksum
    const char* logPart; // empty: the stream is read
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.label; }

// A stream of the given header and dataBytes of zero floats and indices,
// with the checksum of what a reader takes from it (zeros hash alike).
TestMemoryStream makeStream(const ClaimCase& c)
{
    TestMemoryStream stream;
    stream.storeDword(c.convex ? CookedMeshUtil::convexTag : CookedMeshUtil::triangleTag);
    stream.storeDword(CookedMeshUtil::version);
    stream.storeDword(c.first);
    if (!c.convex) {
        stream.storeDword(c.second);
        stream.storeDword(c.hasMaterials);
    }
    stream.data_.resize(stream.data_.size() + c.dataBytes, 0);
    return stream;
}

class CookedMeshClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(CookedMeshClaimTest, CountsBeyondTheStreamAreRefusedWithALogLine)
{
    const ClaimCase& c = GetParam();
    TestMemoryStream stream = makeStream(c);
    RecordingLogSink log;
    std::vector<float> points, vertices;
    std::vector<NxU32> triangles;
    std::vector<NxU16> materials;
    const bool read = c.convex ? CookedMeshUtil::readConvex(stream, points)
                               : CookedMeshUtil::readTriangles(stream, vertices, triangles, materials);
    EXPECT_FALSE(read);
    EXPECT_TRUE(log.contains(c.logPart)) << log.text();
    // Refused at the header: nothing was allocated for the claimed counts.
    EXPECT_TRUE(points.empty() && vertices.empty() && triangles.empty()) << points.size() << " " << vertices.size();
}

const ClaimCase kClaims[] = {
    {"ConvexClaimsMorePoints", true, 65536, 0, 0, 48 + 4,
        "Error: cooked convex mesh: 65536 points need 786436 bytes, the stream holds only 52\n"},
    {"ConvexOneByteShort", true, 4, 0, 0, 48 + 3,
        "Error: cooked convex mesh: 4 points need 52 bytes, the stream holds only 51\n"},
    {"TrianglesClaimSixteenMillionVertices", false, CookedMeshUtil::maxMeshVertices, 1, 0, 48,
        "Error: cooked triangle mesh: 16777216 vertices and 1 triangles need 201326608 bytes, the stream holds only 48\n"},
    {"TrianglesClaimMaterialsTheyLack", false, 3, 1, 1, 36 + 12 + 4,
        "Error: cooked triangle mesh: 3 vertices and 1 triangles need 54 bytes, the stream holds only 52\n"},
};

INSTANTIATE_TEST_SUITE_P(Claims, CookedMeshClaimTest, ::testing::ValuesIn(kClaims),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.label); });

// The bound is exact: a stream that holds every byte its counts need is read.
TEST(CookedMeshUtil, StreamsHoldingEveryCountedByteAreRead)
{
    TestMemoryStream convex;
    CookedMeshUtil::writeConvex(convex, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    std::vector<float> points;
    EXPECT_TRUE(CookedMeshUtil::readConvex(convex, points));
    EXPECT_EQ(points.size(), 12u);
    EXPECT_EQ(convex.getBytesLeft(), 0u);

    TestMemoryStream mesh;
    CookedMeshUtil::writeTriangles(mesh, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}, {7});
    std::vector<float> vertices;
    std::vector<NxU32> triangles;
    std::vector<NxU16> materials;
    EXPECT_TRUE(CookedMeshUtil::readTriangles(mesh, vertices, triangles, materials));
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0], 7u);
    EXPECT_EQ(mesh.getBytesLeft(), 0u);
}

} // namespace
