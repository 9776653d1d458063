// What libpng and libjpeg say about damaged files reaches the log, one line
// per distinct message with its count, and never the terminal.
#include "base/io/ImageUtil.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/RecordingLogSink.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ImageUtilMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    // Loads the file with stderr captured; returns the lines the log got
    // that start with `prefix`, and stores what stderr got.
    std::vector<std::string> load(const std::string& name, const std::string& prefix, bool& loaded,
                                  std::string& terminal)
    {
        RecordingLogSink log;
        StderrCapture capture(dir_.file("stderr.txt"));
        ImageInfo info;
        loaded = ImageUtil::loadImage(name.c_str(), info, 0);
        terminal = capture.finish();
        std::vector<std::string> lines;
        std::istringstream in(log.text());
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }

    TempDir dir_;
};

ImageInfo grey(int width, int height)
{
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.channels = 1;
    info.layout = IL_LUMINANCE;
    info.bitDepth = 8;
    info.componentType = 1;
    for (int i = 0; i < width * height; ++i)
        info.data.push_back(uint8_t(i * 7));
    return info;
}

// Splits a PNG into its chunks (after the 8-byte signature).
std::vector<std::string> chunks(const std::string& png)
{
    std::vector<std::string> out;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                                uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        out.push_back(png.substr(at, 12 + length));
        at += 12 + length;
    }
    return out;
}

} // namespace

TEST_F(ImageUtilMessagesTest, ADamagedPngSaysWhyInOneLogLineAndNothingOnTheTerminal)
{
    ASSERT_TRUE(ImageUtil::savePNG(grey(16, 16), "good.png"));
    const std::string good = dir_.readFile("good.png");
    std::string damaged = good.substr(0, 8);
    for (std::string chunk : chunks(good)) {
        if (chunk.compare(4, 4, "IDAT") == 0)
            chunk[chunk.size() - 1] ^= 0x5A; // the image data's checksum no longer matches
        damaged += chunk;
    }
    dir_.writeFile("crc.png", damaged);

    bool loaded = true;
    std::string terminal;
    std::vector<std::string> lines = load("crc.png", "libpng: ", loaded, terminal);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(terminal, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("CRC"), std::string::npos) << lines[0];
}

TEST_F(ImageUtilMessagesTest, RepeatedPngWarningsAreCountedNotRepeated)
{
    ASSERT_TRUE(ImageUtil::savePNG(grey(8, 8), "good.png"));
    const std::string good = dir_.readFile("good.png");
    // Five text chunks with a wrong checksum: libpng warns about each and
    // skips it, and the image still loads.
    const std::string badText = std::string("\0\0\0\x05tEXtk\0abc\0\0\0\0", 17);
    std::string damaged = good.substr(0, 8);
    for (const std::string& chunk : chunks(good)) {
        if (chunk.compare(4, 4, "IEND") == 0)
            for (int i = 0; i < 5; ++i)
                damaged += badText;
        damaged += chunk;
    }
    dir_.writeFile("text.png", damaged);

    bool loaded = false;
    std::string terminal;
    std::vector<std::string> lines = load("text.png", "libpng: ", loaded, terminal);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(terminal, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(5 times)"), std::string::npos) << lines[0];
}

TEST_F(ImageUtilMessagesTest, JpegWarningsAndErrorsGoToTheLogOnly)
{
    ASSERT_TRUE(ImageUtil::saveJPEG(grey(32, 32), "whole.jpg"));
    const std::string whole = dir_.readFile("whole.jpg");
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    for (const Case& c : {Case{"cut.jpg", whole.substr(0, whole.size() / 2), true},
                          Case{"header.jpg", std::string(40, '\x01'), false}}) {
        dir_.writeFile(c.name, c.bytes);
        bool loaded = !c.loads;
        std::string terminal;
        std::vector<std::string> lines = load(c.name, "libjpeg: ", loaded, terminal);
        EXPECT_EQ(loaded, c.loads) << c.name;
        EXPECT_EQ(terminal, "") << c.name;
        EXPECT_EQ(lines.size(), 1u) << c.name << ": " << ::testing::PrintToString(lines);
    }
}

// A PNG cut inside a chunk: the walk over the chunks refuses it before
// libpng runs, so the line must come from the loader, with the file named.
TEST_F(ImageUtilMessagesTest, ACutPngSaysItEndsBeforeItsChunksDo)
{
    ASSERT_TRUE(ImageUtil::savePNG(grey(16, 16), "good.png"));
    const std::string good = dir_.readFile("good.png");
    const size_t cuts[] = {good.size() - 1, good.size() / 2, 8 + 4};
    for (size_t cut : cuts) {
        dir_.writeFile("cut.png", good.substr(0, cut));
        bool loaded = true;
        std::string terminal;
        std::vector<std::string> lines = load("cut.png", "Error: PNG file 'cut.png' ends before its chunks do",
                                              loaded, terminal);
        EXPECT_FALSE(loaded) << cut;
        EXPECT_EQ(lines.size(), 1u) << cut;
        EXPECT_EQ(terminal, "") << cut;
    }
}
