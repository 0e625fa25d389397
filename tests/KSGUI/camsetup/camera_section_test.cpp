// The camera section: the description's defaults, the reader's rules for
// each key and the writer's bytes, for both board types.
#include "CameraFixture.h"

namespace test {
namespace {

using Camera::CameraDescription;

// Starts each test from the default description, with a scripted board type and no active frame.
// The scripted answers are installed before SetDefaultCamera, so whatever it asks of the library
// does not depend on the machine.
class CameraSection : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        scripted::AnswerBoardType(64);
        // With no frame reported, a write has no active camera to raise the frame limits to, so
        // the description's own values reach the file.
        scripted::AnswerFrame(0, 0);
        Camera::SetDefaultCamera();
    }
    // The section written from the description into a new file.
    std::string Written(const Camera::CameraDescriptionRecord& record = CameraDescription) {
        const std::string file = DataFolder() + "written.ini";
        // The old file is removed so that the text returned comes from this write alone, with no
        // keys left from an earlier one.
        fs::remove(file);
        EXPECT_EQ(Camera::WriteCameraSection(file, "Camera", record), 0);
        return ReadFile(file);
    }
    // Reads on top of the current description. What an absent key does therefore depends on the
    // reader's rule for it, and on what earlier reads left behind.
    int16_t Read(const std::string& body) {
        return Camera::ReadCameraSection(WriteSection("read.ini", body), "Camera", CameraDescription);
    }
};

// The release before this one shipped a section without Number.
const char* const kPreviousReleaseSection =
    "MaxPixelsX=1280\r\nMaxPixelsY=1024\r\nMaxFrameSize=1280\r\nDeviceImageSizeHalf=640,512\r\n"
    "DeviceImageSizeLowField=1280,1024\r\nDeviceImageSizeHighField=1280,1024\r\nDeviceImageSizeFrame=1280,1024\r\n";

// The description is not set up again between the two passes. Only the library's answer changes,
// so each expected file shows what the writer makes of the board type at the time of writing.
TEST_F(CameraSection, TheDefaultsAreWrittenByteForByteByBoardType) {
    for (const int16_t board : {int16_t(16), int16_t(64)}) {
        scripted::AnswerBoardType(board);
        EXPECT_EQ(Written(), Fixture("defaults_board" + std::to_string(board) + ".ini")) << "board " << board;
    }
}

// An absent key follows one of two rules. The fields checked first are overwritten with a fixed
// value, such as 30 blanks for the name or 0 for MaxPixelsX, although the defaults hold something
// else; the second group is left as it was.
TEST_F(CameraSection, ANumberOnlySectionTakesTheReadersAbsentValues) {
    ASSERT_EQ(Read("Number=3\r\n"), Camera::SectionRead);
    const auto& d = CameraDescription;
    EXPECT_EQ(d.Number, 3);
    EXPECT_EQ(d.Name.Text(), std::string(30, ' '));
    EXPECT_EQ(d.VideoType, 0);
    EXPECT_EQ(d.CaptureModes, 1);
    EXPECT_EQ(d.SyncModes, 0);
    EXPECT_EQ(d.FgType, 0);
    EXPECT_EQ(d.FocalLength, 1000000.0f);
    EXPECT_EQ(d.ScaleFactor, 1.0f);
    EXPECT_EQ(d.FrameWidth, 0);
    EXPECT_EQ(d.MaxPixelsX, 0);
    EXPECT_EQ(d.AsciiProfileSizeFrameCCIR, 0);
    EXPECT_EQ(d.MaxPanAreaYFrame, 0);
    EXPECT_EQ(d.MaxFrameSize, 0);
    EXPECT_EQ(d.HostBufSize, "0");
    EXPECT_EQ(d.ZoomCapsFrame, "0");
    // Counts, depth, rate, dividers, gates and pans keep the defaults.
    EXPECT_EQ(d.PixelsX, 1024);
    EXPECT_EQ(d.PixelsY, 1280);
    EXPECT_EQ(d.PixelDepth, 10);
    EXPECT_EQ(d.FrameRate, 60.0f);
    EXPECT_EQ(d.MinDivideBy, 1);
    EXPECT_EQ(d.FullGateWidth, 15500);
    EXPECT_EQ(d.FramePanY, 60);
    EXPECT_EQ(Camera::gnFrameWidth, 0);
    EXPECT_EQ(Written(), Fixture("number_only_board64.ini"));
}

TEST_F(CameraSection, TextKeysAreReadAndWrittenByTheirRules) {
    struct Case {
        const char* Body;
        const char* WrittenLine;  // a line the write-back must hold
    };
    const Case cases[] = {
        {"Number=1\r\nSyncModes=Async\r\n", "\r\nSyncModes=Sync Async\r\n"},
        {"Number=1\r\nFgType=Ksis KSDig\r\n", "\r\nFgType=Ksis\r\n"},
        {"Number=1\r\nVideoType=ccir\r\nCaptureModes=framewait\r\n", "\r\nVideoType=CCIR\r\nCaptureModes=FrameWait\r\n"},
        {"Number=1\r\nUserName=ABCDEFGHIJKL\r\n", "\r\nUserName=ABCDEFGHIJ\r\n"},
        {"Number=1\r\nDescription=Lab bench 2\r\n", "\r\nDescription=Lab bench 2\r\n"},
        {"Number=7\r\n", "[Camera]\r\nNumber=0\r\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so a value read by the one before cannot satisfy the
        // search.
        Camera::SetDefaultCamera();
        ASSERT_EQ(Read(c.Body), Camera::SectionRead) << c.Body;
        // Most expected texts carry a line end on both sides, so only a whole line matches and a
        // longer key or value does not pass by accident.
        EXPECT_NE(Written().find(c.WrittenLine), std::string::npos) << c.Body;
    }
    Camera::SetDefaultCamera();
    Read("Number=1\r\nSyncModes=Async\r\nFgType=Ksis KSDig\r\n");
    // Async alone is read as 3, the same value that the table above sees written back as "Sync
    // Async".
    EXPECT_EQ(CameraDescription.SyncModes, 3);
    EXPECT_EQ(CameraDescription.FgType, 80);
    // An unknown video standard leaves the one in place.
    CameraDescription.VideoType = 1;
    // An absent VideoType is read as 0, so finding 1 here shows that an unknown word is treated
    // differently from a missing key.
    Read("Number=1\r\nVideoType=PAL\r\n");
    EXPECT_EQ(CameraDescription.VideoType, 1);
    // Written and read back, the camera is number 0 whatever it was.
    CameraDescription.Number = 5;
    const std::string file = DataFolder() + "back.ini";
    Camera::WriteCameraSection(file, "Camera", CameraDescription);
    ASSERT_EQ(Camera::ReadCameraSection(file, "Camera", CameraDescription), 0);
    EXPECT_EQ(CameraDescription.Number, 0);
}

TEST_F(CameraSection, TheFrameRateIsLeftAsAWholeNumber) {
    // The two fields are made to disagree on purpose, which shows that the file gets the whole
    // number 60 and not 59.5. Equal first and last positions of the key then prove that it is
    // written once.
    CameraDescription.FrameRate = 59.5f;
    CameraDescription.FrameRateInt = 60;
    const std::string text = Written();
    EXPECT_NE(text.find("\r\nFrameRate=60\r\n"), std::string::npos);
    EXPECT_EQ(text.find("FrameRate=59.5"), std::string::npos);
    EXPECT_EQ(text.find("FrameRate="), text.rfind("FrameRate=")) << "one key";
    ASSERT_EQ(Read("Number=0\r\nFrameRate=59.5\r\n"), 0);
    EXPECT_EQ(CameraDescription.FrameRate, 59.5f);
    // The whole number is cut and not rounded: 59.5 gives 59.
    EXPECT_EQ(CameraDescription.FrameRateInt, 59);
    // A rate no whole number holds, then a section without the key: the
    // whole number keeps its value.
    ASSERT_EQ(Read("Number=0\r\nFrameRate=-2147483648\r\n"), 0);
    EXPECT_EQ(CameraDescription.FrameRate, -2147483648.0f);
    EXPECT_EQ(CameraDescription.FrameRateInt, 59);
    ASSERT_EQ(Read("Number=0\r\n"), 0);
    EXPECT_EQ(CameraDescription.FrameRateInt, 59);
}

// The value comes from ovtwin.ini in the data folder, whichever file is being read. The 2 in the
// read file therefore never appears. 3 is taken, while 7, -1 and a missing key give 0; the missing
// key comes right after the 3, so 0 there also shows that the earlier value is not kept.
TEST_F(CameraSection, TheVideoInputIsTheWorkstationsOwn) {
    const struct {
        const char* Settings;
        int16_t Expected;
    } cases[] = {{"VideoInput=7\r\n", 0}, {"VideoInput=3\r\n", 3}, {"", 0}, {"VideoInput=-1\r\n", 0}};
    for (const auto& c : cases) {
        WriteSection("ovtwin.ini", c.Settings);
        // Another file's key does not count.
        ASSERT_EQ(Read("Number=0\r\nVideoInput=2\r\n"), 0);
        EXPECT_EQ(CameraDescription.VideoInput, c.Expected) << c.Settings;
    }
}

TEST_F(CameraSection, AFieldKeepsAValueItCannotHold) {
    // 40000 and -40000 lie outside the signed 16-bit range of -32768 to 32767. Both fields keep
    // their defaults, 60 and 736, whereas an absent MaxPixelsX would become 0. The key after them
    // is still read.
    ASSERT_EQ(Read("Number=0\r\nFullPanX=40000\r\nMaxPixelsX=-40000\r\nPixelsY=1000\r\n"), 0);
    EXPECT_EQ(CameraDescription.FullPanX, 60);
    EXPECT_EQ(CameraDescription.MaxPixelsX, 736);
    EXPECT_EQ(CameraDescription.PixelsY, 1000);
}

TEST_F(CameraSection, AMissingFileOrNumberStopsTheRead) {
    const auto before = CameraDescription;
    // Without a file the read ends before it touches the description, which the copy taken above
    // confirms.
    EXPECT_EQ(Camera::ReadCameraSection(DataFolder() + "none.ini", "Camera", CameraDescription),
              Camera::SectionNoFile);
    EXPECT_EQ(CameraDescription.MaxPixelsX, before.MaxPixelsX);
    EXPECT_EQ(Read(kPreviousReleaseSection), Camera::SectionNoNumber);
    // A section without Number leaves one trace, Number at -1. The 1280 in the section is ignored
    // and the default 736 stays.
    EXPECT_EQ(CameraDescription.Number, -1);
    EXPECT_EQ(CameraDescription.MaxPixelsX, 736) << "nothing else is read";
    EXPECT_EQ(CameraDescription.DeviceImageSizeFrame, "736,484");
}

TEST_F(CameraSection, ASaveNeverLowersTheFrameLimitsBelowTheActiveCamera) {
    const std::string file = WriteSection("ovtwin.ini", kPreviousReleaseSection);
    // The load finds no Number, so the description still holds the small default limits when the
    // save begins. That is the state in which the active camera's size has to raise them.
    Camera::LoadCameraSettings(file, true);
    EXPECT_EQ(Camera::gnSettingsSectionStatus, Camera::SectionNoNumber);
    EXPECT_EQ(Camera::gsUserID, "User1");
    // Installed only now, on top of the 0 x 0 answer from SetUp, so the load ran without a frame
    // and the save sees 1280 x 1024. The limits written then rise from the default to that size.
    scripted::AnswerFrame(1280, 1024);
    EXPECT_EQ(Camera::SaveCameraSettings(file), 0);
    const std::string text = ReadFile(file);
    for (const char* line : {"\r\nUserID=User1\r\n", "\r\nMaxPixelsX=1280\r\n", "\r\nMaxPixelsY=1024\r\n",
                             "\r\nMaxFrameWidth=1280\r\n", "\r\nMaxFrameHeight=1024\r\n", "\r\nMaxFrameSize=1280\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Larger limits stay as they are.
    CameraDescription.MaxPixelsX = 2048;
    Camera::SaveCameraSettings(file);
    EXPECT_NE(ReadFile(file).find("\r\nMaxPixelsX=2048\r\n"), std::string::npos);
}

TEST_F(CameraSection, TheShippedSectionReadsAndWritesBackUnchanged) {
    const std::string shipped = ReadFile(binDir_ + "ovtwin.ini");
    ASSERT_FALSE(shipped.empty());
    // The test works on a copy in the data folder, so the shipped file itself is not touched.
    WriteDataFile("shipped.ini", shipped);
    ASSERT_EQ(Camera::ReadCameraSection(DataFolder() + "shipped.ini", "Camera", CameraDescription), 0);
    EXPECT_EQ(CameraDescription.Number, 0);
    EXPECT_EQ(CameraDescription.FrameRateInt, 60);
    EXPECT_EQ(Camera::RegionDataSize(CameraDescription, 0).Width, 640);
    EXPECT_EQ(Camera::RegionDataSize(CameraDescription, 0).Height, 512);
    EXPECT_EQ(Camera::RegionDataSize(CameraDescription, 1).Width, 1280);
    EXPECT_EQ(Camera::RegionDataSize(CameraDescription, 2).Height, 1024);
    // The frame reported equals the shipped limits, so the write has nothing to raise and the
    // bytes can match.
    scripted::AnswerFrame(1280, 1024);
    // The shipped file's other sections follow the camera's after an empty line.
    const size_t next = shipped.find("\r\n\r\n[", shipped.find("[Camera]"));
    // Cutting at next + 2 keeps the line end of the last camera key and drops the empty line after
    // it. The cut starts at 0, so the comparison relies on [Camera] being the first thing in the
    // file.
    EXPECT_EQ(Written(), next == std::string::npos ? shipped : shipped.substr(0, next + 2));
}

// The brackets take two of the ten places. Eight letters fit exactly, nine make eleven characters
// and lose the last, and "Cam" makes five and is filled up with five blanks.
TEST_F(CameraSection, BracketingTheUserNameFitsTenCharacters) {
    const struct {
        const char* Stored;
        std::string Expected;
    } cases[] = {
        {"ABCDEFGH", "<ABCDEFGH>"},
        {"ABCDEFGHI", "<ABCDEFGHI"},  // the closing ">" is lost
        {"Cam", "<Cam>     "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Read(std::string("Number=0\r\nUserName=") + c.Stored + "\r\n"), 0);
        EXPECT_FALSE(Camera::BracketUserName("unused", CameraDescription));
        EXPECT_EQ(CameraDescription.UserName.Text(), c.Expected) << c.Stored;
    }
    // A name without NUL is trimmed first.
    CameraDescription.UserName.Assign("  Lab  ");
    Camera::BracketUserName("", CameraDescription);
    EXPECT_EQ(CameraDescription.UserName.Text(), "<Lab>     ");
}

}  // namespace
}  // namespace test
