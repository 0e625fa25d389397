// The remote commands of the sample buffer and averaging against the real
// pipeline: replies, errors, and where a host's folder may put the spill
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SmallFrames.h"
#include "capture/ImageSelection.h"
#include "remote/BufferCommands.h"
#include "remote/RemoteCommand.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class BufferCommandsTest : public SmallFrames {
protected:
    void TearDown() override {
        ImageSelection::SetShower(nullptr);
        frmImage().Unload();
        SmallFrames::TearDown();
    }
    // The reply, or "<fault: reply>" for a command ended by the trap; "<not
    // taken>" when the family leaves the line to others.
    static std::string Ask(const std::string& line, int16_t* result = nullptr) {
        Remote::RemoteCommand c(line);
        try {
            if (!Remote::RunSampleBufferCommands(c)) return "<not taken>";
        } catch (const Remote::CommandFault& f) {
            return "<fault: " + std::to_string(f.Number) + ">";
        }
        if (result) *result = c.Result;
        return c.Reply();
    }
};

TEST_F(BufferCommandsTest, SizeAndAnalysisModeRepliesAndErrors) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    Store(1);
    int16_t result = -1;
    EXPECT_EQ(Ask("SCBZ;12;", &result), "12");
    EXPECT_EQ(result, Remote::NormalReply);
    EXPECT_EQ(Ask("SCBZ?"), "12");
    EXPECT_EQ(Sample::GetSampleCount(), 0) << "the buffer is emptied";
    EXPECT_EQ(Ask("SCBZ;0;", &result), "ERROR 020");
    EXPECT_EQ(result, Remote::ErrorReply);
    EXPECT_EQ(Ask("SCBZ;99999;"), "<fault: 6>");
    EXPECT_EQ(Ask("SCBZ;500;"), "500") << "the reply echoes; the size is held within the limit";
    EXPECT_EQ(Ask("SCBZ?"), "30");
    EXPECT_EQ(Ask("SCBZ;"), "ERROR 011");

    EXPECT_EQ(Ask("SCBA?"), "NORMAL ON");
    EXPECT_EQ(Ask("SCBA;NORMAL OFF;"), "NORMAL OFF");
    EXPECT_EQ(Ask("SCBA?"), "NORMAL OFF");
    EXPECT_EQ(Ask("SCBA;BURST;"), "BURST");
    EXPECT_EQ(Ask("SCBA?"), "BURST");
    EXPECT_FALSE(Sample::GetBufferWrap());
    EXPECT_EQ(Ask("SCBA;FAST;"), "ERROR 020");
    EXPECT_EQ(Ask("SCBA;NORMAL ON;"), "NORMAL ON");
    EXPECT_TRUE(Sample::GetBufferWrap());
    EXPECT_EQ(Ask("TITL;A"), "<not taken>");
}

TEST_F(BufferCommandsTest, TheHostsFolderLiesBelowTheRemoteFilesFolder) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    const std::string remote = DataFolder() + "Remote/";
    fs::create_directories(remote + "BUF");
    EXPECT_EQ(Ask("SCBL;HD,C:\\BUF;"), "HD,C:\\BUF");
    EXPECT_EQ(Sample::GetBufferPath(), fs::canonical(remote + "BUF").string() + "/");
    EXPECT_EQ(Ask("SCBL?"), "HD " + Sample::GetBufferPath());
    EXPECT_EQ(Ask("SCBL;HD,C:\\NOWHERE\\;"), "ERROR 028");
    EXPECT_EQ(Ask("SCBL;HD,..\\..\\;"), "<fault: 52>");
    // A link that leads out of the remote-files folder is no folder there.
    fs::create_directory_symlink(DataFolder(), remote + "OUT");
    EXPECT_EQ(Ask("SCBL;HD,OUT;"), "ERROR 028");
    EXPECT_EQ(Sample::GetBufferPath(), fs::canonical(remote + "BUF").string() + "/");
    EXPECT_EQ(Ask("SCBL;HD,;"), "HD,");
    EXPECT_EQ(Ask("SCBL;FG;"), "ERROR 011");
    EXPECT_EQ(Ask("SCBL;XX,C:\\BUF;"), "ERROR 011");
    EXPECT_EQ(Ask("SCBL;HD;"), "ERROR 011");
}

TEST_F(BufferCommandsTest, AveragingEveryStoredSample) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    // The host's average never waits for the operator.
    ImageSelection::SetShower([](ImageSelection&) { ADD_FAILURE() << "the selection dialog was shown"; });
    EXPECT_EQ(Ask("IAVG;1;"), "ERROR 011") << "nothing to average";
    Store(4);
    Store(8);
    EXPECT_EQ(Ask("IAVG;2;"), "ERROR 011");
    EXPECT_EQ(Sample::GetSampleCount(), 2);
    EXPECT_EQ(Ask("IAVG;1;"), "OK");
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    EXPECT_TRUE(CurrentImageIs(6));
}

}  // namespace
}  // namespace test
