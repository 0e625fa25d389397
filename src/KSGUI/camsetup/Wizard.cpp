/*
 * Runs the setup wizards page by page: a dialog object forwards clicks to an engine, and the
 * engine sends each page's display, action and live loop to the wizard chosen by the id in the
 * shared state. OpenWizard sets that id, Load prepares through page 0, and Activate shows the
 * current page and runs its loop. Next runs the action of the page being left before showing the
 * following one; Finish and Cancel are pseudo pages with their own action and display. The
 * background collection wizard is implemented here too: it collects a map, may adjust the black
 * level, takes a bias, and stores the result at Finish.
 */
#include "camsetup/Wizard.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraLinks.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Trace.h"
#include "core/Units.h"
#include "ksview32.h"

namespace Wizard {
namespace {

// One state serves whichever wizard is open, so only one wizard can run at a time.
WizardState gState;
WizardDialog gDialog;
// Set by each collection and acted on only at Finish; the pages in between go on as usual after a
// failure.
bool gCollectionFailed = false;

// Pages 1 to 5 carry controls. Page 0, the cancel page and the finish page are steps that put up
// no controls of their own.
constexpr int16_t kBackgroundLastPage = 5;
constexpr int16_t kImageGroupKey = 256;
constexpr int16_t kDigitalUnit = 405;

void TraceUnknownWizard() { View::DebugTrace("No Such Wizard exists:" + std::to_string(gState.Id)); }
// A range test, so a new wizard's id must lie between these two. It also needs a case in
// RunPageAction, ShowPage and RunPageLoop.
bool KnownId() { return gState.Id >= CollectBackground && gState.Id <= RelativeCalibration; }

// The number as the general number format writes it.
std::string GeneralNumber(double value) {
    // Seven significant digits hide the residue of a float widened to double: 0.1f prints as 0.1,
    // and 12.0 as 12.
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

}  // namespace

WizardState& State() { return gState; }

void TraceUnknownPage(int16_t page) { View::DebugTrace("No such wizard page exits:" + std::to_string(page)); }

// Clears visibility and the focus request only. Captions and values stay until a page assigns the
// control again.
void HidePageControls(Controls& c) {
    for (Control& l : c.Label) l.Visible = false;
    c.Text.Visible = false;
    for (Control& o : c.Option) o.Visible = false;
    c.Check.Visible = false;
    c.FocusText = false;
}

// The dialog's busy mark is a flag and not a count: in a nested pair the inner SetBusy(false)
// would end the outer busy state too.
void SetBusy(bool busy) {
    gDialog.Edit().Busy = busy;
    Ports::Ui().SetBusyCursor(busy);
}

WizardDialog& frmWizard() { return gDialog; }
bool CollectionFailed() { return gCollectionFailed; }
int16_t GetWizardId() { return gState.Id; }

// ---- the dialog ----

void WizardDialog::Notify() {
    if (listener_) listener_();
}

// Only asks for the close; loaded_ stays true until Unload. Clearing PageShown ends a live loop
// that is still running, and the Next, Back and Cancel handlers ignore clicks from here on.
void WizardDialog::RequestClose() {
    closeRequested_ = true;
    gState.PageShown = false;
    Notify();
}

void WizardDialog::Load() {
    c_ = Controls{};
    loaded_ = true;
    closeRequested_ = false;
    nextPending_ = false;
    StartWizard();
    Notify();
}

void WizardDialog::Activate() {
    if (!loaded_ || closeRequested_) return;
    // An activation while a page's live loop or action runs (a message box
    // closing over the dialog) only repaints: one live loop at a time.
    if (Busy()) {
        Notify();
        return;
    }
    ActivateWizard();
}

void WizardDialog::NextClick(const std::string& text) {
    if (closeRequested_ || !c_.Next.Enabled) return;
    // The box may still have the focus when Next is pressed, so its text is read here; otherwise
    // the page action would check the previous value.
    if (c_.Text.Visible) TextLostFocus(text);
    // A click that arrives through the live loop's own event pump must not run the page action
    // inside that loop. It is noted, PageShown is cleared to end the loop, and RunPageLoop takes
    // the step once the loop has returned.
    if (loopRunning_ && EventPump::IsPumping()) {
        nextPending_ = true;
        gState.PageShown = false;
        return;
    }
    GoNext();
    Notify();
}

void WizardDialog::BackClick() {
    if (closeRequested_ || !c_.Back.Enabled) return;
    GoBack();
    Notify();
}

void WizardDialog::CancelClick() {
    if (closeRequested_ || !c_.Cancel.Enabled) return;
    CancelWizard();
    Notify();
}

void WizardDialog::OptionClick(int16_t index) {
    // Exactly one option ends up set, or none if the index is outside the array.
    for (size_t i = 0; i < c_.Option.size(); ++i) c_.Option[i].Value = int16_t(i) == index;
    SetOption(index);
}

int16_t WizardDialog::TextKeyPress(int16_t key) {
    FilterTextKey(0, key);
    return key;
}

void WizardDialog::TextLostFocus(const std::string& text) {
    // ReadTextValue takes its input from the caption, so the text has to be stored first.
    c_.Text.Caption = text;
    ReadTextValue(0);
}

void WizardDialog::Unload() {
    if (!loaded_) return;
    EndWizard();
    loaded_ = false;
    visible_ = false;
}

// ---- the engine ----

void StartWizard() {
    gState.Authorized = true;
    // A refusal does not stop Load. The flag is kept, and ActivateWizard closes the dialog at its
    // first activation.
    if (gState.Id == RelativeCalibration && gbSettingsLocked)
        gState.Authorized = Tools::AuthorizeProtectedAction();
    if (!KnownId()) TraceUnknownWizard();
    SetBusy(true);
    // Set before ShowPage(0), because the button update at the end of that step already reads
    // CurrentPage and must find the first page there.
    gState.CurrentPage = 1;
    gState.HistoryDepth = 0;
    gState.PageShown = false;
    ShowPage(0);
    // Noted before any page can collect a map, so that Cancel and a failed collection can return
    // to this state.
    gState.MapWasOn = backgnd::IsBackgroundMapOn();
    SetBusy(false);
}

void ActivateWizard() {
    if (!gState.Authorized) {
        gDialog.RequestClose();
        return;
    }
    // Showing the page again rebuilds its controls from the state. RunPageLoop then does not
    // return until the live loop has ended.
    ShowPage(gState.CurrentPage);
    RunPageLoop(gState.CurrentPage);
}

void GoNext() {
    gState.PageShown = false;
    // When the history is nearly full the step counts as one from the last page: CurrentPage
    // becomes LastPage, the test below fails and the finish action runs.
    if (gState.HistoryDepth < kHistorySlots - 1) {
        gState.History[size_t(gState.HistoryDepth)] = gState.CurrentPage;
        ++gState.HistoryDepth;
    } else {
        gState.HistoryDepth = kHistorySlots;
        gState.CurrentPage = gState.LastPage;
    }
    if (gState.CurrentPage < gState.LastPage) {
        ++gDialog.actionDepth_;
        RunPageAction(gState.CurrentPage);
        --gDialog.actionDepth_;
        // Cancelled or closed while the action's loops ran: the cancel step
        // has already run.
        if (gState.Aborted || gDialog.closeRequested_) return;
        // An action picks another destination through JumpToPage, which stores the page before it
        // so that this increment lands on the target.
        ++gState.CurrentPage;
        ShowPage(gState.CurrentPage);
        RunPageLoop(gState.CurrentPage);
        return;
    }
    ++gDialog.actionDepth_;
    RunPageAction(kFinishPage);
    --gDialog.actionDepth_;
    ++gState.CurrentPage;
    ShowPage(kFinishPage);
    // Finishing from page 5 of 5 raises CurrentPage to 6 and closes. An action that had jumped
    // back would leave it at 5 or less, and the dialog open.
    if (gState.CurrentPage > gState.LastPage) gDialog.RequestClose();
}

// Returns to the page last left, not to the number below: after a jump from 1 to 4, Back shows 1.
// No page action runs, and a live loop already running picks up the new page.
void GoBack() {
    gState.PageShown = false;
    if (gState.HistoryDepth > 0) {
        gState.CurrentPage = gState.History[size_t(gState.HistoryDepth - 1)];
        --gState.HistoryDepth;
    }
    ShowPage(gState.CurrentPage);
}

void CancelWizard() {
    gState.PageShown = false;
    // Set before the cancel action, so that a page action or loop still on the stack stops when
    // control returns to it, and UpdateNavButtons leaves the buttons alone.
    gState.Aborted = true;
    RunPageAction(kCancelPage);
    ShowPage(kCancelPage);
    gState.CurrentPage = kFinishPage;
    if (gState.HistoryDepth < kHistorySlots) {
        gState.History[size_t(gState.HistoryDepth)] = kFinishPage;
        ++gState.HistoryDepth;
    }
    // Has to come after ShowPage, which sets PageShown again; RequestClose clears it.
    gDialog.RequestClose();
}

// For use inside a page action, where GoNext adds the missing one afterwards. History entries at
// or beyond the target are dropped, except the first: a jump from 3 to 1 turns 1, 2, 3 into 1, and
// page 4 jumping to itself turns 1, 4 into 1, so Back never leads to the same page.
void JumpToPage(int16_t page) {
    gState.CurrentPage = int16_t(page - 1);
    while (gState.HistoryDepth > 1 && gState.History[size_t(gState.HistoryDepth - 1)] > gState.CurrentPage)
        --gState.HistoryDepth;
}

void RunPageAction(int16_t page) {
    switch (gState.Id) {
        case CollectBackground: BackgroundPageAction(page); break;
        case ADAdjustment: ADPageAction(page); break;
        case RelativeCalibration: break;
        default: TraceUnknownWizard(); break;
    }
}

void ShowPage(int16_t page) {
    switch (gState.Id) {
        case CollectBackground: ShowBackgroundPage(page); break;
        case ADAdjustment: ShowADPage(page); break;
        case RelativeCalibration: ShowCalibrationPage(page); break;
        default: TraceUnknownWizard(); break;
    }
    gState.PageShown = true;
    gDialog.Notify();
}

void RunPageLoop(int16_t page) {
    // A loop asked for while one runs is left to the running one, which
    // goes on with the page shown when its own page ends.
    if (gDialog.loopRunning_) return;
    gDialog.loopRunning_ = true;
    for (int16_t current = page;;) {
        switch (gState.Id) {
            case CollectBackground: BackgroundPageLoop(current); break;
            case ADAdjustment: ADPageLoop(current); break;
            case RelativeCalibration: break;
            default: TraceUnknownWizard(); break;
        }
        // The page's loop has returned, so the postponed Next can run its action. GoNext's own
        // call of RunPageLoop returns at once because loopRunning_ is set, and this loop carries
        // on instead: Next on page 1 collects and shows page 4, 4 differs from 1, and the next
        // round runs for page 4.
        if (gDialog.nextPending_) {
            gDialog.nextPending_ = false;
            if (!gDialog.closeRequested_ && !gState.Aborted) {
                GoNext();
                gDialog.Notify();
            }
        }
        if (gDialog.closeRequested_ || gState.Aborted || !gState.PageShown || gState.CurrentPage == current) break;
        current = gState.CurrentPage;
    }
    gDialog.loopRunning_ = false;
}

void UpdateNavButtons(int16_t lastPage) {
    if (gState.Aborted) return;
    Controls& c = gDialog.Edit();
    c.Next.Caption = gState.CurrentPage < lastPage ? "&Next ->" : "&Finish";
    // Before the dialog is visible Next keeps its state, and NextClick ignores a click while it is
    // disabled.
    if (gDialog.Visible()) c.Next.Enabled = true;
    c.Back.Enabled = gState.CurrentPage != 1;
}

void EndWizard() {
    gState.PageShown = false;
    if (!KnownId()) TraceUnknownWizard();
}

// Only the A/D wizard keeps the choice in the state. The background wizard reads the option's
// Value when its page is left.
void SetOption(int16_t index) {
    if (gState.Id == ADAdjustment) gState.GainStep = index != 0;
}

void FilterTextKey(int16_t /*index*/, int16_t& key) {
    if (gState.Id == CollectBackground) Units::FilterIntegerKey(key);
    if (gState.Id == RelativeCalibration) Units::FilterUnitKeyPress(Units::GlobalUnits[Units::Power], key);
}

void ReadTextValue(int16_t /*index*/) {
    gState.ParseError = false;
    const std::string& text = gDialog.View().Text.Caption;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be one finite number: an empty box, "12x" and "1e999" all fail. On
    // failure the previous value stays in the state and ParseError tells the page action.
    if (text.empty() || end == text.c_str() || *end != 0 || !std::isfinite(value)) {
        gState.ParseError = true;
        return;
    }
    if (gState.Id == CollectBackground) gState.BiasValue = float(value);
    if (gState.Id == RelativeCalibration)
        gState.CalibrationValue = Units::ParseValueX(text, Units::GlobalUnits[Units::Power]);
}

// ---- the background collection wizard ----

void ShowBackgroundPage(int16_t page) {
    Controls& c = gDialog.Edit();
    if (page >= 1 && page <= kBackgroundLastPage) {
        c.Cancel.Enabled = true;
        HidePageControls(c);
    }
    switch (page) {
        case 0:
            c.HelpContext = kBackgroundHelpContext;
            gState.LastPage = kBackgroundLastPage;
            gState.BiasValue = float(backgnd::GetBias());
            c.Title = "Collect New Background";
            // Paired with LeaveAdjustmentMode in the cancel and finish steps below, so a run has
            // to end through one of them.
            Capture::EnterAdjustmentMode();
            // SavedLevels is what Cancel writes back. The adjustment works on the copy, which
            // takes effect for good at Finish.
            fgConfig(FGM_LEVELS, FG_GET, &gState.SavedLevels);
            gState.WorkingLevels = gState.SavedLevels;
            c.Cancel.Enabled = true;
            break;
        case 1:
            c.Directions =
                "Please block the beam at the source in order to collect a background noise map, then press "
                "\"Next\". Collection may take up to 10 seconds.";
            break;
        case 2:
            c.Directions =
                "The Frame Grabber A/D Black level setting is out of adjustment. Select Perform or Skip Black "
                "level adjustment, and press \"Next\". ";
            c.Option[0] = {"Peform automatic Black level adjustment now", true, true, true};
            c.Option[1] = {"Skip Black level adjustment", true, true, false};
            break;
        case 3:
            c.Directions = "Please cover the camera in order to adjust the, Black Level, and press \"Next\".";
            c.Label[0] = {"Black level:", true, true, false};
            break;
        case 4: {
            c.Directions =
                "A Bias removes peak noise, by reducing each pixel by the specified digital levels. The Bias "
                "determined below may be changed if desired. The Bias value must be 0 to " +
                std::to_string(kMaxBias) + ".";
            // Always filled from the state, so after a rejected entry the box shows the last valid
            // or the limited value.
            c.Text = {GeneralNumber(gState.BiasValue), true, true, false};
            c.Label[0] = {"Bias Value:", true, true, false};
            UnitRecord unit{};
            Units::LookupUnit(kDigitalUnit, unit);
            c.Label[1] = {Units::UnitName(unit), true, true, false};
            c.FocusText = gDialog.Visible();
            break;
        }
        case 5:
            c.Directions =
                "Remove the block from the beam, and press \"Finish\" to start using the new background "
                "subtraction map.";
            c.Label[0] = {"Bias factor set to: " + GeneralNumber(gState.BiasValue), true, true, false};
            c.Check = {"Enable Background Noise Level Monitoring.", true, true, true};
            break;
        case kCancelPage:
            if (backgnd::IsBackgroundMapOn()) backgnd::SetBackgroundMap(true);
            Capture::LeaveAdjustmentMode();
            break;
        case kFinishPage: Capture::LeaveAdjustmentMode(); break;
        default: TraceUnknownPage(page); return;
    }
    UpdateNavButtons(kBackgroundLastPage);
}

namespace {

// True when the map is too dark, too bright or too noisy. With 300000 pixels a total below 15000,
// under 0.05 a pixel, is too dark. The mean is rounded before the comparison, so 4.4 passes and
// 4.6 does not. An empty region gives a mean of 0 instead of a division by zero.
bool BlackLevelOutOfAdjustment() {
    const ImageRecord& map = backgnd::BackgroundImage;
    const double mean = map.RoiPixelCount > 0 ? double(map.TotalCounts) / map.RoiPixelCount : 0.0;
    return double(map.RoiPixelCount) * 0.05 > map.TotalCounts || map.MinLevel > 1 || std::nearbyint(mean) > 4 ||
           gState.BiasLevels > 5;
}

void CollectPage() {
    Controls& c = gDialog.Edit();
    c.Directions = "Collecting Background, Please Wait ...";
    c.Next.Enabled = false;
    c.Cancel.Enabled = false;
    // The listener has to hear of the new text and the disabled buttons before the collection
    // starts, since the collection holds up this call.
    gDialog.Notify();
    gState.BiasLevels = 0;
    SetBusy(true);
    backgnd::CollectBackgroundMap();
    backgnd::SetBias(0);
    // A collection that ends without an error but delivered no frame counts as failed too.
    gCollectionFailed = backgnd::FinishBackgroundMap() != 0 || backgnd::CollectedFrameCount() == 0;
    // Must follow the collection and precede the black level test, which reads the totals of this
    // image.
    calcs::RunCalculations(kImageGroupKey, true, &backgnd::BackgroundImage);
    gState.BiasLevels = backgnd::MeasureBackgroundNoise();
    // The measured noise becomes the bias proposed on page 4, where it can be changed.
    gState.BiasValue = float(gState.BiasLevels);
    SetBusy(false);
    c.Next.Enabled = true;
    // Any nonzero answer leads straight to the bias page, past the two black level pages; with 0
    // the result of the collection decides.
    const int16_t supported = int16_t(fgConfig(FGM_LEVELS, 0x8000, nullptr));
    if (supported != 0) {
        JumpToPage(4);
        return;
    }
    Capture::Links().SetMenuVisible("mnuSetupItem", 4, false);
    JumpToPage(BlackLevelOutOfAdjustment() ? 2 : 4);
}

void FinishPage() {
    gDialog.Edit().Cancel.Enabled = true;
    Camera::SetVideoLevels(gState.WorkingLevels);
    std::string path = Brixel::gsMainIniPath;
    const int16_t saved = int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, path.data()));
    // An error here is reported, but the bias and the map are still dealt with.
    if (saved != 0) FrameGrabber::ShowFrameGrabberError(saved);
    backgnd::SetLevelMonitor(gDialog.View().Check.Value);
    // The state keeps the bias as a float while it is edited; the map takes whole levels. Under
    // the default rounding mode halves go to the even number, so 2.5 becomes 2 and 3.5 becomes 4.
    gState.BiasLevels = int32_t(std::nearbyint(gState.BiasValue));
    backgnd::SetBias(gState.BiasLevels);
    // A collection that got no frame keeps the camera's stored map and the
    // subtraction as they were.
    if (gCollectionFailed) {
        Ports::MsgBox("No frame was collected for the background map; the previous map is kept.",
                      Ports::vbOKOnly | Ports::vbExclamation, "Background Map Collection Error");
        if (gState.MapWasOn) backgnd::SetBackgroundMap(true);
    } else if (backgnd::ApplyBias(gState.BiasLevels) == 0) {
        // Reached only when the bias was applied without an error; otherwise the map is neither
        // saved nor switched on here.
        backgnd::SaveBackgroundMap(backgnd::CurrentMapName());
        backgnd::SetBackgroundMap(true);
    }
    calcs::RunCalculations(kImageGroupKey, true, &backgnd::BackgroundImage);
    Capture::ClearAllSamples();
    Capture::Links().SetStatusPanel(StatusBar::Bias, std::monostate{});
}

}  // namespace

void BackgroundPageAction(int16_t page) {
    Controls& c = gDialog.Edit();
    switch (page) {
        case 0: break;
        case 1: CollectPage(); break;
        case 2:
            // Without a jump GoNext goes on to page 3, the adjustment itself.
            if (c.Option[1].Value) JumpToPage(4);
            c.Option[0].Visible = c.Option[1].Visible = false;
            break;
        case 3:
            c.Back.Enabled = c.Next.Enabled = false;
            gDialog.Notify();
            SetBusy(true);
            AdjustBlackLevel(gState.WorkingLevels);
            SetBusy(false);
            // Cancel is not disabled during the adjustment. If it was used, CancelWizard has
            // already put the levels back and set the page, and a jump would overwrite that.
            if (gState.Aborted) break;
            c.Next.Enabled = c.Back.Enabled = c.Cancel.Enabled = true;
            // The collection runs again with the new black level.
            JumpToPage(1);
            break;
        case 4:
            c.Cancel.Enabled = true;
            // Tested before the range, because after a parse error BiasValue still holds the older
            // number and would pass.
            if (gState.ParseError) {
                Ports::MsgBox("Bias value was not a valid number", Ports::vbOKOnly | Ports::vbExclamation,
                              "Input Validation Error");
                JumpToPage(4);
            } else if (gState.BiasValue < 0 || gState.BiasValue > float(kMaxBias)) {
                // An entry of -3 becomes 0, one above the maximum becomes the maximum. The page is
                // then shown again, so the limited value is seen before it is used.
                gState.BiasValue = gState.BiasValue < 0 ? 0.0f : float(kMaxBias);
                Ports::MsgBox("Bias value was out of range and was truncated",
                              Ports::vbOKOnly | Ports::vbExclamation, "Input Validation Error");
                JumpToPage(4);
            }
            break;
        case 5: break;
        case kFinishPage: FinishPage(); break;
        case kCancelPage: {
            // The call takes a pointer to non-const data, so it gets a copy and SavedLevels stays
            // as read.
            VideoLevels saved = gState.SavedLevels;
            fgConfig(FGM_LEVELS, FG_SET, &saved);
            // The state of the map at the start decides: if it was on it is switched on again,
            // otherwise what was collected is invalidated and subtraction is turned off.
            if (gState.MapWasOn) {
                backgnd::SetBackgroundMap(true);
            } else {
                backgnd::InvalidateBackgroundMap();
                backgnd::SetBackgroundMap(false);
            }
            break;
        }
        default: TraceUnknownPage(page); break;
    }
}

// Only page 1 has live images, so the beam can be watched while it is being blocked. The
// conditions are tested again after each pump, since a click handled there can change the page or
// close the dialog.
void BackgroundPageLoop(int16_t page) {
    if (page != 1) return;
    while (gState.PageShown && gState.CurrentPage == 1 && !LoopMustEnd()) {
        CaptureAndMeasure(2);
        // The wizard is opened from a menu, inside the control loop's pump:
        // its events come through the dialog's own event loop.
        const long refused = EventPump::RefusedCount();
        EventPump::PumpModalLoop();
        // Where no events reach this loop it could not be stopped.
        if (EventPump::RefusedCount() != refused) break;
    }
}

// ---- openers ----

void OpenWizard(int16_t id) {
    // The id and the cleared abort flag have to be in place before the window is shown, because
    // StartWizard reads the id, and a flag left from a cancelled run would stop the page loop and
    // the button updates.
    gState.Id = id;
    gState.Aborted = false;
    if (Camera::SetupWindows* w = Camera::Windows()) w->ShowWizard();
}

}  // namespace Wizard
