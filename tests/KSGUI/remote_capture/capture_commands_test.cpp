// The capture and camera commands, the unit commands and the fault actions
// through the interpreter, over the program's pipeline with the demo
// camera: replies, what reaches the camera library and the program, the
// errors, and the order of the dispatch where keywords overlap.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../camsetup/CameraFixture.h"
#include "KSGUI/remote/RemoteFixture.h"
#include "analysis/FaultActions.h"
#include "camsetup/Camera.h"
#include "camsetup/ResolutionDialog.h"
#include "camsetup/SetupDialog.h"
#include "capture/Capture.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Setup.h"
#include "core/Units.h"
#include "remote/RemoteCommand.h"
#include "remote/RemoteMode.h"

namespace test {
namespace {

using Camera::CameraDescription;

// Lines go straight to the interpreter, without the command queue or a link, so a test sees the
// effect of one line at a time. Camera, capture and unit settings are program globals, so a reply
// can depend on what earlier lines in the same test left behind, above all the beam mode.
class CaptureCommandsTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
        // The frame rate and the smallest divider are pinned because the trigger expectations are
        // computed from them: 60 frames a second divided by 10 Hz gives the divider 6.
        CameraDescription.FrameRate = 60;
        CameraDescription.MinDivideBy = 1;
        Setup::LoadUnitSettings(Brixel::gsMainIniPath);
        remote = std::make_unique<Remote::RemoteMode>(serial, tcp, terminal, window, Remote::RemoteModeLinks{});
    }
    void TearDown() override {
        // The interpreter goes first, while the camera and the program state that its commands
        // work on are still up.
        remote.reset();
        CameraFixture::TearDown();
    }

    // The reply as the queue sends it (blanks trimmed at both ends).
    std::string Ask(const std::string& line, int16_t* result = nullptr) {
        // The command object carries the line in and the reply out, while the return value is the
        // kind of reply. A caller that cares about the kind passes a pointer.
        Remote::RemoteCommand c(line);
        const int16_t r = remote->interpreter.CheckVB(c);
        if (result) *result = r;
        std::string reply = c.Reply();
        // A reply of blanks alone finds no first character and becomes an empty string. Otherwise
        // both ends are inclusive, hence the + 1: "  10 " has b = 2 and e = 3, which keeps two
        // characters.
        const size_t b = reply.find_first_not_of(' '), e = reply.find_last_not_of(' ');
        return b == std::string::npos ? std::string() : reply.substr(b, e - b + 1);
    }
    // Asks the camera library rather than the program's own settings, so an expectation on it
    // proves that the command reached the camera.
    static TriggerTiming Timing() {
        TriggerTiming t{};
        fgTiming(FGM_TRIGGER_TIMING, FG_GET, &t);
        return t;
    }
    // The region is read for one resolution, so the current resolution is fetched first and put
    // into the record before the region query. The record size is filled in beforehand as well.
    static CaptureRoi Region() {
        CaptureRoi roi{};
        roi.RecordSize = int32_t(sizeof roi);
        int16_t r = 1;
        fgConfig(FGM_RESOLUTION, FG_GET, &r);
        roi.Resolution = uint16_t(r);
        fgConfig(FGM_ROI_CONFIG, FG_GET, &roi);
        return roi;
    }
    // The rows run in order against the same state, so a query row checks what the row before it
    // set. A mismatch is reported with its line and the remaining rows still run.
    static void Expect(CaptureCommandsTest& t, const std::vector<std::pair<std::string, std::string>>& table) {
        for (const auto& [line, reply] : table) EXPECT_EQ(t.Ask(line), reply) << line;
    }

    // The interpreter's owner is built on these fakes and the window, so they are declared before
    // it and outlive it.
    remotetest::FakeSerial serial;
    remotetest::FakeTcp tcp;
    remotetest::TerminalFlag terminal;
    Remote::PlainRemoteWindow window;
    std::unique_ptr<Remote::RemoteMode> remote;
};

TEST(RemoteNumbers, LeadingNumbersWholeNumbersAndStrictNumbers) {
    using namespace Remote::Match;
    // A number is taken from the start of the text and whatever follows is ignored. Text without a
    // leading number counts as 0, and an exponent is honoured: "-2.5E1X" is -2.5 times 10, so -25.
    const std::vector<std::pair<std::string, double>> leading = {
        {"10", 10}, {" 10 HZ", 10}, {"NC 5", 0}, {"", 0}, {"-2.5E1X", -25}, {"1.5", 1.5}};
    for (const auto& [text, value] : leading) EXPECT_EQ(NumberOf(text), value) << text;
    // Halves to even.
    const std::vector<std::pair<double, int>> whole = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {32767.4, 32767}, {-32768.5, -32768}};
    for (const auto& [v, w] : whole) EXPECT_EQ(Whole16(v), w) << v;
    // The range is checked on the rounded value. 32767.5 lies between 32767 and 32768 and goes to
    // the even 32768, which no longer fits, while -32768.5 above goes to -32768 and still does.
    for (double v : {32767.5, -32769.0, 1e300, std::nan("")}) EXPECT_THROW(Whole16(v), Remote::CommandFault) << v;
    EXPECT_EQ(Whole32(2147483647.0), 2147483647);
    // The same tie at the 32-bit limit: the even neighbour is 2147483648, one too many.
    EXPECT_THROW(Whole32(2147483647.5), Remote::CommandFault);
    EXPECT_EQ(StrictLong(" 12 "), 12);
    // Unlike the leading-number reading, the strict one wants the whole text to be a plain decimal
    // number. Blanks around it are allowed, but "12X" fails here where the other reading would
    // give 12.
    for (const char* bad : {"", "1,5", "12X", "0X10", "INF"}) EXPECT_THROW(StrictNumber(bad), Remote::CommandFault) << bad;
}

TEST(RemotePan, APanStepOfZeroCountsAsOne) {
    // The zeroed record leaves StepX and StepY at 0. Snapping to a multiple of zero would divide
    // by zero, so the position must come through unchanged, as with a step of 1.
    CaptureRoi roi{};
    roi.MinX = roi.MinY = 0;
    roi.MaxX = 1280;
    roi.MaxY = 1024;
    roi.WinWidth = 320;
    roi.WinHeight = 256;
    roi.WinX = 101;
    roi.WinY = 77;
    int32_t w = 0, h = 0;
    Camera::SnapPanPosition(roi, 0, 0, w, h);
    EXPECT_EQ(roi.WinX, 101);
    EXPECT_EQ(roi.WinY, 77);
    EXPECT_EQ(w, 320);
    roi.StepX = roi.StepY = 8;
    roi.WinX = 1200;  // beyond the array: kept on it, snapped down to the step
    Camera::SnapPanPosition(roi, 0, 0, w, h);
    // The last position with the window still on the array is 1280 - 320 = 960, already a multiple
    // of 8. For Y, 77 is snapped down to 9 * 8 = 72.
    EXPECT_EQ(roi.WinX, 960);
    EXPECT_EQ(roi.WinY, 72);
}

// The demo camera is triggered by the camera library's own ticks in the
// sync mode and then reports the external mode; a camera that keeps the
// mode it was given is scripted over it.
void KeepTriggerMode() {
    // Static so that the hook can use it without a capture. It survives from one call to the next,
    // hence the separate reset, which makes the hook report the camera's own mode until a mode is
    // set.
    static uint32_t mode;
    mode = 0;
    scripted::OnConfig = [](int32_t command, intptr_t how, void* record) -> int32_t {
        if (command != FGM_ACQ_CONFIG) return -1;
        auto* config = static_cast<CaptureConfig*>(record);
        if (how == FG_SET) {
            mode = config->ModeWord & kFgTimingModeMask;
            // The -1 leaves the call to the real handling, so the set still reaches the demo
            // camera after its mode has been noted.
            return -1;
        }
        // The real query has to run first, because it fills the record that is then patched. Only
        // the timing bits are replaced; the other bits of the mode word stay as the camera
        // reported them.
        const int32_t status = scripted::RealConfig(command, how, record);
        if (mode != 0) config->ModeWord = (config->ModeWord & ~kFgTimingModeMask) | mode;
        return status;
    };
}

TEST_F(CaptureCommandsTest, TriggerSourceAndInterval) {
    // Installed before the first command, since the hook knows only the modes that were set
    // through it.
    KeepTriggerMode();
    ASSERT_EQ(Ask("SCCS;PULSE;"), "PULSE");
    EXPECT_EQ(Ask("SCCS?"), "PULSE");
    EXPECT_FALSE(Capture::gbCWMode);

    int16_t result = -1;
    EXPECT_EQ(Ask("SCCT;SYNC 10;", &result), "10");
    EXPECT_EQ(result, Remote::NormalReply);
    // 60 frames a second / 10 Hz = 6. The query goes the other way, 60 / 6, and gets 10 back.
    EXPECT_EQ(Timing().DivideBy, 6);
    EXPECT_EQ(Capture::gnTriggerSource, Capture::SourceSync);
    EXPECT_EQ(Ask("SCCT?"), "SYNC 10");

    EXPECT_EQ(Ask("SCCT;AUTO 80;"), "80");
    // The level is a percentage of 65535: 80 percent is 52428. Values beyond 0 to 100 are limited
    // when stored, but the reply still echoes the number as the host typed it, so only the query
    // shows the limit.
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 52428);
    EXPECT_EQ(Ask("SCCT?"), "AUTO 80");
    EXPECT_EQ(Ask("SCCT;AUTO 150;"), "150");
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 65535);
    EXPECT_EQ(Ask("SCCT?"), "AUTO 100");
    EXPECT_EQ(Ask("SCCT;AUTO -3;"), "-3");
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 0);

    // A missing or zero rate, an unknown word and a number after ASYNC give 020, while a level
    // that is not a number gives 019. The last two rows show that plain ASYNC still works after
    // the refusals.
    Expect(*this, {{"SCCT;ASYNC 5;", "ERROR 020"},
                   {"SCCT;SYNC;", "ERROR 020"},
                   {"SCCT;SYNC 0;", "ERROR 020"},
                   {"SCCT;FAST;", "ERROR 020"},
                   {"SCCT;AUTO HIGH;", "ERROR 019"},
                   {"SCCT;ASYNC;", "ASYNC"},
                   {"SCCT?", "ASYNC"}});

    // A divider of 0 from the camera reads as the frame rate.
    ASSERT_EQ(Ask("SCCT;AUTO 12.345678;"), "12.345678");
    EXPECT_EQ(Ask("SCCT?"), "AUTO 12.34") << "the first five characters";
    ASSERT_EQ(Ask("SCCT;SYNC 10;"), "10");
    // The hook answers the timing query itself with a zeroed record. Returning 0 instead of -1
    // keeps the camera's real divider of 6 out of the reply.
    scripted::OnTiming = [](int32_t command, intptr_t mode, void* record) -> int32_t {
        if (command != FGM_TRIGGER_TIMING || mode != FG_GET) return -1;
        *static_cast<TriggerTiming*>(record) = TriggerTiming{};
        return 0;
    };
    EXPECT_EQ(Ask("SCCT?"), "SYNC 60");
    scripted::OnTiming = nullptr;

    // The interval is entered in the current time unit, so seconds are chosen first: TIME 1.5 is
    // then kept as 1500 ms.
    ASSERT_EQ(Ask("SCUT;TSEC;"), "TSEC");
    // The pulse count is limited to 0 to 32000, and again the echo shows what was typed and the
    // query what was kept.
    Expect(*this, {{"SCCI;PULSE 50000;", "50000"},
                   {"SCCI?", "PULSE 32000"},
                   {"SCCI;PULSE -5;", "-5"},
                   {"SCCI?", "PULSE 0"},
                   {"SCCI;PULSE;", "ERROR 020"},
                   {"SCCI;TIME 1.5;", "1.5"},
                   {"SCCI?", "TIME 1.500"},
                   {"SCCI;CONT;", "CONT"},
                   {"SCCI?", "CONT"},
                   {"SCCI;KEY;", "KEY"},
                   {"SCCI?", "KEY"},
                   {"SCCI;SOON;", "ERROR 020"}});
    // CONT and KEY came after TIME 1.5 and left the stored time alone.
    EXPECT_EQ(Capture::gnIntervalMs, 1500);

    ASSERT_EQ(Ask("SCCS;CW;"), "CW");
    EXPECT_TRUE(Capture::gbCWMode);
    // Synchronous triggering and a pulse count are refused with 013 in CW mode. An unknown mode
    // word gives 020, an empty argument 011.
    Expect(*this, {{"SCCS?", "CW"},
                   {"SCCT;SYNC 10;", "ERROR 013"},
                   {"SCCI;PULSE 4;", "ERROR 013"},
                   {"SCCS;LASER;", "ERROR 020"},
                   {"SCCS;", "ERROR 011"}});

    // The camera library refuses to apply: no echo.
    scripted::OnConfig = nullptr;
    // Only setting the acquisition configuration fails; other calls go through. Interval and delay
    // both depend on that call, so a failure replaces the echo of either with 024.
    scripted::OnConfig = [](int32_t command, intptr_t mode, void*) -> int32_t {
        return command == FGM_ACQ_CONFIG && mode == FG_SET ? FG_CAMERA_FAILED : -1;
    };
    EXPECT_EQ(Ask("SCCI;CONT;"), "ERROR 024");
    EXPECT_EQ(Ask("SCCD;100;"), "ERROR 024");
    scripted::OnConfig = nullptr;
}

TEST_F(CaptureCommandsTest, DelayExposureAndCameras) {
    // A negative delay is stored as 0 although its echo is -5. The query after SOON shows that a
    // wrong value leaves the delay alone.
    Expect(*this, {{"SCCD;100;", "100"},
                   {"SCCD?", "100"},
                   {"SCCD;-5;", "-5"},
                   {"SCCD?", "0"},
                   {"SCCD;SOON;", "ERROR 019"},
                   {"SCCD?", "0"}});

    ASSERT_EQ(Ask("CMEXT;20000;"), "20000");
    EXPECT_EQ(Ask("CMEXT?"), "20000");
    // An accepted exposure has to arrive in three places: the camera, the description and the text
    // in the setup dialog.
    EXPECT_EQ(CameraDescription.ExposureTime, 20000u);
    EXPECT_EQ(Camera::frmSetup().ExposureText(), "20000");
    // Refused by the camera: nothing changes.
    EXPECT_EQ(Ask("CMEXT;5;"), "ERROR: 019");
    EXPECT_EQ(Ask("CMEXT?"), "20000");
    scripted::OnConfig = [](int32_t command, intptr_t mode, void*) -> int32_t {
        return command == FGM_EXPOSURE && mode == FG_SET ? FG_CAMERA_FAILED : -1;
    };
    EXPECT_EQ(Ask("CMEXT;30000;"), "ERROR 024");
    scripted::OnConfig = nullptr;
    EXPECT_EQ(Ask("CMEXT?"), "20000");
    EXPECT_EQ(Ask("CMEXT;"), "ERROR 011");

    // The expected count comes from the library, so the test does not assume how many cameras are
    // open.
    const std::string count = std::to_string(fgGetNumOpenCameras());
    Expect(*this, {{"SCAP?", "1"},
                   {"SCAN?", count},
                   {"SCAP;1;", "1"},
                   {"SCAP;9;", "ERROR: Exceeds number of cams"},
                   {"SCAP;0;", "ERROR: Exceeds number of cams"},
                   {"SCAP;A;", "ERROR 019"},
                   {"SCAP?", "1"}});
    // Hosts count cameras from 1, the description from 0: camera 1 is Number 0. The refused
    // numbers must not have moved it.
    EXPECT_EQ(CameraDescription.Number, 0);

    // A second camera: chosen by the library's selection with its index.
    scripted::OnCameraCount = [] { return int16_t(2); };
    // Earlier calls are dropped so that a selection found below belongs to this command. Host
    // camera 2 is index 1, which the library call carries as its mode.
    scripted::Calls.clear();
    EXPECT_EQ(Ask("SCAP;2;"), "2");
    bool selected = false;
    for (const scripted::Call& call : scripted::Calls)
        if (call.Function == "fgConfig" && call.Command == FGM_SELECT_CAMERA && call.Mode == 1) selected = true;
    EXPECT_TRUE(selected);
    EXPECT_EQ(Ask("SCAP;3;"), "ERROR: Exceeds number of cams");
}

TEST_F(CaptureCommandsTest, BackgroundMapAndBias) {
    // The accepted bias ends at 1966, tried below; 0, negative values and 1967 are refused.
    Expect(*this, {{"SCBB;0;", "ERROR 027"}, {"SCBB;1967;", "ERROR 027"}, {"SCBB;-1;", "ERROR 027"}});
    const std::string map = backgnd::GetBackgroundMapPath(backgnd::CurrentMapName());
    // With the old map gone, the file found after the command must have been written by it.
    fs::remove(map);
    ASSERT_EQ(Ask("SCBB;1966;"), "1966");
    EXPECT_EQ(backgnd::GetBias(), 1966);
    EXPECT_EQ(Ask("SCBB?"), "1966");
    EXPECT_TRUE(fs::exists(map)) << map;
    EXPECT_EQ(Ask("SCBS?"), "ON");
    EXPECT_FALSE(Capture::gbAdjustmentMode) << "the adjustment mode is left";

    // The blank after ON is tolerated. The run ends with OFF so that the ON read after CAP is
    // CAP's own doing.
    Expect(*this, {{"SCBS;OFF;", "OFF"}, {"SCBS?", "OFF"}, {"SCBS;ON ;", "ON"}, {"SCBS?", "ON"}, {"SCBS;OFF;", "OFF"}});
    fs::remove(map);
    EXPECT_EQ(Ask("SCBS;CAP;"), "CAP");
    EXPECT_TRUE(fs::exists(map));
    EXPECT_EQ(Ask("SCBS?"), "ON");
    EXPECT_LT(backgnd::GetBias(), 1966) << "the bias is the measured noise";
    EXPECT_EQ(Ask("SCBS;MAYBE;"), "ERROR 011");
}

TEST_F(CaptureCommandsTest, ResolutionPanAndInversion) {
    ASSERT_EQ(Ask("SCCR;HALF,1;"), "HALF,1");
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 2);
    // The query pads the name to ten characters before the flag, so HALF is followed by six
    // blanks. The flag 1 stands for the full array, as the region read next confirms.
    EXPECT_EQ(Ask("SCCR?"), "HALF      1");
    EXPECT_TRUE(FromBool16(Region().FullArray));

    EXPECT_EQ(Ask("SCCR;FULL,;"), "ERROR 020");
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 1) << "applied before the flag is found missing";
    // An argument without the comma gives 020, no argument at all 011.
    Expect(*this, {{"SCCR;WIDE,1;", "ERROR 020"}, {"SCCR;FULL;", "ERROR 020"}, {"SCCR;", "ERROR 011"}});
    ASSERT_EQ(Ask("SCCR;FULL,0;"), "FULL,0");
    EXPECT_EQ(Ask("SCCR?"), "FULL      0");

    // A window smaller than the array, then only X moved.
    CaptureRoi before = Region();
    // With the full array in use the window would have no room to move, and the pan below would
    // prove nothing.
    ASSERT_FALSE(FromBool16(before.FullArray));
    CaptureRoi expected = before;
    expected.WinX = 100;
    int32_t w = 0, h = 0;
    // The expected X goes through the same snapping as the command, using the step the camera
    // reports, so the test holds whatever that step is.
    Camera::SnapPanPosition(expected, 0, 0, w, h);
    ASSERT_EQ(Ask("SCCP;100,;"), "100,");
    EXPECT_EQ(Region().WinX, expected.WinX);
    EXPECT_EQ(Region().WinY, before.WinY);
    EXPECT_EQ(Ask("SCCP?"), "X = " + std::to_string(expected.WinX) + " Y = " + std::to_string(before.WinY));
    // Y may be left empty, which keeps it, but the comma is required and X may not be empty.
    Expect(*this, {{"SCCP;100;", "ERROR 020"}, {"SCCP;,5;", "ERROR 020"}});

    Expect(*this, {{"SCYI?", "OFF"}, {"SCYI;ON;", "ON"}, {"SCYI?", "ON"}});
    // The inversion is held twice, in the camera's region and in the frame grabber's flag, and the
    // two must agree.
    EXPECT_EQ(Region().FlipY, 1);
    EXPECT_EQ(FrameGrabber::gnInvertY, 1);
    Expect(*this, {{"SCYI;UP;", "ERROR 020"}, {"SCYI;OFF;", "OFF"}, {"SCYI?", "OFF"}});
    EXPECT_EQ(Region().FlipY, 0);
}

TEST_F(CaptureCommandsTest, ScaleFocalLengthAndCalibration) {
    // A scale of 0 is echoed but stored as the smallest value, 0.00001. The current image gets the
    // same factor as the camera description.
    Expect(*this, {{"SCSF;0;", "0"}, {"SCSF?", "0.00001"}});
    EXPECT_FLOAT_EQ(CameraDescription.ScaleFactor, 0.00001f);
    EXPECT_FLOAT_EQ(Image::CurrentImage.ScaleFactor, 0.00001f);
    Expect(*this, {{"SCSF;1;", "1"}, {"SCSF?", "1.00000"}, {"SCSF;;", "ERROR 019"}, {"SCSF;ONE;", "ERROR 019"}});
    EXPECT_FLOAT_EQ(CameraDescription.ScaleFactor, 1.0f) << "an empty or wrong value changes nothing";

    ASSERT_EQ(Ask("SCFL;0.5;"), "0.5");
    // The stored length is the host's number times 10000, so 25 becomes 250000. For 0.5 that would
    // be 5000, but the value is raised to 1 first, giving 10000.
    EXPECT_FLOAT_EQ(CameraDescription.FocalLength, 10000.0f);
    EXPECT_FLOAT_EQ(Image::CurrentImage.FocalLength, 10000.0f);
    ASSERT_EQ(Ask("SCFL;25;"), "25");
    EXPECT_FLOAT_EQ(CameraDescription.FocalLength, 250000.0f);
    EXPECT_EQ(Ask("SCFL;;"), "ERROR 019");
    EXPECT_FLOAT_EQ(CameraDescription.FocalLength, 250000.0f);
    EXPECT_EQ(Globals::Val(Ask("SCFL?")), 25.0);

    ASSERT_EQ(Ask("SCCS;CW;"), "CW");
    // Energy calibration belongs to the pulsed mode and is refused with 035 in CW; power
    // calibration is the reverse, refused with 036 when pulsed.
    Expect(*this, {{"SCEC?", "ERROR 035"}, {"SCEC;2;", "ERROR 035"}, {"SCPC;2.5;", "2.5"}});
    EXPECT_TRUE(FromBool16(Image::CurrentImage.Recalibrate));
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Power, unit);
    // The host gives the calibration in the current power unit, so it is divided by that unit's
    // factor before it is stored. The query rounds to three decimals, while the ini file keeps the
    // full value.
    EXPECT_FLOAT_EQ(Image::CurrentImage.PowerCal, 2.5f / unit.FactorX);
    EXPECT_EQ(Globals::Val(Ask("SCPC?")), std::nearbyint(Image::CurrentImage.PowerCal * 1000) / 1000);
    EXPECT_EQ(IniFiles::ReadSingle("Power", "PowerCal", 0, Brixel::gsMainIniPath, 0, 0), Image::CurrentImage.PowerCal);
    ASSERT_EQ(Ask("SCCS;PULSE;"), "PULSE");
    Expect(*this, {{"SCPC?", "ERROR 036"}, {"SCPC;1;", "ERROR 036"}, {"SCEC;3;", "3"}, {"SCEC;;", "ERROR 019"}});
}

TEST_F(CaptureCommandsTest, UnitCodes) {
    // Each accepted code is read back with its query. INCH is refused and the earlier INCS stays
    // in force.
    Expect(*this, {{"SCUA;INCS;", "INCS"},
                   {"SCUA?", "INCS"},
                   {"SCUA;INCH;", "ERROR 019"},
                   {"SCUA?", "INCS"},
                   {"SCUA;UMRS;", "UMRS"},
                   {"SCUA?", "UMRS"},
                   {"SCUA;URDS;", "URDS"},
                   {"SCUA?", "URDS"},
                   {"SCUA;DEGS;", "DEGS"},
                   {"SCUA?", "DEGS"},
                   {"SCUL;PIXP;", "PIXP"},
                   {"SCUL?", "PIXP"},
                   {"SCUT;TSEC;", "TSEC"},
                   {"SCUT?", "TSEC"},
                   {"SCUT;TMIN;", "TMIN"},
                   {"SCUT?", "TMIN"}});
    EXPECT_EQ(Units::GlobalUnits[Units::Spatial].UnitId % 100, 10);
    // The ini file stores the unit's number, not the four-letter code.
    EXPECT_EQ(IniFiles::ReadString("GlobalUnits", "Spatial", "", Brixel::gsMainIniPath),
              std::to_string(Units::GlobalUnits[Units::Spatial].UnitId));
    EXPECT_EQ(IniFiles::ReadString("GlobalUnits", "Time", "", Brixel::gsMainIniPath), "503");

    ASSERT_EQ(Ask("SCCS;CW;"), "CW");
    // The intensity unit depends on the beam mode: MWCM is taken in CW and UJCM when pulsed. DIGI
    // is taken in both and gives the same unit number, 405.
    Expect(*this, {{"SCUE;PMJL;", "ERROR 035"},
                   {"SCUE?", "ERROR 035"},
                   {"SCUP;PKWT;", "PKWT"},
                   {"SCUP?", "PKWT"},
                   {"SCUP;PUWT;", "PUWT"},
                   {"SCUP?", "PUWT"},
                   {"SCUP;PMJL;", "ERROR 019"},
                   {"SCUI;MWCM;", "MWCM"},
                   {"SCUI?", "MWCM"},
                   {"SCUI;DIGI;", "DIGI"},
                   {"SCUI?", "DIGI"}});
    EXPECT_EQ(Units::GlobalUnits[Units::Intensity].UnitId, 405);
    ASSERT_EQ(Ask("SCCS;PULSE;"), "PULSE");
    Expect(*this, {{"SCUP?", "ERROR 036"},
                   {"SCUP;PMWT;", "ERROR 036"},
                   {"SCUE;PMJL;", "PMJL"},
                   {"SCUE?", "PMJL"},
                   {"SCUE;PMWT;", "ERROR 019"},
                   {"SCUI;UJCM;", "UJCM"},
                   {"SCUI?", "UJCM"},
                   {"SCUI;MWCM;", "ERROR 019"},
                   {"SCUI;DIGI;", "DIGI"},
                   {"SCUI?", "DIGI"}});
    EXPECT_EQ(Units::GlobalUnits[Units::Intensity].UnitId, 405);

    // A time unit the query cannot name.
    Units::SetUnitName(Units::GlobalUnits[Units::Time], "hours");
    EXPECT_EQ(Ask("SCUT?"), "ERROR 020");
}

TEST_F(CaptureCommandsTest, FaultActions) {
    calcs::InitFaultActions();
    for (int16_t i = 0; i < calcs::kFaultActionCount; ++i) {
        calcs::FaultActionItem item;
        // Each item is read before it is written back, so that only its value changes. With all
        // actions off, the first query must say NONE.
        calcs::GetFaultAction(item, i);
        item.Value = false;
        calcs::SetFaultAction(item, i);
    }
    // Names switch actions on, a leading ~ switches one off, and actions not named keep their
    // state. The blank in "BEEP, STOP" makes " STOP" an unknown name, so STOP stays off. Unknown
    // and empty parts are skipped without an error, and the echo repeats them.
    Expect(*this, {{"SCFA?", "NONE"},
                   {"SCFA;BEEP,STOP;", "BEEP,STOP"},
                   {"SCFA?", "Beep, Stop"},
                   {"SCFA;~STOP;", "~STOP"},
                   {"SCFA;BEEP, STOP;", "BEEP, STOP"},
                   {"SCFA?", "Beep"},
                   {"SCFA;~BEEP,SAVE,DISCARD,TTL PULSE,,X;", "~BEEP,SAVE,DISCARD,TTL PULSE,,X"},
                   {"SCFA?", "Save, Discard, TTL Pulse"}});
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::TTL));
    // The defaults are the opposite of the expected values, so a missing entry in the file fails
    // the test.
    EXPECT_TRUE(IniFiles::ReadOnOff("FaultAction", "TTL", false, Brixel::gsMainIniPath));
    EXPECT_FALSE(IniFiles::ReadOnOff("FaultAction", "Beep", true, Brixel::gsMainIniPath));
}

// Every form answers in both beam modes with its own reply, never the
// reply of a line that nothing takes.
TEST_F(CaptureCommandsTest, EveryFormAnswersInBothModes) {
    struct Row {
        const char* line;
        const char* cw;      // nullptr: any reply of the command's own
        const char* pulsed;
    };
    // The rows run from top to bottom in both modes and change shared settings, so the order
    // matters: CMEXT? expects the exposure set by the row before it.
    const Row rows[] = {
        {"SCBS?", nullptr, nullptr},          {"SCBS;OFF;", "OFF", "OFF"},
        {"SCBB?", nullptr, nullptr},          {"SCBB;0;", "ERROR 027", "ERROR 027"},
        {"SCCS?", "CW", "PULSE"},             {"SCCT?", nullptr, nullptr},
        {"SCCT;ASYNC;", "ERROR 013", "ASYNC"}, {"SCCI?", nullptr, nullptr},
        {"SCCI;CONT;", "CONT", "CONT"},       {"SCCI;PULSE 4;", "ERROR 013", "4"},
        {"SCCD?", nullptr, nullptr},          {"SCCD;0;", "0", "0"},
        {"CMEXT;10000;", "10000", "10000"},   {"CMEXT?", "10000", "10000"},
        {"SCAP?", "1", "1"},                  {"SCAN?", nullptr, nullptr},
        {"SCAP;1;", "1", "1"},                {"SCCR?", nullptr, nullptr},
        {"SCCR;FULL,0;", "FULL,0", "FULL,0"}, {"SCCP?", nullptr, nullptr},
        {"SCCP;0,0;", "0,0", "0,0"},          {"SCYI?", "OFF", "OFF"},
        {"SCYI;OFF;", "OFF", "OFF"},          {"SCBZ?", nullptr, nullptr},
        {"SCBA?", nullptr, nullptr},          {"SCBL?", nullptr, nullptr},
        {"SCSF?", nullptr, nullptr},          {"SCSF;1;", "1", "1"},
        {"SCFL?", nullptr, nullptr},          {"SCFL;20;", "20", "20"},
        {"SCEC?", "ERROR 035", nullptr},      {"SCEC;1;", "ERROR 035", "1"},
        {"SCPC?", nullptr, "ERROR 036"},      {"SCPC;1;", "1", "ERROR 036"},
        {"SCUA?", nullptr, nullptr},          {"SCUA;MMRS;", "MMRS", "MMRS"},
        {"SCUL?", nullptr, nullptr},          {"SCUL;MMRP;", "MMRP", "MMRP"},
        {"SCUP?", nullptr, "ERROR 036"},      {"SCUP;PMWT;", "PMWT", "ERROR 036"},
        {"SCUE?", "ERROR 035", nullptr},      {"SCUE;PMJL;", "ERROR 035", "PMJL"},
        {"SCUI?", nullptr, nullptr},          {"SCUI;DIGI;", "DIGI", "DIGI"},
        {"SCUT?", nullptr, nullptr},          {"SCUT;MSEC;", "MSEC", "MSEC"},
        {"SCFA?", nullptr, nullptr},          {"SCFA;~TTL PULSE;", "~TTL PULSE", "~TTL PULSE"},
    };
    // The mode is asserted because every expectation of the pass depends on it. Settings made in
    // the CW pass carry over into the pulsed one.
    for (const char* mode : {"CW", "PULSE"}) {
        ASSERT_EQ(Ask(std::string("SCCS;") + mode + ";"), mode);
        const bool cw = std::string(mode) == "CW";
        for (const Row& r : rows) {
            const std::string reply = Ask(r.line);
            const char* want = cw ? r.cw : r.pulsed;
            // A row without a fixed reply may still answer with an error of its own. Only an empty
            // reply, 011 and 0024 count as the command not having been taken.
            if (want)
                EXPECT_EQ(reply, want) << mode << ": " << r.line;
            else
                EXPECT_TRUE(!reply.empty() && reply != "ERROR 011" && reply.find("ERROR 0024") == std::string::npos)
                    << mode << ": " << r.line << " -> " << reply;
        }
    }
}

TEST_F(CaptureCommandsTest, WhereKeywordsOverlapTheOrderDecides) {
    // CW and OFF are set first so that the replies tell which command ran. SCCT; refuses ASYNC
    // with 013 in CW, whereas SCCI; would answer an unknown word with 020.
    ASSERT_EQ(Ask("SCCS;CW;"), "CW");
    ASSERT_EQ(Ask("SCBS;OFF;"), "OFF");
    Expect(*this, {{"TICM;SCBS;ON;", "ERROR 011"},  // SCBS; takes the line, with the argument SCBS;ON
                   {"TITL;A SCBS?", "OFF"},          // the line ends with the query
                   {"XSCCS?", "CW"},
                   {"SCCI;SCCT;ASYNC;", "ERROR 013"},  // SCCT; is tested before SCCI;
                   {"SCUA;SCFA;BEEP;", "ERROR 019"}});  // a unit code, not the fault actions
}

}  // namespace
}  // namespace test
