// The camera commands after QUIT and EXIT: trigger delay, exposure, active
// camera; resolution, pan position and Y inversion; scale factor, focal
// length and the power or energy calibration.
#include <algorithm>
#include <cmath>
#include <variant>

#include "analysis/StatusBar.h"
#include "camsetup/Camera.h"
#include "camsetup/ResolutionDialog.h"
#include "camsetup/SetupDialog.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Units.h"
#include "kscalc32.h"
#include "remote/CaptureCommands.h"
#include "remote/CommandHelpers.h"

namespace Remote {
namespace {

using Camera::CameraDescription;

constexpr const char* kTooManyCameras = ErrorText(Err::TooManyCameras);
constexpr uint32_t kLongestDelay = 2147483647u;

// A value that a setter converts strictly in a unit: an empty argument
// sets nothing ("ERROR 019", false); text that is no number and a number
// beyond a single end the command through the trap, before anything is
// stored. The value is stored in target (held to the bounds, when given).
bool SetStrictValue(RemoteCommand& c, const std::string& argument, UnitRecord unit, Units::Clamp clamp,
                    float& target) {
    if (argument.empty()) {
        c.Answer(kUnableToSet, ErrorReply);
        return false;
    }
    SetSentValue(argument, unit, Units::Reading::Strict, Units::Factor::X, clamp, target);
    return true;
}

// The unit of the scale factor: factor 1, 11 digits, 5 decimals.
UnitRecord ScaleUnit() {
    UnitRecord unit{};
    unit.UnitId = 99;
    unit.Digits = 11;
    unit.Decimals = 5;
    unit.FactorX = unit.FactorY = 1.0f;
    return unit;
}

// Centimetres on the far side of the optics.
UnitRecord FocalUnit() {
    // The local copy takes the scaling, so the unit table is not changed. A scale factor of 2
    // halves FactorX, and a factor of 0 leaves it as it is to avoid the division. Query and setter
    // both use this unit, so they agree on the scaling.
    UnitRecord unit = Units::GetUnitRecord(103);
    if (CameraDescription.ScaleFactor != 0) unit.FactorX /= CameraDescription.ScaleFactor;
    return unit;
}

UnitRecord PowerUnit() {
    UnitRecord unit{};
    // Fetched anew on each call, so a change of the global power unit applies to the next command.
    Units::GetGlobalUnit(Units::Power, unit);
    return unit;
}

std::string Padded(const std::string& name, size_t width) {
    // "FULL" at width 10 gets six blanks; a name that is already as wide or wider is returned
    // whole, not cut.
    return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
}

}  // namespace

// ---- trigger delay, exposure, cameras ----

bool CaptureCommands::RunCameraCommands(RemoteCommand& c) {
    const std::string& line = c.Line;

    if (Match::Query(line, "SCCD?")) {
        c.Answer(Globals::SingleGeneralText(float(Capture::CurrentCaptureConfig.TriggerDelay)), NormalReply);
        return true;
    }
    if (RunSetter(c, "SCCD;", [&](const std::string& a) {
            // The camera takes the delay unsigned.
            const int32_t delay = std::max(Match::StrictLong(a), int32_t(0));
            // A negative delay is 0 by now. Cast directly, -5 would become 4294967291 and then be
            // cut to the longest delay instead of to none.
            Capture::CurrentCaptureConfig.TriggerDelay = std::min(uint32_t(delay), kLongestDelay);
            const int16_t applied = Capture::ApplyCaptureConfig();
            // The settings are stored even when applying them failed; the answer needs both to
            // succeed. On success it repeats the text as sent, not the limited value.
            const int16_t stored = StoreCameraLibrarySettings();
            c.Answer(applied == 0 && stored == 0 ? a : kApplyFailed, ErrorReply);
        }))
        return true;

    if (RunSetter(
            c, "CMEXT;",
            [&](const std::string& a) {
                // Negative numbers are raised to 0 before the cast, which would otherwise turn
                // them into very long exposures.
                uint32_t exposure = uint32_t(std::max(Match::Whole32(Match::NumberOf(a)), int32_t(0)));
                const int16_t status = int16_t(fgConfig(FGM_EXPOSURE, FG_SET, &exposure));
                // A value outside the camera's range has an error of its own. After this or
                // another failure the command ends with the description, the setup form and the
                // status panel untouched.
                if (status == FG_OUT_OF_RANGE) return c.Answer(ErrorText(Err::ExposureRefused), ErrorReply);
                if (status != 0) return c.Answer(kApplyFailed, ErrorReply);
                c.Answer(a, ErrorReply);
                // Read back so that the description and the setup form show the exposure the
                // grabber reports, while the reply keeps the text the host sent.
                fgConfig(FGM_EXPOSURE, FG_GET, &CameraDescription.ExposureTime);
                Camera::frmSetup().SetExposureText(std::to_string(CameraDescription.ExposureTime));
                Capture::Links().SetStatusPanel(StatusBar::Calibration, 1.0);
            },
            7, 7))
        return true;
    if (Match::Query(line, "CMEXT?")) {
        // The query asks the grabber too, and so refreshes the description's copy as a side
        // effect.
        fgConfig(FGM_EXPOSURE, FG_GET, &CameraDescription.ExposureTime);
        c.Answer(std::to_string(CameraDescription.ExposureTime), NormalReply);
        return true;
    }

    if (Match::Query(line, "SCAP?")) {
        // The host counts cameras from 1, the description from 0.
        c.Answer(std::to_string(CameraDescription.Number + 1), NormalReply);
        return true;
    }
    if (Match::Query(line, "SCAN?")) {
        c.Answer(std::to_string(fgGetNumOpenCameras()), NormalReply);
        return true;
    }
    return RunSetter(c, "SCAP;", [&](const std::string& a) {
        const double v = Match::NumberOf(a);
        // Naming the active camera is answered as a success and ends here, without applying,
        // storing or selecting anything again.
        if (v == CameraDescription.Number + 1) return c.Answer(a, ErrorReply);
        // The camera count is tested on the number as sent, before it is
        // narrowed: a number beyond 16 bits is a camera that is not there.
        if (!(v <= fgGetNumOpenCameras() && Match::StrictNumber(a) > 0)) return c.Answer(kTooManyCameras, ErrorReply);
        const int16_t n = Match::Whole16(v);
        // A fraction such as 0.4 is greater than 0 and passes the test above, yet can narrow to 0.
        // Refusing it here keeps Number from becoming -1.
        if (n < 1) return c.Answer(kTooManyCameras, ErrorReply);
        // Set before the calls below, since the selection, the setup form and the switch all work
        // for the new number. A host's "2" becomes 1.
        CameraDescription.Number = int16_t(n - 1);
        c.Answer(a, ErrorReply);
        Capture::ApplyCaptureConfig();
        StoreCameraLibrarySettings();
        fgConfig(FGM_SELECT_CAMERA, CameraDescription.Number, nullptr);
        Camera::frmSetup().UpdateUI(1, true);
        Capture::Links().SetStatusPanel(StatusBar::Camera, std::monostate{});
        // SwitchCamera gets a local copy, so it cannot change the description's number through its
        // argument.
        int16_t number = CameraDescription.Number;
        Brixel::SwitchCamera(number);
    });
}

// ---- resolution, pan position, Y inversion ----

bool CaptureCommands::RunRegionCommands(RemoteCommand& c) {
    const std::string& line = c.Line;
    // Both names refer to shared records, so an assignment below changes the live copy at once.
    // The grabber takes the region as a whole record; the setters therefore read it first and then
    // alter single fields, as otherwise old values would be written back with the new ones.
    // ReadCaptureRegion returns true when the command has to stop.
    CaptureRoi& roi = copies.RemoteCaptureRoi;
    uint16_t& resolution = Capture::CurrentCaptureConfig.Decimation;

    if (Match::Query(line, "SCCR?")) {
        if (ReadCaptureRegion(c)) return true;
        static const char* const kNames[] = {"FRAME", "FULL", "HALF"};
        // Keeps the index inside the three names, whose order matches the numbers the setter
        // assigns: 0 FRAME, 1 FULL, 2 HALF.
        if (resolution > 2) return c.Answer(kBadArgument, ErrorReply), true;
        // The padding puts the flag at the eleventh character whatever the name: "HALF", six
        // blanks, then "1".
        c.Answer(Padded(kNames[resolution], 10) + (FromBool16(roi.FullArray) ? "1" : "0"), NormalReply);
        return true;
    }
    if (Match::Contains(line, "SCCR;")) {
        // Capture is stopped and the configuration and region are refreshed before the setter
        // looks at its argument, so even a command with a bad argument stops the capture.
        StopCapture();
        Capture::GetCaptureConfig();
        if (ReadCaptureRegion(c)) return true;
        // Has to be saved before the setter runs, because resolution refers to the live
        // configuration and is overwritten there.
        copies.RemotePrevResolution = int16_t(resolution);
        RunSetter(c, "SCCR;", [&](const std::string& a) {
            c.Answer(a, ErrorReply);
            const size_t comma = a.find(',');
            if (comma == std::string::npos) return c.Answer(kBadArgument, ErrorReply);
            // "HALF,1" gives the name "HALF" and the flag "1".
            const std::string name = a.substr(0, comma), flag = a.substr(comma + 1);
            bool inError = false;
            if (name == "HALF" || name == "FULL" || name == "FRAME") {
                resolution = name == "HALF" ? 2 : name == "FULL" ? 1 : 0;
                Capture::ApplyCaptureConfig();
                // The calculations work on the new read-out, as after the dialog.
                int16_t categories = 0;
                calcHandler(gnCM_SET_MODE, resolution, 0, &categories);
                const int16_t stored = StoreCameraLibrarySettings();
                Capture::Links().SetStatusPanel(StatusBar::Resolution, double(resolution));
                if (stored != 0) {
                    c.Answer(kApplyFailed, ErrorReply);
                } else if (ReadCaptureRegion(c)) {
                    c.Answer(kApplyFailed, ErrorReply);
                    inError = true;
                } else {
                    // The region was read again just above, because the resolution has changed
                    // since the first read; this fresh copy is the one committed and then altered
                    // by the flag.
                    CommitCaptureRegion(c);
                }
            } else {
                c.Answer(kBadArgument, ErrorReply);
                inError = true;
            }
            if (!inError && (flag == "1" || flag == "0")) {
                if (flag == "1") {
                    roi.FullArray = kTrue16;
                    // The full array starts at the lowest position, and its limits are computed
                    // anew for the region's resolution. With the flag "0" the window's position
                    // and limits stay as read.
                    roi.WinX = roi.MinX;
                    roi.WinY = roi.MinY;
                    const Camera::RegionSize extent = Camera::RegionPanArray(CameraDescription, roi.Resolution);
                    roi.MaxX = extent.Width;
                    roi.MaxY = extent.Height;
                } else {
                    roi.FullArray = kFalse16;
                }
                fgConfig(FGM_ROI_CONFIG, FG_SET, &roi);
            } else {
                c.Answer(kBadArgument, ErrorReply);
                inError = true;
            }
            // Commits once more, as the commit after the change of resolution came before the flag
            // was applied.
            if (!inError) CommitCaptureRegion(c);
        });
        return true;
    }

    if (Match::Query(line, "SCCP?")) {
        if (ReadCaptureRegion(c)) return true;
        c.Answer("X = " + std::to_string(roi.WinX) + " Y = " + std::to_string(roi.WinY), NormalReply);
        return true;
    }
    if (RunSetter(c, "SCCP;", [&](const std::string& a) {
            StopCapture();
            Capture::GetCaptureConfig();
            if (ReadCaptureRegion(c)) return;
            c.Answer(a, ErrorReply);
            const size_t comma = a.find(',');
            if (comma == std::string::npos) return c.Answer(kBadArgument, ErrorReply);
            const std::string x = a.substr(0, comma), y = a.substr(comma + 1);
            // X is required but Y may be left empty: "100," moves X to 100 and keeps the present
            // Y.
            if (x.empty()) return c.Answer(kBadArgument, ErrorReply);
            roi.WinX = Match::Whole16(Match::NumberOf(x));
            if (!y.empty()) roi.WinY = Match::Whole16(Match::NumberOf(y));
            const bool full = FromBool16(roi.FullArray);
            // The position is snapped for the size in use, the full array's or the window's. The
            // sizes are local copies, so the call cannot change those in the region through them.
            int32_t w = full ? roi.FullWidth : roi.WinWidth, h = full ? roi.FullHeight : roi.WinHeight;
            Camera::SnapPanPosition(roi, 0, 0, w, h);
            // The settings are stored only if the grabber has accepted the region.
            if (fgConfig(FGM_ROI_CONFIG, FG_SET, &roi) != 0 || StoreCameraLibrarySettings() != 0)
                return c.Answer(kApplyFailed, ErrorReply);
            RefreshRegion();
            // Changes the result code alone; the echo set earlier remains the text.
            c.Result = NormalReply;
        }))
        return true;

    if (Match::Query(line, "SCYI?")) {
        // A failed read keeps the text it left but is returned as NormalReply, unlike in the SCCR
        // and SCCP queries.
        if (ReadCaptureRegion(c)) return c.Result = NormalReply, true;
        c.Answer(roi.FlipY != 0 ? "ON" : "OFF", NormalReply);
        return true;
    }
    return RunSetter(c, "SCYI;", [&](const std::string& a) {
        StopCapture();
        Capture::GetCaptureConfig();
        if (ReadCaptureRegion(c)) return;
        // "ON" is also taken with one trailing blank, and the reply then repeats it with the
        // blank.
        if (a != "ON" && a != "ON " && a != "OFF") return c.Answer(kBadArgument, ErrorReply);
        roi.FlipY = a == "OFF" ? 0 : 1;
        if (fgConfig(FGM_ROI_CONFIG, FG_SET, &roi) != 0) return c.Answer(kApplyFailed, ErrorReply);
        // The pipeline's copy of the flag, as the dialog sets it.
        FrameGrabber::gnInvertY = int16_t(roi.FlipY);
        Camera::frmRes().resImageFlip();
        if (StoreCameraLibrarySettings() != 0) return c.Answer(kApplyFailed, ErrorReply);
        RefreshRegion();
        c.Answer(a, NormalReply);
    });
}

// ---- scale factor, focal length, power and energy ----

bool CaptureCommands::RunOpticsAndPower(RemoteCommand& c) {
    const std::string& line = c.Line;

    if (Match::Query(line, "SCSF?")) {
        UnitRecord unit = ScaleUnit();
        c.Answer(Units::FormatValueX(CameraDescription.ScaleFactor, unit), NormalReply);
        return true;
    }
    if (RunSetter(c, "SCSF;", [&](const std::string& a) {
            c.Answer(a, ErrorReply);
            // The conversion works on a local value, so a refused or faulty argument leaves both
            // records as they were.
            float v = CameraDescription.ScaleFactor;
            // Numbers beyond the bounds are held to them, not refused: 120000 is stored as 99999.
            // The lower bound keeps the factor above zero, and FocalUnit divides by it.
            if (!SetStrictValue(c, a, ScaleUnit(), Units::Bounds{0.00001f, 99999.0f}, v)) return;
            CameraDescription.ScaleFactor = v;
            // The current image carries its own copy of the factor, and both must agree before the
            // change is applied.
            Image::CurrentImage.ScaleFactor = v;
            ApplyOpticsChange();
        }))
        return true;

    if (Match::Query(line, "SCFL?")) {
        // The unit depends on the scale factor, so after a change by SCSF the same stored length
        // is reported as a different number.
        UnitRecord unit = FocalUnit();
        c.Answer(Units::FormatValueX(CameraDescription.FocalLength, unit), NormalReply);
        return true;
    }
    if (RunSetter(c, "SCFL;", [&](const std::string& a) {
            c.Answer(a, ErrorReply);
            // Stored in micrometres: 1 cm to 100 m.
            float v = CameraDescription.FocalLength;
            if (!SetStrictValue(c, a, FocalUnit(), Units::Bounds{10000.0f, 100000000.0f}, v)) return;
            CameraDescription.FocalLength = v;
            Image::CurrentImage.FocalLength = v;
            ApplyOpticsChange();
        }))
        return true;

    // SCEC in pulsed mode and SCPC in CW are the same calibration.
    struct PowerCommand {
        const char* query;
        const char* setter;
        bool pulsed;
        const char* wrongMode;
    };
    // Both rows run the same code on the same stored calibration; they differ in the mode they
    // require and in the error given in the other mode.
    static const PowerCommand kPower[] = {{"SCEC?", "SCEC;", true, ErrorText(Err::PulsedOnly)},
                                          {"SCPC?", "SCPC;", false, ErrorText(Err::CwOnly)}};
    for (const PowerCommand& p : kPower) {
        if (Match::Query(line, p.query)) {
            // The line counts as handled even in the wrong mode, so the host gets this error and
            // the search ends.
            if (InPulsedMode() != p.pulsed) return c.Answer(p.wrongMode, ErrorReply), true;
            UnitRecord unit = PowerUnit();
            const float shown = Units::ParseValueX(Globals::SingleText(Image::CurrentImage.PowerCal), unit);
            c.Answer(Units::FormatValueX(shown, unit), NormalReply);
            return true;
        }
        if (RunSetter(c, p.setter, [&](const std::string& a) {
                c.Answer(a, NormalReply);
                // The mode is tested before the number, so in the wrong mode even unreadable text
                // gets the mode error.
                if (InPulsedMode() != p.pulsed) return c.Answer(p.wrongMode, ErrorReply);
                // Converts straight into the live calibration, without bounds. An empty argument
                // returns here, before the recalibration is requested or the power settings are
                // saved.
                if (!SetStrictValue(c, a, PowerUnit(), std::nullopt, Image::CurrentImage.PowerCal)) return;
                Image::CurrentImage.Recalibrate = kTrue16;
                Image::SavePowerSettings(Brixel::gsMainIniPath);
                Sample::gBuffer.BufferFull = true;
            }))
            return true;
    }
    return false;
}

}  // namespace Remote
