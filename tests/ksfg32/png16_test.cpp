// 16-bit PNG files of the working frame, through pngbridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FgTestSupport.h"
#include "imagedata/pngbridge/PngFile.h"
#include "ksfg32.h"
#include "pngbridge.h"

using namespace fgtest;

namespace {

class Png16 : public ::testing::Test {
protected:
    TempFolder temp;
    std::string tmpdir = temp.File("tmp");
    std::string oldTmpdir;

    void SetUp() override {
        fs::create_directories(tmpdir);
        if (const char* t = std::getenv("TMPDIR")) oldTmpdir = t;
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmpdir.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", oldTmpdir.c_str(), 1);
        }
    }
    bool TempFolderEmpty() const { return fs::is_empty(tmpdir); }

    // A PNG of any size made from big-endian raw samples.
    std::string MakePng(int width, int height, const char* keyword, const char* text) {
        const std::string raw = temp.File("in.raw");
        std::string bytes;
        for (int i = 0; i < width * height; ++i) {
            bytes += char((i * 7) >> 8);
            bytes += char(i * 7);
        }
        WriteText(raw, bytes);
        const std::string png = temp.File("made.png");
        const int32_t status = keyword ? PNGBRIDGE_with_tEXt_Chunk(width, height, 16, 1, raw.c_str(), png.c_str(),
                                                                   keyword, text)
                                       : PNGBRIDGE(width, height, 16, 1, raw.c_str(), png.c_str());
        EXPECT_EQ(status, kPngOk);
        return png;
    }
};

}  // namespace

TEST_F(Png16, SaveAndLoadKeepEverySample) {
    std::vector<uint16_t> frame(kWorkFrameSamples);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 2654435761u >> 7);
    frame[0] = 0;
    frame[1] = 1;
    frame[2] = 0x8000;
    frame[3] = 0xFFFF;
    const std::string png = temp.File("frame.png");
    ASSERT_EQ(fileImgSavePng16(png.c_str(), frame.data(), 0), 0);
    EXPECT_EQ(isFileImgPng16(png.c_str()), 1);
    std::vector<uint16_t> back(kWorkFrameSamples, 0x1234);
    ASSERT_EQ(fileImgLoadPng16(png.c_str(), back.data(), 0), 0);
    EXPECT_EQ(back, frame);
    // Each call had its own temporary file and removed it.
    EXPECT_TRUE(TempFolderEmpty());
    EXPECT_FALSE(fs::exists(tmpdir + "/Temp.dat"));
}

TEST_F(Png16, OnlyTheMarkingChunkWithTheDepthIsRecognised) {
    struct Case {
        const char* keyword;
        const char* text;
        uint16_t recognised;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0},
        {"Marquell", "Depth: 8", 0},
        {"Other", "Depth: 16", 0},
        {"Marquell", "Bits; Depth: 16; grey", 1},
        {"Marquell", "Depth: 16 and a text that is far too long", 0},  // 41 characters
    };
    for (const Case& c : cases) {
        const std::string png = MakePng(8, 4, c.keyword, c.text);
        EXPECT_EQ(isFileImgPng16(png.c_str()), c.recognised) << (c.text ? c.text : "(none)");
    }
    EXPECT_EQ(isFileImgPng16(temp.File("missing.png").c_str()), 0);
    EXPECT_EQ(isFileImgPng16(nullptr), 0);
}

TEST_F(Png16, AFailedLoadLeavesTheFrameAlone) {
    std::vector<uint16_t> frame(kWorkFrameSamples, 0x4321);
    // Missing file: the converter cannot open its input.
    EXPECT_EQ(fileImgLoadPng16(temp.File("missing.png").c_str(), frame.data(), 0), kPngInputFailed - 1);
    EXPECT_EQ(frame[0], 0x4321);
    // Another size: refused instead of filling the frame from whatever was there.
    const std::string small = MakePng(64, 32, "Marquell", "Depth: 16");
    EXPECT_EQ(fileImgLoadPng16(small.c_str(), frame.data(), 0), kPngBadData - 1);
    EXPECT_EQ(frame[0], 0x4321);
    EXPECT_EQ(frame.back(), 0x4321);
    // Not a PNG at all.
    WriteText(temp.File("text.png"), "hello");
    EXPECT_EQ(fileImgLoadPng16(temp.File("text.png").c_str(), frame.data(), 0), kPngBadData - 1);
    EXPECT_EQ(frame[100], 0x4321);
    EXPECT_TRUE(TempFolderEmpty());
}

// A file that claims the working frame's size but carries a text chunk whose
// length field claims about 1.8 GB: refused at the cost of a few MB, the
// frame left alone; a PNG that is not the frame's size is never decoded.
TEST_F(Png16, HostileFilesCostLittleAndLeaveTheFrameAlone) {
    const std::string hostile = temp.File("hostile.png");
    WriteText(hostile, pngfile::HostileTextPng());
    const long peak = testfiles::PeakKilobytesOf([&] {
        std::vector<uint16_t> frame(kWorkFrameSamples, 0x4321);
        return fileImgLoadPng16(hostile.c_str(), frame.data(), 0) == kPngBadData - 1 &&
               isFileImgPng16(hostile.c_str()) == 0 &&
               std::count(frame.begin(), frame.end(), 0x4321) == std::ptrdiff_t(frame.size());
    });
    ASSERT_GE(peak, 0) << "a call answered otherwise";
    // The frame the child fills is 2.5 MB itself.
    EXPECT_LT(peak, 50 * 1024);

    // Larger than the frame: its size alone refuses it.
    const std::string large = MakePng(1281, 1024, "Marquell", "Depth: 16");
    std::vector<uint16_t> frame(kWorkFrameSamples, 0x4321);
    EXPECT_EQ(fileImgLoadPng16(large.c_str(), frame.data(), 0), kPngBadData - 1);
    EXPECT_EQ(frame.back(), 0x4321);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(Png16, TemporaryFileAndOutputFailures) {
    std::vector<uint16_t> frame(kWorkFrameSamples, 7);
    EXPECT_EQ(fileImgSavePng16(temp.File("no/such/folder/x.png").c_str(), frame.data(), 0), kPngOutputFailed - 1);
    setenv("TMPDIR", temp.File("no-such-folder").c_str(), 1);
    EXPECT_EQ(fileImgSavePng16(temp.File("x.png").c_str(), frame.data(), 0), 1);
    EXPECT_EQ(fileImgLoadPng16(temp.File("x.png").c_str(), frame.data(), 0), 1);
    EXPECT_EQ(fileImgSavePng16(nullptr, frame.data(), 0), 1);
    EXPECT_EQ(fileImgLoadPng16(temp.File("x.png").c_str(), nullptr, 0), 1);
}
