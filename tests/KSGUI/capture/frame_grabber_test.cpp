// Camera-library statuses as the operator sees them, the capture geometry
// and the camera information text.
#include <gtest/gtest.h>

#include "CaptureFixture.h"
#include "capture/FrameGrabber.h"

namespace test {
namespace {

// Checks how a camera-library status becomes what the operator sees, and what the demo camera
// reports about itself. MessageOfStatus maps a status to a text, a help context and whether it is
// shown. ShowFrameGrabberError then opens a box or, when given a string, adds the text there, and
// for some statuses it stops the capture. Tests of the capture state and the geometry call
// StartPipeline first. Texts are compared whole, line breaks included.
const char* const kSupport =
    "\r\rIf this error is displayed, please contact Customer Support and\r"
    "explain how this error occurred so that we may fix this problem.";
// Each row below that ends with this line has a help context above zero, but 7 and 10 have a
// context without it.
const char* const kPressHelp = "\rPress Help to learn how to correct this problem.";

class FrameGrabberTest : public CaptureFixture {};

TEST(FrameGrabberMessages, TextsContextsAndSuffixes) {
    struct Case {
        int16_t Status;
        std::string Text;
        int Help;
    };
    // Statuses 1 and 13 share one text and context 355. Status 42 has no text of its own and gets
    // that of 17.
    const Case cases[] = {
        {1, std::string("IO Port Error: Could not find the frame grabber.") + kPressHelp, 355},
        {2, std::string("Memory Error: Conflict with frame grabber memory.") + kPressHelp, 356},
        {3, std::string("Frame grabber feature is not supported") + kSupport, 0},
        {6, std::string("Internal Error: Data for Param2 is Invalid.") + kSupport, 0},
        {7,
         "Video signal not present.\rCheck that camera is connected with the Video IN cable and that the camera is "
         "receiving power. Check that the Setup\\CameraVideo Connector selection matches the video connector label.",
         376},
        {10, "Frame grabber operation aborted due to keypress, mouse click or Windows requesting control.", 377},
        {11, std::string("Frame grabber timed out waiting for trigger.") + kPressHelp, 377},
        {13, std::string("IO Port Error: Could not find the frame grabber.") + kPressHelp, 355},
        {16, std::string("Warning: an error occured reading a camera initialization file.") + kSupport, 0},
        {17, "Camera Error: The camera detected is not compatible with this application.", 0},
        {18, " Your Zentacam needs calibration; please contact Marquell Customer Support.", 0},
        {19, "A camera function failed. The camera has been disabled.", 0},
        {42, "Camera Error: The camera detected is not compatible with this application.", 0},
    };
    for (const auto& c : cases) {
        const FrameGrabber::GrabberMessage m = FrameGrabber::MessageOfStatus(c.Status);
        EXPECT_TRUE(m.Shown) << c.Status;
        EXPECT_EQ(m.Text, c.Text) << c.Status;
        EXPECT_EQ(m.HelpContext, c.Help) << c.Status;
    }
    // 0, 14 and 99 are kept apart from other codes without a text: they must not fall through to
    // the one that 42 gets.
    for (int16_t silent : {0, 14, 99}) EXPECT_FALSE(FrameGrabber::MessageOfStatus(silent).Shown);
}

TEST_F(FrameGrabberTest, SilentStatusesShowNothingEvenWithAText) {
    ScriptedUi ui;
    for (int16_t s : {0, 14, 99}) {
        FrameGrabber::ShowFrameGrabberError(s);
        std::string text = "before";
        FrameGrabber::ShowFrameGrabberError(s, text);
        EXPECT_EQ(text, "before");
    }
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(FrameGrabberTest, ABoxWithAHelpContextHasTheHelpButton) {
    ScriptedUi ui;
    ui.Allow("");
    FrameGrabber::ShowFrameGrabberError(11);
    FrameGrabber::ShowFrameGrabberError(3);
    ASSERT_EQ(ui.Boxes.size(), 2u);
    EXPECT_EQ(ui.Boxes[0].Title, "USB Camera Error");
    // Status 11 has context 377, so 16384 is added to the style and a help file is named; status 3
    // has context 0 and gets neither.
    EXPECT_EQ(ui.Boxes[0].Style, Ports::vbInformation + 16384);
    EXPECT_EQ(ui.Boxes[0].Help, "Camera_Errors.htm");
    EXPECT_EQ(ui.Boxes[1].Style, Ports::vbInformation);
    EXPECT_EQ(ui.Boxes[1].Help, "");
}

TEST_F(FrameGrabberTest, WhichStatusesStopTheCapture) {
    ScriptedUi ui;
    ui.Allow("");
    StartPipeline();
    // 17 stops also when capture is stopped already.
    const size_t halted = Services.Messages.size();
    FrameGrabber::ShowFrameGrabberError(17);
    EXPECT_EQ(Services.LastText(1), "Capture Halted");
    // Start-up may have left messages of its own, so only a growing count shows that 17 sent one
    // now.
    EXPECT_GT(Services.Messages.size(), halted);

    // Run is set again because 17 has just halted the capture; otherwise the checks on 18 and 11
    // could not show that they leave it running.
    Capture::SetCaptureState(Capture::Run);
    FrameGrabber::ShowFrameGrabberError(18);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Run) << "18 leaves the capture running";
    FrameGrabber::ShowFrameGrabberError(11);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Run) << "a status with a message of its own";
    FrameGrabber::ShowFrameGrabberError(42);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop) << "an unlisted status stops a running capture";

    // Emptied so that the halt message of the first 42 cannot be found again. The capture is now
    // stopped, and a second 42 must send nothing.
    Services.Messages.clear();
    FrameGrabber::ShowFrameGrabberError(42);
    EXPECT_EQ(Services.LastMessage(1), nullptr) << "nothing to stop";
}

TEST_F(FrameGrabberTest, AfterAFailedCameraStartNoBoxIsShownButTextsStillGetTheMessage) {
    ScriptedUi ui;
    Brixel::gnCameraStartError = 13;
    FrameGrabber::ShowFrameGrabberError(3);
    FrameGrabber::ShowFrameGrabberError(11);
    EXPECT_TRUE(ui.Boxes.empty());
    std::string text = "USB Camera Error:\r\n";
    // The message is appended, so a heading already in the string stays in front of it.
    FrameGrabber::ShowFrameGrabberError(3, text);
    EXPECT_EQ(text, "USB Camera Error:\r\nFrame grabber feature is not supported") << "without the support lines";
    Brixel::gnCameraStartError = 0;
    text.clear();
    FrameGrabber::ShowFrameGrabberError(3, text);
    EXPECT_EQ(text, std::string("Frame grabber feature is not supported") + kSupport);
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(FrameGrabberTest, GeometryAndInformationOfTheDemoCamera) {
    ScriptedUi ui;
    StartPipeline();
    CaptureRoi roi{};
    EXPECT_EQ(FrameGrabber::GetCaptureGeometry(roi), 0);
    EXPECT_EQ(roi.Resolution, 1);
    // The geometry may describe the full array or a window, and the width sits in a different
    // field for each.
    EXPECT_EQ(roi.FullArray ? roi.FullWidth : roi.WinWidth, 1280);
    EXPECT_EQ(FrameGrabber::gnInvertY, int16_t(roi.FlipY));

    const std::string info = FrameGrabber::GetCameraInfoText();
    // With position 0, rfind can match only at the very start, so this tests a prefix. It ends
    // before the Max Images number, which is left open.
    EXPECT_EQ(info.rfind("Demo:\t4.1\r\nDriver Version: \t3.0.0\r\nResolution:\t1\r\nMax Images:\t", 0), 0u) << info;
    EXPECT_NE(info.find("\r\nData Size: \t1280x1024\r\nMemory Pitch:\t1280\r\nVideo Formats:"), std::string::npos)
        << info;
    // Each supported standard on a line of its own.
    const std::string formats = info.substr(info.find("Video Formats:"));
    for (const char* standard : {"\t RS-170\r\n", "\t CCIR\r\n", "\t Digital\r\n"}) {
        uint32_t word = std::string(standard) == "\t RS-170\r\n" ? kFgVideoRs170
                        : std::string(standard) == "\t CCIR\r\n" ? kFgVideoCcir
                                                                  : kFgVideoDigital;
        // The library itself is asked what it supports, so the listing is checked both ways: a
        // supported standard must appear and an unsupported one must not.
        const bool supported = fgInit(FGM_VIDEO_STANDARD, FG_QUERY, &word) == 0;
        EXPECT_EQ(formats.find(standard) != std::string::npos, supported) << standard;
    }
    EXPECT_TRUE(FrameGrabber::HasShutterControl());
}

}  // namespace
}  // namespace test
