// The sample buffer's settings and limits: the disk limit from the free
// space, the setters' rules, the keys read and written, and the folders
// that can hold the spill file.
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SmallFrames.h"
#include "capture/BufferDialog.h"
#include "core/IniFiles.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class BufferSettingsTest : public SmallFrames {};

TEST_F(BufferSettingsTest, TheDiskLimitIsTheFramesTheFreeSpaceHoldsUpTo800) {
    ScriptedUi ui;
    StartPipeline();
    CaptureRoi roi{};
    FrameGrabber::GetCaptureGeometry(roi);
    struct Case {
        int32_t freeFrames;
        int16_t limit;
    };
    // Frames of the whole sensor: room for 600 gives 600; room for more
    // than the store's 1024 gives the cap.
    for (const Case& c : {Case{600, 600}, Case{2000, 800}, Case{800, 800}, Case{1, 1}, Case{0, 0}}) {
        gFreeFrames = int32_t(int64_t(c.freeFrames) * roi.WinWidth * roi.WinHeight / (1280 * 1024));
        EXPECT_EQ(Sample::ComputeDiskBufferLimit(), c.limit) << c.freeFrames;
        EXPECT_EQ(Sample::GetBufferLimitText(), std::to_string(c.limit));
        EXPECT_EQ(Sample::GetDiskBufferLimitText(), std::to_string(c.limit));
    }
    EXPECT_EQ(gLastFactors[0], roi.WinWidth * 2) << "rows of 16-bit samples";
    EXPECT_EQ(gLastFactors[1], roi.WinHeight);

    // All limits: the size is held within the disk limit and the buffer is
    // emptied.
    gFreeFrames = -1;
    Sample::SetDiskBufferLimit(Sample::ComputeDiskBufferLimit());
    EXPECT_EQ(Sample::SetBufferSize(700), 700);
    Store(1);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    gFreeFrames = int32_t(int64_t(300) * roi.WinWidth * roi.WinHeight / (1280 * 1024));
    EXPECT_EQ(Sample::ComputeBufferLimits(), 300);
    EXPECT_EQ(Sample::GetBufferSize(), 300);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
}

TEST_F(BufferSettingsTest, TheSettersKeepWrapSizeAndSequenceConsistent) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 10);
    Store(1);
    Store(2);

    // The size stays within 1 and the limit.
    for (auto [asked, got] : std::vector<std::pair<int32_t, int16_t>>{{5, 5}, {0, 1}, {-3, 1}, {11, 10}, {5000, 10}})
        EXPECT_EQ(Sample::SetBufferSize(asked), got) << asked;
    Sample::SetBufferSize(10);

    EXPECT_TRUE(Sample::SetBufferWrap(true));
    // Sequence 1: wrap goes off and stays off; the buffer is emptied.
    EXPECT_EQ(Sample::SetCalcSequence(1), 1);
    EXPECT_FALSE(Sample::GetBufferWrap());
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    EXPECT_FALSE(Sample::SetBufferWrap(true));
    EXPECT_EQ(Sample::SetCalcSequence(2), 1) << "values above 1 are ignored";
    EXPECT_EQ(Sample::SetCalcSequence(0), 0);
    EXPECT_TRUE(Sample::SetBufferWrap(true));

    // Without emptying (the dialog's choice, committed at OK).
    Store(3);
    EXPECT_EQ(Sample::SetCalcSequence(1, false), 1);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
}

TEST_F(BufferSettingsTest, StoredSettingsAreReadWithinTheirLimits) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    const std::string file = DataFolder() + "config.atc";
    auto load = [&](const std::string& size, const std::string& wrap, const std::string& sequence) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "[Capture]\r\nBufferSize=" << size << "\r\nBufferWrap=" << wrap << "\r\nCalcSequence=" << sequence
            << "\r\n";
        Sample::LoadBufferSettings(file);
    };
    load("12", "off", "0");
    EXPECT_EQ(Sample::GetBufferSize(), 12);
    EXPECT_FALSE(Sample::GetBufferWrap());
    load("5000", "ON", "1");
    EXPECT_EQ(Sample::GetBufferSize(), 20) << "clamped to the limit";
    EXPECT_EQ(Sample::GetCalcSequence(), 1);
    EXPECT_FALSE(Sample::GetBufferWrap()) << "no wrap while the calculations wait for all samples";
    // 0 and below read as missing; a sequence of 2 changes nothing.
    Sample::SetBufferSize(7);
    load("0", "on", "2");
    EXPECT_EQ(Sample::GetBufferSize(), 7);
    EXPECT_EQ(Sample::GetCalcSequence(), 1);
    load("-4", "on", "0");
    EXPECT_EQ(Sample::GetBufferSize(), 7);
    EXPECT_EQ(Sample::GetCalcSequence(), 0);
    EXPECT_TRUE(Sample::GetBufferWrap());
    EXPECT_TRUE(Sample::GetBufferToDisk());

    // A folder that is not there is the data folder.
    IniFiles::WriteString("Capture", "BufferPath", DataFolder() + "gone/", Brixel::gsEnvIniPath);
    load("7", "on", "0");
    EXPECT_EQ(Sample::GetBufferPath(), Brixel::gsDataFolder);
}

TEST_F(BufferSettingsTest, SavingWritesTheKeysInOrderAndASizeOfOneAsOne) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    const std::string file = DataFolder() + "saved.atc";
    Sample::SetBufferSize(1);
    Sample::SetBufferWrap(false);
    Sample::SetCalcSequence(0);
    std::ofstream(file, std::ios::binary) << "[Capture]\r\nBufferSize=300\r\n";
    EXPECT_EQ(Sample::SaveBufferSettings(file), 0);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('=') != std::string::npos) keys.push_back(line);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"BufferSize=1", "BufferWrap=off", "BufferToDisk=on", "CalcSequence=0"}));
    EXPECT_EQ(IniFiles::ReadString("Capture", "BufferPath", "", Brixel::gsEnvIniPath), Sample::GetBufferPath());
    EXPECT_EQ(Sample::GetBufferSize(), 1);
}

TEST_F(BufferSettingsTest, ShutDownWritesTheSettingsAndPowerUpReadsThemBack) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    Sample::SetBufferSize(17);
    Sample::SetBufferWrap(false);
    Sample::CloseSampleBuffer();
    EXPECT_EQ(IniFiles::ReadInteger("Capture", "BufferSize", 0, Brixel::gsMainIniPath, 0, 0), 17);
    EXPECT_FALSE(IniFiles::ReadOnOff("Capture", "BufferWrap", true, Brixel::gsMainIniPath));

    int16_t size = Sample::kTableSize;
    bool wrap = true;
    Sample::InitSampleBuffer(size, wrap);
    EXPECT_EQ(Sample::GetBufferSize(), 17);
    EXPECT_FALSE(Sample::GetBufferWrap());
}

TEST_F(BufferSettingsTest, FoldersThatCannotHoldTheSpillFileAreRefused) {
    ScriptedUi ui;
    StartPipeline();
    // A memory file system is a fixed disk for the buffer.
    struct statfs st {};
    if (statfs("/dev/shm", &st) == 0 && st.f_type == 0x01021994) {
        Sample::SetFrameCountOnDisk(nullptr);
        EXPECT_FALSE(Sample::IsNetworkFolder("/dev/shm"));
        EXPECT_EQ(Sample::CheckBufferFolder("/dev/shm"), Sample::FolderRefusal::None);
        Sample::SetFrameCountOnDisk(&FakeFrameCount);
    }
    EXPECT_FALSE(Sample::IsNetworkFolder(DataFolder()));
    // A network file system is not.
    Sample::SetNetworkFolderTest([](const std::string& folder) { return folder.find("share") != std::string::npos; });
    fs::create_directories(DataFolder() + "share");
    EXPECT_EQ(Sample::CheckBufferFolder(DataFolder() + "share"), Sample::FolderRefusal::NotFixedDisk);
    // A drive without room for a frame.
    gFreeFrames = 0;
    EXPECT_EQ(Sample::CheckBufferFolder(DataFolder()), Sample::FolderRefusal::NoRoom);
    gFreeFrames = -1;
    EXPECT_EQ(Sample::CheckBufferFolder(DataFolder()), Sample::FolderRefusal::None);
    // A link in the spill file's place counts as no room.
    fs::create_directories(DataFolder() + "linked");
    fs::create_symlink(DataFolder() + "ovtwin.ini",
                       DataFolder() + "linked/" + Sample::gBuffer.BufferFileName);
    EXPECT_EQ(Sample::CheckBufferFolder(DataFolder() + "linked"), Sample::FolderRefusal::NoRoom);
}

}  // namespace
}  // namespace test
