/*
 * Checks the path helpers on literal inputs: normalising slashes by copy and in place, taking the
 * directory part, telling absolute paths and splitting at slashes. It ends with name lookup in XML
 * attribute arrays. The table-driven tests print the input with each failure, so the failing row
 * can be found.
 */
#include "base/util/PathUtil.h"
#include "base/util/XmlAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PathUtil, NormalizePathCases)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A leading pair of slashes of either kind comes out as two backslashes, and every other
    // backslash becomes "/". A single leading one is no pair, so "\\" gives "/".
    const Case cases[] = {
        {"\\\\server\\share", "\\\\server/share"},
        {"C:\\data\\x", "C:/data/x"},
        {"//server/share", "\\\\server/share"},
        {"/", "/"},
        {"\\", "/"},
        {"a/b\\c", "a/b/c"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::normalizePath(c.in), c.out) << c.in;
        std::string inPlace = c.in;
        PathUtil::normalizePathInPlace(inPlace);
        EXPECT_EQ(inPlace, c.out) << c.in;
    }
    // Unlike normalizePath, this one makes no exception for the leading pair.
    EXPECT_EQ(PathUtil::toForwardSlashes("\\\\s\\x"), "//s/x");
}

TEST(PathUtil, GetDirectory)
{
    std::string out = "unchanged";
    EXPECT_FALSE(PathUtil::getDirectory("c.txt", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(PathUtil::getDirectory("a/b/c.txt", out));
    EXPECT_EQ(out, "a/b/");
    EXPECT_TRUE(PathUtil::getDirectory("/x", out));
    EXPECT_EQ(out, "/");
    EXPECT_TRUE(PathUtil::getDirectory("dir/", out));
    EXPECT_EQ(out, "dir/");
}

TEST(PathUtil, IsAbsolute)
{
    struct Case {
        const char* path;
        bool absolute;
    };
    // A letter and a colon are enough, so "c:" passes, but "C" alone and a digit before the colon
    // do not.
    const Case cases[] = {
        {"/usr/share", true}, {"C:/x", true}, {"c:", true},  {"1:/x", false},
        {"data/x", false},    {"", false},    {"C", false},  {"\\\\server\\x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::isAbsolute(c.path), c.absolute) << c.path;
}

TEST(PathUtil, SplitPathCutsInPlaceKeepingEmptyPieces)
{
    struct Case {
        const char* path;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a/b/c", {"a", "b", "c"}},
        {"/a/", {"", "a", ""}},
        {"plain", {"plain"}},
        {"a//b", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        std::string buffer = c.path;
        std::vector<char*> out;
        // The pieces are cut inside the buffer, so it must be writable and outlive them. For "/a/"
        // the last piece is empty and points at the terminator, which is why the upper bound is
        // inclusive.
        PathUtil::splitPath(&buffer[0], out);
        std::vector<std::string> got;
        for (char* piece : out) {
            EXPECT_GE(piece, &buffer[0]);  // points into the caller's buffer
            EXPECT_LE(piece, &buffer[0] + buffer.size());
            got.push_back(piece);
        }
        EXPECT_EQ(got, c.pieces) << c.path;
    }
}

TEST(XmlAttributes, FindsFirstExactName)
{
    // Names and values alternate and nullptr ends the array. Of two equal names the first wins, so
    // "name" gives "a" and not "c".
    const char* attributes[] = {"id", "1", "name", "a", "Name", "b", "name", "c", nullptr};
    EXPECT_STREQ(XmlAttributes::find("name", attributes), "a");
    EXPECT_STREQ(XmlAttributes::find("Name", attributes), "b");
    EXPECT_EQ(XmlAttributes::find("missing", attributes), nullptr);
    const char* empty[] = {nullptr};
    EXPECT_EQ(XmlAttributes::find("id", empty), nullptr);
}
