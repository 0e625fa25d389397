// The Capture Resolution dialog's presenter over the demo camera: the list
// by model, the switch to the Frame window, the inversion, the pan window
// kept on the array and the steps, OK's two kinds of change, and Cancel.
#include "CameraFixture.h"
#include "camsetup/ResolutionDialog.h"
#include "capture/FrameGrabber.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"

namespace test {
namespace {

using Camera::CameraDescription;
using Camera::ResolutionDialog;

// Plays the user of the capture resolution dialog: a test loads it, picks entries, flips or pans,
// and leaves through OK or Cancel. Two numbers must be kept apart. The library's resolution names
// the window (0 Half, 1 Full, 2 Frame), while Decimation is the index of the chosen list entry.
// Changes go to the library while the dialog is open, so the tests read the window back from
// there, and use the calls recorded after a clear to see what OK sends. The dialog is one shared
// instance.
class ResolutionDialogTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
    }
    void TearDown() override {
        // Unloaded before the base fixture goes down, and only if the test left it open, so the
        // next test starts with a closed dialog.
        if (dialog.Loaded()) dialog.Unload();
        CameraFixture::TearDown();
    }
    static int16_t LibraryResolution() {
        // Starts from -1, which is no resolution, so a failed read cannot pass for a valid one.
        int16_t r = -1;
        fgConfig(FGM_RESOLUTION, FG_GET, &r);
        return r;
    }
    static CaptureRoi LibraryWindow(uint16_t resolution) {
        CaptureRoi roi{};
        roi.RecordSize = int32_t(sizeof roi);
        roi.Resolution = resolution;
        fgConfig(FGM_ROI_CONFIG, FG_GET, &roi);
        return roi;
    }
    static void SelectResolution(int16_t r) { ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &r), 0); }

    ResolutionDialog& dialog = Camera::frmRes();
};

// Model 202 has a single entry, so a stored index of 1 or 2 points past the end of the list and is
// brought down to 0, both in the selection and in CurrentCaptureConfig.
TEST_F(ResolutionDialogTest, TheListFollowsTheModelAndClampsTheStoredResolution) {
    EXPECT_EQ(Camera::ResolutionEntries(170),
              (std::vector<std::string>{"1280 x 1024 x 10", "640 x 512 x 10", "640 x 512 x 8"}));
    EXPECT_EQ(Camera::ResolutionEntries(189)[1], "640 x 512 x 12");
    EXPECT_EQ(Camera::ResolutionEntries(190)[0], "1280 x 1024 x 14");
    EXPECT_TRUE(Camera::ResolutionEntries(174).empty());
    for (const uint16_t stored : {uint16_t(1), uint16_t(2)}) {
        CameraDescription.ModelCode = 202;
        Capture::CurrentCaptureConfig.Decimation = stored;
        scripted::OnConfig = [stored](int32_t command, intptr_t mode, void* record) -> int32_t {
            if (command != FGM_ACQ_CONFIG || mode != FG_GET) return -1;
            // The stored index has to come from the library's record as well, because that is read
            // when the dialog loads.
            const uint16_t s = scripted::RealConfig(command, mode, record);
            static_cast<CaptureConfig*>(record)->Decimation = stored;
            return s;
        };
        dialog.Load();
        EXPECT_EQ(dialog.Entries(), std::vector<std::string>{"320 x 256 x 14"});
        EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 0);
        EXPECT_EQ(dialog.Selected(), 0);
        EXPECT_EQ(dialog.SpeedNote(), "Normal speed capture");
        EXPECT_EQ(dialog.PixelNote(), "Every pixel captured");
        EXPECT_EQ(dialog.HelpContext(), 329);
        dialog.Unload();
    }
    // A model outside the table: no entries, no notes, the resolution kept.
    CameraDescription.ModelCode = 174;
    dialog.Load();
    EXPECT_TRUE(dialog.Entries().empty());
    EXPECT_EQ(dialog.SpeedNote(), "");
    // The hook of the last pass still answers with 2. With no entries to hold it against, that
    // value stays as it is.
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 2);
}

TEST_F(ResolutionDialogTest, AnyEntrySwitchesToTheFrameWindow) {
    SelectResolution(1);
    dialog.Load();
    EXPECT_EQ(dialog.WorkRoi().Resolution, 1);
    dialog.CboResClick(2);
    // This 2 is the Frame window, reached from Full; the Decimation of 2 below is the index of the
    // entry clicked.
    EXPECT_EQ(LibraryResolution(), 2);
    EXPECT_EQ(dialog.WorkRoi().Resolution, 2);
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 2);
    EXPECT_EQ(dialog.SpeedNote(), "Highest speed capture");
    EXPECT_EQ(dialog.PixelNote(), "Alternate pixels  captured");
    EXPECT_EQ(dialog.PixelPicture(), 4);
}

TEST_F(ResolutionDialogTest, InvertingWithTheMapOnSwitchesItOffOncePerChange) {
    ScriptedUi ui;
    dialog.Load();
    backgnd::SetSubtractionOn(true);
    // Reset first, so that the true found below can only come from the inversion.
    Sample::gBuffer.BufferFull = false;
    ui.Expect("Y Polarity Change Invalidates Background Map", Ports::vbCancel);
    dialog.ChkFlipYClick(true);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Title, "Invalid Background map");
    EXPECT_EQ(ui.Boxes[0].Style, Ports::vbOKCancel);
    // The answer was Cancel, yet the map is switched off, the flip reaches the library and the
    // buffer is marked full. The box only informs; it does not hold the inversion back.
    EXPECT_FALSE(backgnd::IsSubtractionOn());
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    EXPECT_EQ(FrameGrabber::gnInvertY, 1);
    EXPECT_EQ(LibraryWindow(dialog.WorkRoi().Resolution).FlipY, 1);
    // With the map off, inverting back asks nothing.
    dialog.ChkFlipYClick(false);
    EXPECT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(LibraryWindow(dialog.WorkRoi().Resolution).FlipY, 0);
}

TEST_F(ResolutionDialogTest, ChangingOnlyTheResolutionKeepsTheGeometryAndTheSamples) {
    // Already on the Frame window, so choosing entry 1 changes the Decimation and nothing about
    // the window.
    SelectResolution(2);
    Image::CurrentImage.FrameTag = 9;
    Port.StoreSample();
    ASSERT_EQ(Sample::GetSampleCount(), 1);
    Sample::gBuffer.BufferFull = false;
    dialog.Load();
    dialog.CboResClick(1);
    scripted::Calls.clear();
    EXPECT_TRUE(dialog.CommandClick(ResolutionDialog::OK));
    const auto sent = scripted::Records<CaptureConfig>("fgConfig", FGM_ACQ_CONFIG, FG_SET);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].Decimation, 1);
    // Applying the camera settings sends the gate and trigger timing, so a record without fgTiming
    // calls shows that they were not applied.
    EXPECT_TRUE(scripted::Commands("fgTiming").empty()) << "no camera settings sent again";
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    EXPECT_FALSE(Sample::gBuffer.BufferFull);
    EXPECT_FALSE(dialog.Loaded());
}

TEST_F(ResolutionDialogTest, OkRebuildsTheGeometryForANewWindowAndEmptiesTheBufferForANewFlip) {
    // From the Full window to the Frame window: the camera settings go out
    // again and the next Run starts empty.
    SelectResolution(1);
    Sample::gBuffer.BufferFull = false;
    dialog.Load();
    // Choosing an entry moves from Full to the Frame window. This makes it a change of geometry,
    // although the entry is the first in the list.
    dialog.CboResClick(0);
    scripted::Calls.clear();
    EXPECT_TRUE(dialog.CommandClick(ResolutionDialog::OK));
    EXPECT_FALSE(scripted::Commands("fgTiming").empty());
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    EXPECT_EQ(Image::CurrentImage.Width, 1280);

    // The same window inverted: no camera settings, the samples cleared.
    Image::CurrentImage.FrameTag = 9;
    Port.StoreSample();
    ASSERT_EQ(Sample::GetSampleCount(), 1);
    Sample::gBuffer.BufferFull = false;
    dialog.Load();
    // The window is the one already in use, so the flip is the only difference OK finds. It
    // empties the buffer, from one sample to none, because stored images have the other
    // orientation.
    dialog.ChkFlipYClick(true);
    scripted::Calls.clear();
    EXPECT_TRUE(dialog.CommandClick(ResolutionDialog::OK));
    EXPECT_TRUE(scripted::Commands("fgTiming").empty());
    EXPECT_EQ(Sample::GetSampleCount(), 0);
}

// The array is 1280 wide. A start of 1000 with a width of 640 would end at 1640, so it is pulled
// back to 1280 - 640 = 640. A start of 101 ends at 741 and fits, so it only drops to the step
// position 96. A window of the full width can start nowhere but at 0.
TEST_F(ResolutionDialogTest, AWindowLeavingTheArrayIsPulledBackAndSnappedToTheSteps) {
    const struct {
        int16_t StoredX;
        int16_t Width;
        int16_t Expected;
    } cases[] = {{1000, 640, 640}, {101, 640, 96}, {2000, 1280, 0}};
    for (const auto& c : cases) {
        scripted::OnConfig = [&](int32_t command, intptr_t mode, void* record) -> int32_t {
            if (command != FGM_ROI_CONFIG || mode != FG_GET) return -1;
            const uint16_t s = scripted::RealConfig(command, mode, record);
            auto* roi = static_cast<CaptureRoi*>(record);
            roi->WinX = c.StoredX;
            roi->WinWidth = c.Width;
            return s;
        };
        scripted::Calls.clear();
        dialog.Load();
        const auto sent = scripted::Records<CaptureRoi>("fgConfig", FGM_ROI_CONFIG, FG_SET);
        ASSERT_FALSE(sent.empty());
        // The first window sent is the one corrected while loading, before any user action.
        EXPECT_EQ(sent.front().WinX, c.Expected) << c.StoredX;
        EXPECT_EQ(dialog.PanRect().X, c.Expected);
        // Closed in every pass, so that the next Load reads the window again through the new hook.
        dialog.Unload();
    }
}

TEST_F(ResolutionDialogTest, APanStepOfZeroCountsAsOne) {
    ScriptedUi ui;
    // The library refuses a window without steps; the dialog carries on.
    ui.Allow("");
    scripted::OnConfig = [](int32_t command, intptr_t mode, void* record) -> int32_t {
        if (command != FGM_ROI_CONFIG || mode != FG_GET) return -1;
        const uint16_t s = scripted::RealConfig(command, mode, record);
        auto* roi = static_cast<CaptureRoi*>(record);
        // Neither 0 nor -2 can serve as a grid for the origin. Taken as 1, they leave 101 and 7
        // where they are, and a move by 3 and 2 gives 104 and 9.
        roi->StepX = 0;
        roi->StepY = -2;
        roi->WinX = 101;
        roi->WinY = 7;
        roi->WinWidth = 640;
        roi->WinHeight = 512;
        return s;
    };
    dialog.Load();
    EXPECT_EQ(dialog.WorkRoi().WinX, 101);
    EXPECT_EQ(dialog.WorkRoi().WinY, 7);
    dialog.MovePan(3, 2, 0, 0);
    EXPECT_EQ(dialog.WorkRoi().WinX, 104);
    EXPECT_EQ(dialog.WorkRoi().WinY, 9);
}

TEST_F(ResolutionDialogTest, CancelRestoresResolutionWindowsInversionAndStatus) {
    ScriptedUi ui;
    SelectResolution(1);
    // Full's window is noted before the dialog opens, because the test leaves Full for Frame and
    // Cancel has to bring it back.
    const CaptureRoi fullBefore = LibraryWindow(1);
    dialog.Load();
    dialog.CboResClick(2);
    dialog.ChkFlipYClick(true);
    ASSERT_EQ(LibraryResolution(), 2);
    // Cleared just before Cancel, so the resolution text found below was posted by Cancel and not
    // by the clicks.
    Services.Messages.clear();
    EXPECT_TRUE(dialog.CommandClick(ResolutionDialog::Cancel));
    EXPECT_EQ(LibraryResolution(), 1);
    // The flip was made on the Frame window, so it has to be undone there, besides returning to
    // the Full window.
    EXPECT_EQ(LibraryWindow(2).FlipY, 0);
    EXPECT_EQ(LibraryWindow(1).WinWidth, fullBefore.WinWidth);
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 0);
    EXPECT_EQ(FrameGrabber::gnInvertY, 0);
    EXPECT_NE(Services.LastMessage(StatusBar::Resolution), nullptr) << "the resolution text of the opening";
    EXPECT_FALSE(dialog.Loaded());
    // Help returns false because it does not close the dialog; it works here even after Cancel has
    // unloaded it.
    EXPECT_FALSE(dialog.CommandClick(ResolutionDialog::Help));
    EXPECT_EQ(ui.HelpTopics, std::vector<std::string>{"Resolution_Command.htm"});
    EXPECT_TRUE(fs::exists(binDir_ + "help/Resolution_Command.htm"));
}

TEST_F(ResolutionDialogTest, TheThumbnailIsSizedFromTheLibrarysFrameAndFlips) {
    // A description smaller than the library's frame.
    Camera::gnFrameWidth = 736;
    Camera::gnFrameHeight = 484;
    int16_t status = FG_NOT_READY;
    // The first frame takes a while, so the capture is repeated until its status is 0, at most 400
    // times.
    for (int tries = 0; tries < 400 && status != 0; ++tries) status = Image::CaptureImage();
    ASSERT_EQ(status, 0);
    dialog.Load();
    // A quarter of the library's 1280 x 1024 frame. The description's 736 x 484 would give 184 x
    // 121, and rows of that length would not match the frame's data.
    EXPECT_EQ(dialog.ThumbnailWidth(), 320);
    EXPECT_EQ(dialog.ThumbnailHeight(), 256);
    const std::vector<uint16_t> picture = dialog.Picture();
    ASSERT_EQ(picture.size(), size_t(320 * 256));
    EXPECT_GT(*std::max_element(picture.begin(), picture.end()), 20000);
    // The displayed width, unlike the thumbnail's, does follow the description: 736 / 4 = 184.
    EXPECT_EQ(dialog.PictureWidth(), 184);
    dialog.resImageFlip();
    // The flip turns the rows over, so the first row of 320 pixels from before must now be the
    // last.
    EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 320, dialog.Picture().end() - 320));
}

}  // namespace
}  // namespace test
