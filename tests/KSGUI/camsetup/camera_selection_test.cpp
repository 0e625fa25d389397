// Moving the description to and from the camera library: the mode word and
// the regions sent, the pan setters, the camera switch with its type guard,
// and the refresh from the library.
#include <cstring>
#include <limits>

#include "CameraFixture.h"
#include "camsetup/SetupDialog.h"
#include "capture/Sample.h"

namespace test {
namespace {

using Camera::CameraDescription;

// Runs Camera's settings functions against the demo library and checks both directions of the
// exchange. Each test fills CameraDescription or replaces the scripted::OnConfig hook, makes one
// or more calls, then reads back what reached the library from scripted::Calls and what ended up
// in CameraDescription, the ini file or the services. A hook that returns -1 passes the call on to
// the library; another value is the answer itself. ThreeCameras builds on the same fixture and
// plays a library with three cameras, whose current one the tests read and change directly.
class CameraSelection : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartPipeline();
        Camera::SetDefaultCamera();
        Brixel::gsMainIniPath = DataFolder() + "ovtwin.ini";
        // Cleared last, so that what starting the pipeline and setting the defaults sent is not
        // counted among a test's records.
        scripted::Calls.clear();
    }
    std::vector<CaptureRoi> RegionsSent() { return scripted::Records<CaptureRoi>("fgConfig", FGM_ROI_CONFIG, FG_SET); }
};

// Halving rounds a tie to the even number: 61 / 2 = 30.5 gives 30, while 63 / 2 = 31.5 gives 32.
// The lowest origin is applied after the halving, so 61 over a lowest origin of 40 sends 40, and
// over 20 it still sends 30.
TEST_F(CameraSelection, TheHalfOriginIsHalfTheFullOneRaisedToTheLowestOrigin) {
    const struct {
        int16_t FullPanX;
        int16_t LowestX;
        int16_t SentX;
    } cases[] = {{61, 0, 30}, {61, 40, 40}, {61, 20, 30}, {63, 0, 32}};
    for (const auto& c : cases) {
        scripted::Calls.clear();
        scripted::OnConfig = [&](int32_t command, intptr_t mode, void* record) -> int32_t {
            if (command != FGM_ROI_CONFIG || mode != FG_GET) return -1;
            // The library fills the record first and only MinX is then replaced, so the sizes and
            // steps that the apply reads stay real.
            const uint16_t s = scripted::RealConfig(command, mode, record);
            static_cast<CaptureRoi*>(record)->MinX = c.LowestX;
            return s;
        };
        CameraDescription.FullPanX = c.FullPanX;
        Camera::ApplyCameraSettings();
        const std::vector<CaptureRoi> sent = RegionsSent();
        // One apply sends three windows in the order Half (0), Full (1), Frame (2). The other
        // tests index the list by that order.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].Resolution, 0);
        EXPECT_EQ(sent[0].WinX, c.SentX) << c.FullPanX << " over " << c.LowestX;
        // Full gets the same floor without the halving: 61 over 40 stays 61.
        EXPECT_EQ(sent[1].WinX, std::max(c.FullPanX, c.LowestX));
    }
}

// The six areas are all different, so a swapped pair shows up. For Half and Full the Y area
// becomes the width and the X area the height, which makes Half 12 x 11 and Full 22 x 21. Frame
// takes its pair straight, 31 x 32.
TEST_F(CameraSelection, TheRegionsTakeTheAreasCrosswiseForHalfAndFull) {
    CameraDescription.MaxPanAreaXHalf = 11;
    CameraDescription.MaxPanAreaYHalf = 12;
    CameraDescription.MaxPanAreaXFull = 21;
    CameraDescription.MaxPanAreaYFull = 22;
    CameraDescription.MaxPanAreaXFrame = 31;
    CameraDescription.MaxPanAreaYFrame = 32;
    Camera::ApplyCameraSettings();
    const std::vector<CaptureRoi> sent = RegionsSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::make_pair(sent[0].WinWidth, sent[0].WinHeight), std::make_pair(int16_t(12), int16_t(11)));
    EXPECT_EQ(std::make_pair(sent[1].WinWidth, sent[1].WinHeight), std::make_pair(int16_t(22), int16_t(21)));
    EXPECT_EQ(std::make_pair(sent[2].WinWidth, sent[2].WinHeight), std::make_pair(int16_t(31), int16_t(32)));
}

TEST_F(CameraSelection, ASizeThatIsNotPositiveKeepsTheLibrarysWindow) {
    // Full as the library holds it: 1280 x 1024.
    CameraDescription.MaxPanAreaYFull = 1280;
    CameraDescription.MaxPanAreaXFull = 1024;
    // This first apply gives the test a known start: a Full window of 1280 x 1024, from which
    // Half's width of 640 is expected below.
    Camera::ApplyCameraSettings();
    CameraDescription.MaxPanAreaYHalf = 0;      // Half width
    CameraDescription.MaxPanAreaXHalf = 300;    // Half height
    CameraDescription.MaxPanAreaYFull = -1;     // Full width
    CameraDescription.MaxPanAreaXFull = 0;      // Full height
    CameraDescription.MaxPanAreaXFrame = 1000;  // Frame width
    CameraDescription.MaxPanAreaYFrame = -32768;
    CaptureRoi frame{};
    frame.RecordSize = int32_t(sizeof frame);
    frame.Resolution = 2;
    // Frame's window is read before the second apply, because its height is the value that the
    // apply must keep. The clear that follows drops this read and the first apply from the
    // records.
    ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &frame), 0);
    scripted::Calls.clear();
    Camera::ApplyCameraSettings();
    const std::vector<CaptureRoi> sent = RegionsSent();
    ASSERT_EQ(sent.size(), 3u);
    // Half keeps the width Full's last window gave it; Full keeps the window
    // the library holds then (Half's, doubled).
    EXPECT_EQ(std::make_pair(sent[0].WinWidth, sent[0].WinHeight), std::make_pair(int16_t(640), int16_t(300)));
    // Depends on Half going out first: Half's new height of 300 doubles to 600 in the window Full
    // reads. With Full sent before Half, the kept height would still be 1024.
    EXPECT_EQ(std::make_pair(sent[1].WinWidth, sent[1].WinHeight), std::make_pair(int16_t(1280), int16_t(600)));
    EXPECT_EQ(std::make_pair(sent[2].WinWidth, sent[2].WinHeight), std::make_pair(int16_t(1000), frame.WinHeight));
    EXPECT_GT(frame.WinHeight, 0);
}

// Each field has its own four bits. VideoInput goes to bits 16-19 as it is. VideoType goes to bits
// 12-15 as its value plus one, so 2 gives 3, and the unknown 9 gives 0. CaptureModes goes to bits
// 8-11 through a table: 0, 1, 2, 3 become 4, 1, 3, 2, and the unknown 9 becomes 0. The first case
// is thus 3, 3, 1, or 0x33100.
TEST_F(CameraSelection, TheModeWordCarriesCaptureModeVideoStandardAndInput) {
    const struct {
        int16_t VideoType;
        uint8_t CaptureModes;
        int16_t VideoInput;
        uint32_t Bits;  // bits 8-19
    } cases[] = {{2, 1, 3, 0x33100}, {1, 0, 0, 0x02400}, {0, 2, 4, 0x41300}, {9, 3, 0, 0x00200}, {2, 9, 0, 0x03000}};
    // The analogue standards would end the demo library's session: the
    // record is only looked at.
    scripted::OnConfig = [](int32_t command, intptr_t mode, void*) -> int32_t {
        return command == FGM_ACQ_CONFIG && mode == FG_SET ? 0 : -1;
    };
    for (const auto& c : cases) {
        scripted::Calls.clear();
        CameraDescription.VideoType = c.VideoType;
        CameraDescription.CaptureModes = c.CaptureModes;
        CameraDescription.VideoInput = c.VideoInput;
        CaptureConfig before{};
        // The word held by the library is read before the apply, as the reference for the bits
        // that must come through unchanged.
        ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &before), 0);
        Camera::ApplyCameraSettings();
        const auto sent = scripted::Records<CaptureConfig>("fgConfig", FGM_ACQ_CONFIG, FG_SET);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].ModeWord & 0x000FFF00u, c.Bits) << std::hex << sent[0].ModeWord;
        // The mask covers bits 0-7 and 20-31, which the apply does not own. Building the word from
        // zero instead of from the library's own would lose them.
        EXPECT_EQ(sent[0].ModeWord & 0xFFF000FFu, before.ModeWord & 0xFFF000FFu);
    }
}

// The timing record holds a whole frame rate, so 59.5 is sent as 60. The gates land in fixed
// places of the gate record: FrameGateStart in Values[0] and FullGateWidth in Values[3].
TEST_F(CameraSelection, TheTimingTakesTheGatesAndTheWholeFrameRate) {
    CameraDescription.FrameRate = 59.5f;
    CameraDescription.MinDivideBy = 2;
    CameraDescription.DivideIncrement = 3;
    CameraDescription.FrameGateStart = 11;
    CameraDescription.FullGateWidth = 44;
    Camera::ApplyCameraSettings();
    const auto gate = scripted::Records<GateTiming>("fgTiming", FGM_GATE, FG_SET);
    const auto trigger = scripted::Records<TriggerTiming>("fgTiming", FGM_TRIGGER_TIMING, FG_SET);
    ASSERT_EQ(gate.size(), 1u);
    ASSERT_EQ(trigger.size(), 1u);
    EXPECT_EQ(gate[0].Values[0], 11);
    EXPECT_EQ(gate[0].Values[3], 44);
    EXPECT_EQ(trigger[0].FrameRate, 60);
    EXPECT_EQ(trigger[0].DivideByMin, 2);
    EXPECT_EQ(trigger[0].DivideByStep, 3);
    // The order of the library calls.
    EXPECT_EQ(scripted::Commands("fgTiming"), (std::vector<int32_t>{FGM_GATE, FGM_TRIGGER_TIMING, FGM_GATE, FGM_TRIGGER_TIMING}));
    // A rate no whole number holds is sent as 0.
    for (float rate : {1e38f, -1e38f, std::numeric_limits<float>::quiet_NaN()}) {
        CameraDescription.FrameRate = rate;
        Camera::ApplyCameraSettings();
        const auto last = scripted::Records<TriggerTiming>("fgTiming", FGM_TRIGGER_TIMING, FG_SET);
        ASSERT_FALSE(last.empty());
        // The records pile up over the three rates, as nothing clears them here, so only the last
        // one belongs to this pass.
        EXPECT_EQ(last.back().FrameRate, 0) << rate;
    }
}

// The resolution of the region decides where its origin goes. Half (0) is doubled into the Full
// pan, so 100, 50 becomes 200, 100; Full (1) is stored as it is; Frame (2) goes to the Frame pan.
// Any other number, here 3, leaves the defaults 60, 0 and 60, 60. Twice 20000 would be 40000, so
// it is held at 32766, which is also exactly twice 16383.
TEST_F(CameraSelection, ThePanSetterStoresTheOriginByResolutionAndSaves) {
    const struct {
        uint16_t Resolution;
        int16_t X, Y;
        int16_t FullX, FullY, FrameX, FrameY;
    } cases[] = {
        {0, 100, 50, 200, 100, 60, 60},
        {1, 100, 50, 100, 50, 60, 60},
        {2, 100, 50, 60, 0, 100, 50},
        {3, 100, 50, 60, 0, 60, 60},
        {0, 20000, 16383, 32766, 32766, 60, 60},  // twice the Half origin fits 16 bits
    };
    for (const auto& c : cases) {
        Camera::SetDefaultCamera();
        // With the old file gone, the text found below must have been written by this call. The
        // defaults are set again for the same reason: the untouched pan pair must read as its
        // default.
        fs::remove(Brixel::gsMainIniPath);
        CaptureRoi roi{};
        roi.Resolution = c.Resolution;
        roi.WinX = c.X;
        roi.WinY = c.Y;
        Camera::SetPanPosition(roi);
        EXPECT_EQ(CameraDescription.FullPanX, c.FullX) << c.Resolution;
        EXPECT_EQ(CameraDescription.FullPanY, c.FullY) << c.Resolution;
        EXPECT_EQ(CameraDescription.FramePanX, c.FrameX) << c.Resolution;
        EXPECT_EQ(CameraDescription.FramePanY, c.FrameY) << c.Resolution;
        // The line ends on both sides pin the whole line, so FullPanX=60 cannot match
        // FullPanX=600. The file is written for resolution 3 too, where no origin changed.
        EXPECT_NE(ReadFile(Brixel::gsMainIniPath).find("\r\nFullPanX=" + std::to_string(c.FullX) + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(CameraSelection, TheLevelSetterStoresAndSavesWithoutSending) {
    Camera::SetVideoLevels(VideoLevels{17, 230});
    EXPECT_EQ(CameraDescription.BlackLevel, 17);
    EXPECT_EQ(CameraDescription.WhiteLevel, 230);
    EXPECT_NE(ReadFile(Brixel::gsMainIniPath).find("\r\nBlackLevel=17\r\nWhiteLevel=230\r\n"), std::string::npos);
    // The setter leaves the library's levels alone, so a caller that wants them to take effect has
    // to send them separately.
    EXPECT_TRUE(scripted::Records<VideoLevels>("fgConfig", FGM_LEVELS, FG_SET).empty());
}

// Three open cameras: camera 0 is of model 202, the others of the demo
// camera's model.
class ThreeCameras : public CameraSelection {
protected:
    void SetUp() override {
        // The base set-up runs before the hooks are in place, so the pipeline starts with the demo
        // library's own single camera.
        CameraSelection::SetUp();
        scripted::OnCameraCount = [] { return int16_t(3); };
        scripted::OnConfig = [this](int32_t command, intptr_t mode, void* record) -> int32_t {
            switch (command) {
                case FGM_SELECT_CAMERA:
                    // For this command the mode argument carries the camera index instead of
                    // FG_GET or FG_SET. An index outside 0 to 2 is refused and leaves the current
                    // camera as it was.
                    if (mode < 0 || mode >= 3) return 1;
                    current = int16_t(mode);
                    return 0;
                case FGM_MODEL_CODE: *static_cast<int32_t*>(record) = current == 0 ? 202 : 170; return 0;
                case FGM_CAMERA_INDEX: *static_cast<int32_t*>(record) = current; return 0;
                default: return -1;
            }
        };
    }
    // Starts on a camera of model 170, so samples stored before a switch are of that model and
    // camera 0 is the one that conflicts with them.
    int16_t current = 1;
};

// Asking for camera 0 (model 202) with a sample of model 170 stored raises the question. Cancel
// falls back to the last camera, index 3 - 1 = 2, whose model fits the samples. The number is
// passed by reference and comes back as 2, so a caller must read it again after the call.
TEST_F(ThreeCameras, ARefusedTypeGuardSelectsTheLastCameraAndTheCallerFollows) {
    ScriptedUi ui;
    Image::CurrentImage.FrameTag = 5;
    Port.StoreSample();
    ASSERT_EQ(Sample::GetSampleCount(), 1);
    ASSERT_EQ(Image::CurrentImage.CameraType, 170);
    ui.Expect("The image buffer will be cleared", Ports::vbCancel);
    int16_t n = 0;
    Camera::SelectCamera(n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(CameraDescription.Number, 2);
    EXPECT_EQ(Camera::gnSelectedCamera, 2);
    EXPECT_EQ(Camera::gnImportCameraType, 170);
    EXPECT_EQ(Sample::GetSampleCount(), 1) << "the samples stay";
    // Accepted, the buffer is cleared and camera 0 is made current.
    ui.Expect("The image buffer will be cleared", Ports::vbOK);
    // The refusal left n at 2, so it has to be set again to ask for camera 0.
    n = 0;
    Camera::SelectCamera(n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(CameraDescription.Number, 0);
    EXPECT_EQ(CameraDescription.ModelCode, 202);
    // The import type follows the accepted camera, from 170 to 202. It would otherwise go on
    // describing the samples just cleared.
    EXPECT_EQ(Camera::gnImportCameraType, 202);
}

TEST_F(ThreeCameras, TheNextCameraSwitchFollowsTheGuardAndRefreshesCameras) {
    ScriptedUi ui;
    Camera::InstallCameraLinks();
    // Brings the description in line with camera 1 before the sample is stored, so that the sample
    // carries model 170.
    Camera::GetCameraInfo();
    Image::CurrentImage.FrameTag = 5;
    Port.StoreSample();
    Capture::gnCaptureState = Capture::Stop;
    ::Camera::gnActiveCamera = 0;
    ui.Expect("The image buffer will be cleared", Ports::vbCancel);
    Brixel::SwitchCamera(::Camera::gnActiveCamera);
    EXPECT_EQ(::Camera::gnActiveCamera, 2);
    EXPECT_EQ(current, 2);
    // The Cameras dialog, refreshed without being shown, marks that camera.
    EXPECT_TRUE(Camera::frmSetup().Loaded());
    EXPECT_TRUE(Camera::frmSetup().Channel(2).Chosen);
    EXPECT_TRUE(Camera::frmSetup().Channel(2).Visible);
    // The refresh loaded the dialog, and frmSetup() hands out one shared instance, so it is
    // unloaded here and not left loaded for the next test.
    Camera::frmSetup().Unload();
    Camera::RemoveCameraLinks();
}

// The guard must read the library again before it compares models. With the description left over
// from the first check, 170 would match the samples and the run would go ahead on a camera of
// model 202.
TEST_F(ThreeCameras, RunsTypeGuardRefreshesTheCameraFirst) {
    ScriptedUi ui;
    Camera::InstallCameraLinks();
    Camera::GetCameraInfo();
    Image::CurrentImage.FrameTag = 5;
    Port.StoreSample();
    // The current camera (1) is of the samples' model: no question.
    EXPECT_TRUE(Neighbours().CheckRunCameraType());
    EXPECT_EQ(CameraDescription.Number, 1);
    // Camera 0 became current in the library behind the program's back.
    current = 0;
    ui.Expect("The image buffer will be cleared", Ports::vbCancel);
    // Cancel makes the check return false, which stops the run. The description has been refreshed
    // to 202 all the same.
    EXPECT_FALSE(Neighbours().CheckRunCameraType());
    EXPECT_EQ(CameraDescription.ModelCode, 202);
    Camera::RemoveCameraLinks();
}

TEST_F(CameraSelection, PowerUpShowsCamerasOnlyForTheBuiltInDefaults) {
    // Counts the requests to show Cameras and opens nothing.
    struct Windows : Camera::SetupWindows {
        void ShowCameras() override { ++Cameras; }
        void ShowResolution() override {}
        int Cameras = 0;
    } windows;
    Camera::SetSetupWindows(&windows);
    Camera::InstallCameraLinks();
    Neighbours().ShowDefaultCameraSetup();
    EXPECT_EQ(windows.Cameras, 1);
    ASSERT_FALSE(Services.Titles.empty());
    EXPECT_EQ(Services.Titles.back(), "") << "the view title is cleared first";
    // The library's name replaces the default one at power-up.
    Camera::GetCameraInfo();
    Neighbours().ShowDefaultCameraSetup();
    EXPECT_EQ(windows.Cameras, 1);
    Camera::RemoveCameraLinks();
    // The registered pointer refers to a local object, so it has to be withdrawn before the test
    // returns.
    Camera::SetSetupWindows(nullptr);
}

// The exposure status becomes the result of the refresh and also picks the calibration indicator:
// 1.0 for 0, 2.0 for FG_EXPOSURE_NOT_OPTIMAL. That status is not treated as a failed read, so the
// exposure time, model, name and pixel size are filled in both cases.
TEST_F(CameraSelection, TheRefreshReadsTheLibraryAndTheCalibrationIndicator) {
    const struct {
        int ExposureStatus;
        double Indicator;
    } cases[] = {{0, 1.0}, {FG_EXPOSURE_NOT_OPTIMAL, 2.0}};
    for (const auto& c : cases) {
        // Without this, the second pass could find the indicator posted by the first.
        Services.Messages.clear();
        scripted::OnConfig = [&](int32_t command, intptr_t mode, void* record) -> int32_t {
            if (command != FGM_EXPOSURE || mode != FG_GET) return -1;
            *static_cast<uint32_t*>(record) = 20000;
            return c.ExposureStatus;
        };
        const int16_t status = Camera::GetCameraInfo();
        EXPECT_EQ(status, c.ExposureStatus);
        EXPECT_EQ(CameraDescription.ExposureTime, 20000u);
        EXPECT_EQ(CameraDescription.ModelCode, 170);
        EXPECT_EQ(CameraDescription.Name.Text().substr(0, 5), "Demo ");
        EXPECT_FLOAT_EQ(CameraDescription.PixelSizeX, 6.7f);
        const StatusValue* indicator = Services.LastMessage(StatusBar::Calibration);
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(std::get<double>(*indicator), c.Indicator);
    }
}

TEST_F(CameraSelection, WithNoCameraTheModelReadsZeroAndThePitchIsKept) {
    scripted::OnConfig = [](int32_t command, intptr_t, void* record) -> int32_t {
        if (command == FGM_MODEL_CODE) {
            *static_cast<int32_t*>(record) = 0;
            return 0;
        }
        return -1;
    };
    // Values that no refresh would produce, so finding them afterwards shows that the pitch was
    // not written. A model of 0 with status 0 does not stop the refresh.
    CameraDescription.PixelSizeX = 9.9f;
    CameraDescription.PixelSizeY = 8.8f;
    Camera::GetCameraInfo();
    EXPECT_EQ(CameraDescription.ModelCode, 0);
    EXPECT_FLOAT_EQ(CameraDescription.PixelSizeX, 9.9f);
    EXPECT_FLOAT_EQ(CameraDescription.PixelSizeY, 8.8f);
    // A failed model read ends the refresh with its status.
    scripted::OnConfig = [](int32_t command, intptr_t, void* record) -> int32_t {
        if (command != FGM_MODEL_CODE) return -1;
        *static_cast<int32_t*>(record) = -4;
        // The code is stored before the status is checked, so the description ends up holding -4
        // although the refresh gave up. The single recorded command shows that the model is read
        // first and that nothing follows a failure.
        return FG_UNSUPPORTED_MODEL;
    };
    scripted::Calls.clear();
    EXPECT_EQ(Camera::GetCameraInfo(), FG_UNSUPPORTED_MODEL);
    EXPECT_EQ(CameraDescription.ModelCode, -4);
    EXPECT_EQ(scripted::Commands("fgConfig"), std::vector<int32_t>{FGM_MODEL_CODE});
}

TEST_F(CameraSelection, TheStartupApplyTakesTheLibrarysWindowsForASectionOfAnEarlierRelease) {
    // This status steers the startup apply towards the library's windows and away from those in
    // the description.
    Camera::gnSettingsSectionStatus = Camera::SectionNoNumber;
    Camera::ApplyStartupCameraSettings();
    const std::vector<CaptureRoi> sent = RegionsSent();
    ASSERT_EQ(sent.size(), 3u);
    for (const CaptureRoi& r : sent) {
        CaptureRoi now{};
        now.RecordSize = int32_t(sizeof now);
        now.Resolution = r.Resolution;
        // The loop takes only the resolution from the sent regions and reads the windows back from
        // the library, so it checks what the library holds after the apply: 640 x 512 for Half,
        // 1280 x 1024 for Full and Frame.
        ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &now), 0);
        EXPECT_EQ(now.WinWidth, r.Resolution == 0 ? 640 : 1280) << r.Resolution;
        EXPECT_EQ(now.WinHeight, r.Resolution == 0 ? 512 : 1024) << r.Resolution;
    }
    EXPECT_EQ(CameraDescription.MaxPixelsX, 1280);
    EXPECT_EQ(CameraDescription.MaxFrameSize, 1280);
    EXPECT_EQ(Camera::gnFrameHeight, 1024);
}

}  // namespace
}  // namespace test
