// The A/D levels: the measurement of one live frame, the automatic black
// and gain loops, the A/D adjustment wizard that runs them, and the
// relative calibration wizard.
#include <cmath>
#include <cstdio>

#include "analysis/calcs.h"
#include "camsetup/Camera.h"
#include "camsetup/Wizard.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/Units.h"
#include "ksview32.h"
#include "core/ViewRecords.h"
#include "kscalc32_keys.h"

namespace Wizard {
namespace {

constexpr int16_t kADLastPage = 4;
constexpr int16_t kADHelpContext = 326;
constexpr int16_t kCalibrationLastPage = 1;
// This count does double duty: it is the number of frames averaged, and the value n takes once a
// level loop has changed from single frames to averages.
constexpr int kMeanCount = 6;
constexpr const char* kLevelsTitle = "A/D Adjustment Error";

void SendLevels(VideoLevels& levels) { fgConfig(FGM_LEVELS, kLevelsSet, &levels); }

void LimitMessage(const char* text) { Ports::MsgBox(text, Ports::vbOKOnly | Ports::vbExclamation, kLevelsTitle); }

// Lets pending events run; true when the loop must end. The wizard is
// opened from a menu, inside the control loop's pump: its events come
// through the dialog's own event loop.
bool PumpEnds() {
    // Events run before the test, so a Cancel handled by this pump ends the loop at once instead
    // of after one more frame.
    EventPump::PumpModalLoop();
    return LoopMustEnd();
}

// The rounded mean of six new measurements (halves to the even neighbour
// after adding one half, so any small positive average counts as 1); false
// when the loop must end.
bool MeanOfSix(int16_t mode, int32_t& level) {
    // One frame reading 1 among five reading 0 gives 0.17 + 0.5, rounded to 1, while six zeros
    // give 0.5, rounded to 0. At the gain target, six readings of 65207 give 65207.5, rounded to
    // 65208, which already counts as above kGainTarget. A stop drops the partial sum and leaves
    // level at its earlier value.
    int32_t sum = 0;
    for (int i = 0; i < kMeanCount; ++i) {
        sum += CaptureAndMeasure(mode);
        if (PumpEnds()) return false;
    }
    level = int32_t(std::nearbyint(double(sum) / kMeanCount + 0.5));
    return true;
}

// The percentage of full scale with one decimal.
std::string Percent(double level) {
    char text[32];
    // The gain target of 65207 comes out as "99.5".
    std::snprintf(text, sizeof text, "%.1f", float(level / 65535.0 * 100.0));
    return text;
}

}  // namespace

bool LoopMustEnd() {
    // The close request is tested apart from Aborted, so a closing dialog ends the loops even
    // while Aborted is still clear.
    return State().Aborted || frmWizard().CloseRequested() || Capture::gnCaptureState == Capture::Exit;
}

void GrabFrame(int16_t captureMode) {
    uint32_t tag = 0;
    // Zero means a frame was grabbed. A cancelled prompt ends the grab without a message, and any
    // other status is shown as an error.
    const int16_t status = int16_t(fgCapture(FGM_GRAB, captureMode, &tag));
    if (status == 0) {
        // The transfer record gets the new tag before it is passed to fgXfr. CurrentImage takes
        // the tag after the transfer has succeeded, so a failed transfer leaves its tag as it was.
        Image::CurrentTransfer.FrameTag = int32_t(tag);
        const int16_t x = int16_t(fgXfr(FGM_XFR_FRAME, FG_GET, &Image::CurrentTransfer));
        if (x != 0)
            FrameGrabber::ShowFrameGrabberError(x);
        else
            Image::CurrentImage.FrameTag = int32_t(tag);
    } else if (status != Image::kPromptCancelled) {
        FrameGrabber::ShowFrameGrabberError(status);
    }
}

void AnalyseFrame() {
    calcs::RunCalculations(CalcKeys::BaseGroup, true, &Image::CurrentImage);
    calcs::RunCalculations(CalcKeys::GaussFitGroup, true, &Image::CurrentImage);
}

void RedrawFrame() {
    // The view handler takes the image as a pointer cast to an integer. An error from it is shown
    // but does not stop the fit profile step below.
    const int16_t v = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0));
    if (v != 0) Globals::ShowViewError(v);
    if (FromBool16(View::FitProfile.On)) Capture::Links().SetFitProfileConfig();
}

// The level is read from the fields of CurrentImage, so the analysis has to run between the grab
// and the switch. A failed grab does not end the sequence: the analysis then runs on whatever
// CurrentImage holds. The live page loop calls this just for the capture and redraw and ignores
// the result.
int32_t CaptureAndMeasure(int16_t mode) {
    GrabFrame(backgnd::GetCaptureMode());
    AnalyseFrame();
    RedrawFrame();
    const ImageRecord& image = Image::CurrentImage;
    switch (mode) {
        case 1: return image.MinLevel;
        case 3: return image.MaxLevel;
        case 2:
            // An empty region has no mean; returning 0 avoids the division and reads as a black
            // image to the black level loop.
            if (image.RoiPixelCount == 0) return 0;
            // A mean of 0.3 counts per pixel rounds to 0, so a single frame that faint counts as
            // dark.
            return int32_t(std::nearbyint(image.TotalCounts / float(image.RoiPixelCount)));
        default: return 0;
    }
}

void ShowVideoLevels(const VideoLevels& levels) {
    if (State().Aborted) return;
    Controls& c = frmWizard().Edit();
    // The shown number runs against the register: a BlackLevel of 200 shows as 55, and lowering
    // the register to 199 shows 56.
    c.Label[0].Caption = "Black: " + std::to_string(255 - levels.BlackLevel);
    c.Label[1].Caption = "White: " + std::to_string(255 - levels.WhiteLevel);
    frmWizard().Notify();
}

void ShowResponse(const std::string& name, int32_t level) {
    if (State().Aborted) return;
    frmWizard().Edit().Label[2].Caption = name + " % Response: " + Percent(level) + "%";
    frmWizard().Notify();
}

// Works in three passes: lower the register until there is signal, raise it until the image is
// dark, then lower it again to the first setting whose average shows signal. Each pass sends a
// changed register before the next frame is captured, so every reading reflects the steps before
// it. A stop returns 0 with the levels left where they were, so the caller must test Aborted to
// tell it from success.
int16_t AdjustBlackLevel(VideoLevels& levels) {
    if (Brixel::gnSystemMode != 0) return 0;
    int16_t result = 0;
    auto show = [&](int32_t mean) {
        ShowVideoLevels(levels);
        ShowResponse("Mean", mean);
    };
    int32_t mean = 0;
    // Find the signal: raise the offset while the image is black.
    do {
        mean = CaptureAndMeasure(2);
        // A lower BlackLevel brightens the image. With a mean of 0 at register 100, 99 is sent and
        // the next pass measures that setting.
        if (mean <= 0 && levels.BlackLevel > 0) {
            --levels.BlackLevel;
            SendLevels(levels);
        }
        show(mean);
        if (PumpEnds()) return 0;
    } while (mean <= 0 && levels.BlackLevel > 0);
    // Lower the offset until the image is dark, averaging near the end.
    int n = 1;
    // Single frames are used while the image is clearly bright, for speed. The first one below 3
    // sets n to six, and the same pass then replaces its reading with an average. n never goes
    // back, so the remaining steps are all decided by averages and noise in one frame cannot end
    // the search.
    do {
        if (n == 1) {
            mean = CaptureAndMeasure(2);
            if (mean < 3) n = kMeanCount;
        }
        if (n == kMeanCount && !MeanOfSix(2, mean)) return 0;
        if (mean > 0 && levels.BlackLevel < 255) {
            ++levels.BlackLevel;
            SendLevels(levels);
        }
        show(mean);
        if (PumpEnds()) return 0;
    } while (mean > 0 && levels.BlackLevel < 255);
    // The loop also ends when the register reaches 255, so the mean is needed to tell a dark image
    // from an exhausted range. The last pass still runs after this message.
    if (mean > 0 && levels.BlackLevel == 255) {
        LimitMessage(
            "The Offset level has reached its minimum level. Either the camera was not covered, or the Frame "
            "Grabber card is out of adjustment. Verify the camera is covered and try again, or call Marquell "
            "Technical Support.");
        result = 1;
    }
    // Back off one step before the image goes dark.
    do {
        // If the pass above ended dark at register 120, this measures 120 again, steps to 119 and
        // stops there once six frames average above 0.
        if (!MeanOfSix(2, mean)) return 0;
        if (mean <= 0 && levels.BlackLevel > 0) {
            --levels.BlackLevel;
            SendLevels(levels);
        }
        show(mean);
        if (PumpEnds()) return 0;
    } while (mean <= 0 && levels.BlackLevel > 0);
    // This result replaces a 1 from the minimum-offset message.
    if (mean <= 0 && levels.BlackLevel == 0) {
        LimitMessage(
            "The Offset level has reached its maximum level. The Frame Grabber card must be out of adjustment. "
            "Please call Marquell Technical Support.");
        return 2;
    }
    return result;
}

// Mirrors the black loop with the peak level: raise WhiteLevel until the peak leaves saturation,
// lower it until the peak passes kGainTarget, then raise it until the average is back at or below
// the target. A higher WhiteLevel means less gain. A stop at any test returns 0 and skips the
// final margin, leaving the last register sent in force.
int16_t AdjustGain(VideoLevels& levels) {
    int16_t result = 0;
    auto show = [&](int32_t level) {
        ShowVideoLevels(levels);
        ShowResponse("Peak", level);
    };
    int32_t level = 0;
    // Leave saturation.
    do {
        level = CaptureAndMeasure(3);
        if (level > kGainTarget && levels.WhiteLevel < 255) {
            ++levels.WhiteLevel;
            SendLevels(levels);
        }
        show(level);
        if (PumpEnds()) return 0;
    } while (level > kGainTarget && levels.WhiteLevel < 255);
    // Raise the gain up to the target, averaging once it is passed.
    int n = 1;
    // The first single frame above the target changes to averages for good. If that average is
    // still at or below the target, the search goes on from it, so one bright frame cannot end the
    // pass.
    do {
        if (n == 1) {
            level = CaptureAndMeasure(3);
            if (level > kGainTarget) n = kMeanCount;
        }
        if (n == kMeanCount && !MeanOfSix(3, level)) return 0;
        if (level <= kGainTarget && levels.WhiteLevel > 0) {
            --levels.WhiteLevel;
            SendLevels(levels);
        }
        show(level);
        if (PumpEnds()) return 0;
    } while (level <= kGainTarget && levels.WhiteLevel > 0);
    // A peak exactly on the target at register 0 counts as reached and gives no message.
    if (level < kGainTarget && levels.WhiteLevel == 0) {
        LimitMessage(
            "The Gain level has reached its maximum level. Either the camera is not saturated, or the Frame "
            "Grabber card is out of adjustment. Verify the camera is saturated and try again, or call Marquell "
            "Technical Support.");
        result = 4;
    }
    // Back off below the target.
    do {
        // This pass also runs after the maximum-gain message; with the average at or below the
        // target it then leaves the register unchanged.
        if (!MeanOfSix(3, level)) return 0;
        if (level > kGainTarget && levels.WhiteLevel < 255) {
            ++levels.WhiteLevel;
            SendLevels(levels);
        }
        show(level);
        if (PumpEnds()) return 0;
    } while (level > kGainTarget && levels.WhiteLevel < 255);
    if (level > kGainTarget && levels.WhiteLevel == 255) {
        LimitMessage(
            "The Gain level has reached its minimum level. The Frame Grabber card must be out of adjustment. "
            "Please call Marquell Technical Support.");
        result = 3;
    }
    // A final margin of 5 % below the point of saturation.
    const int margin = int(std::nearbyint(levels.WhiteLevel * 0.05 + 0.5));
    // A WhiteLevel of 255 gives 12.75 + 0.5, rounded to a margin of 13, and ends at 242; a
    // WhiteLevel of 0 gives 0.5, rounded to 0, and stays at 0.
    levels.WhiteLevel = int16_t(std::max(0, levels.WhiteLevel - margin));
    SendLevels(levels);
    ShowVideoLevels(levels);
    return result;
}

// ---- the A/D adjustment wizard ----

void ShowADPage(int16_t page) {
    WizardState& s = State();
    Controls& c = frmWizard().Edit();
    // Pages 1 to 4 start with the page controls hidden, so each case shows just what it needs and
    // nothing stays from the page before.
    if (page >= 1 && page <= kADLastPage) {
        c.Cancel.Enabled = true;
        HidePageControls(c);
    }
    auto showLevels = [&c, &s] {
        for (Control& l : c.Label) l = {"", true, true, false};
        ShowVideoLevels(s.WorkingLevels);
        c.Label[2].Caption.clear();
    };
    switch (page) {
        case 0:
            c.HelpContext = kADHelpContext;
            s.LastPage = kADLastPage;
            c.Title = "Automatic A/D Adjustment";
            // Entered once on page 0 and left on the finish or cancel page, so every way out of
            // the wizard must pass through one of those two.
            Capture::EnterAdjustmentMode();
            fgConfig(FGM_LEVELS, FG_GET, &s.SavedLevels);
            // The loops change WorkingLevels alone; SavedLevels keeps what the library reported at
            // the start, for Cancel to send back.
            s.WorkingLevels = s.SavedLevels;
            // GainStep is kept in the wizard state, so the options open with the choice it holds.
            c.Option[0] = {"Adjust the Black level only", false, true, !s.GainStep};
            c.Option[1] = {"Adjust the Black level and the Gain", false, true, s.GainStep};
            break;
        case 1:
            c.Directions =
                "The Frame Grabber A/D converter is adjusted from the live image. Select the levels to adjust, "
                "and press \"Next\".";
            c.Option[0].Visible = c.Option[1].Visible = true;
            break;
        case 2:
            c.Directions =
                "Please cover the camera in order to adjust the Black level, and press \"Next\". The adjustment "
                "may take a minute.";
            showLevels();
            break;
        case 3:
            c.Directions =
                "Please saturate the camera in order to adjust the Gain (White level), and press \"Next\". The "
                "adjustment may take a minute.";
            showLevels();
            break;
        case 4:
            c.Directions = "The A/D levels are adjusted. Press \"Finish\" to store them with the camera settings.";
            showLevels();
            break;
        case kFinishPage:
        case kCancelPage: Capture::LeaveAdjustmentMode(); break;
        default: TraceUnknownPage(page); return;
    }
    UpdateNavButtons(kADLastPage);
}

void ADPageAction(int16_t page) {
    WizardState& s = State();
    Controls& c = frmWizard().Edit();
    switch (page) {
        case 0: break;
        case 1: s.GainStep = !c.Option[0].Value; break;
        case 2:
            c.Label[2].Visible = true;
            // Back and Next are locked while the loop owns the page, and the notification shows
            // this before the first frame. Cancel stays enabled, as it is the way to stop the
            // loop.
            c.Back.Enabled = c.Next.Enabled = false;
            frmWizard().Notify();
            SetBusy(true);
            AdjustBlackLevel(s.WorkingLevels);
            SetBusy(false);
            // After a cancel the navigation buttons stay as they are and no page jump is made.
            if (s.Aborted) break;
            c.Next.Enabled = c.Back.Enabled = true;
            // Without the gain step, page 3 is skipped and the closing page follows.
            if (!s.GainStep) JumpToPage(4);
            break;
        case 3:
            c.Back.Enabled = c.Next.Enabled = false;
            frmWizard().Notify();
            SetBusy(true);
            AdjustGain(s.WorkingLevels);
            SetBusy(false);
            break;
        case 4: break;
        case kFinishPage: {
            Camera::SetVideoLevels(s.WorkingLevels);
            // The call takes a writable buffer, so it gets a local copy of the path and not the
            // shared string.
            std::string path = Brixel::gsMainIniPath;
            const int16_t saved = int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, path.data()));
            if (saved != 0) FrameGrabber::ShowFrameGrabberError(saved);
            backgnd::InvalidateBackgroundMap();
            Sample::gBuffer.BufferFull = true;
            break;
        }
        case kCancelPage: {
            // The level loops sent every step to the library as they made it, so a cancel has to
            // send the starting levels back.
            VideoLevels saved = s.SavedLevels;
            fgConfig(FGM_LEVELS, kLevelsSet, &saved);
            break;
        }
        default: TraceUnknownPage(page); break;
    }
}

void ADPageLoop(int16_t page) {
    // Only the two pages that wait for the camera to be covered or saturated keep a live image; on
    // other pages this returns at once.
    if (page != 2 && page != 3) return;
    const int16_t mode = page == 2 ? 2 : 3;
    // The page is tested again after each pump, because an event handled there may have moved the
    // wizard on or hidden the page.
    while (State().PageShown && State().CurrentPage == page && !LoopMustEnd()) {
        CaptureAndMeasure(mode);
        // Its events come through the wizard dialog's own event loop.
        const long refused = EventPump::RefusedCount();
        EventPump::PumpModalLoop();
        // Where no events reach this loop it could not be stopped.
        if (EventPump::RefusedCount() != refused) break;
    }
}

// ---- the relative calibration wizard ----

void ShowCalibrationPage(int16_t page) {
    WizardState& s = State();
    Controls& c = frmWizard().Edit();
    UnitRecord& unit = Units::GlobalUnits[Units::Power];
    switch (page) {
        case 0:
            c.HelpContext = kCalibrationHelpContext;
            s.Quantity = Units::gsUnitCategoryNames[Units::Power];
            s.LastPage = kCalibrationLastPage;
            s.CalibrationValue = Image::CurrentImage.PowerCal;
            c.Title = "Calibrate Relative " + s.Quantity;
            HidePageControls(c);
            break;
        case 1:
            c.Directions = "Please enter the " + s.Quantity +
                           " value and press \"Finish\". The next time you press \"Run\" the first image captured "
                           "will be set to this value. All subsequent images will have " +
                           s.Quantity + " readings relative to that image.";
            c.Label[0] = {s.Quantity + " value:", true, true, false};
            c.Text = {Units::FormatValueX(s.CalibrationValue, unit), true, true, false};
            c.Label[1] = {Units::UnitName(unit), true, true, false};
            c.FocusText = frmWizard().Visible();
            break;
        case kFinishPage:
            // Page 0 loaded the value from the image's PowerCal. A value above 0 is written back
            // with the Recalibrate flag and saved; these returns bypass the navigation update at
            // the end.
            if (s.CalibrationValue > 0) {
                Image::CurrentImage.PowerCal = s.CalibrationValue;
                Image::CurrentImage.Recalibrate = kTrue16;
                Image::SavePowerSettings(Brixel::gsMainIniPath);
                Sample::gBuffer.BufferFull = true;
                return;
            }
            // Nothing above 0 to calibrate with: page 1 again.
            s.CurrentPage = 1;
            // The page is pushed on the history again because the wizard returns to it, and the
            // bound keeps the write inside the fixed array. The call below goes straight to case
            // 1, so it nests one level deep.
            if (s.HistoryDepth < kHistorySlots) s.History[size_t(s.HistoryDepth++)] = 1;
            ShowCalibrationPage(1);
            return;
        case kCancelPage: return;
        default: TraceUnknownPage(page); return;
    }
    UpdateNavButtons(kCalibrationLastPage);
}

}  // namespace Wizard
