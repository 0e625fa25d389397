/*
 * Applies the print dialog's choices to the live view: Load copies the four overlay settings, a
 * click changes one copy, and UpdateView writes all four back. OK prints a screen shot or makes
 * the report, then returns the overlays to their state at load. OK and Cancel both end in Unload,
 * which brings back the screen palette. Load must run first, because it fills the copies that
 * UpdateView writes.
 */
#include "reports/ReportSetup.h"

#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "capture/Image.h"
#include "core/PicturePorts.h"
#include "core/Ports.h"
#include "ksview32.h"
#include "mainwin/File.h"
#include "reports/Report.h"
#include "view/PicturePrint.h"
#include "view/View.h"
#include "view/ViewRecords.h"

namespace Reports {
namespace {

// While this is empty, CommandClick fills the report without showing it.
std::function<void()> gReportShower;

Bool16 On(bool on) { return on ? Bool16(-1) : Bool16(0); }

}  // namespace

void ReportSetup::SetReportShower(std::function<void()> shower) { gReportShower = std::move(shower); }

void ReportSetup::RepaintView() {
    ZerudeHandler(gnVM_VIEW_PAINT, 0, 0, 0);
    Ports::Windows().RefreshImagePane();
}

void ReportSetup::Load() {
    loaded_ = false;
    View::GetCrosshairConfig(crosshair_);
    View::GetRefProfileConfig(refProfile_);
    View::GetProfileConfig(profile_);
    View::GetFitProfileConfig(fitProfile_);
    // The order follows the Overlay values, which index both arrays: RefProf is 1 and so comes
    // before Profile, which is 2.
    checked_ = {crosshair_.On != 0, refProfile_.On != 0, profile_.On != 0, fitProfile_.On != 0};
    atLoad_ = checked_;
    if (whiteBackground_) View::LoadPalette(View::Plot.ColorStyle, 1);
    RepaintView();
    loaded_ = true;
}

void ReportSetup::UpdateView() {
    View::ValidateCrosshairConfig(crosshair_);
    View::SetCrosshairConfig(crosshair_);
    View::ValidateProfileConfig(refProfile_);
    View::SetRefProfileConfig(refProfile_);
    View::ValidateProfileConfig(profile_);
    View::SetProfileConfig(profile_);
    View::ValidateProfileConfig(fitProfile_);
    View::SetFitProfileConfig(fitProfile_);
    Results::ShowSampleResults();
    Results::UpdatePolarStatistics();
    ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0);
}

void ReportSetup::WhiteBackgroundClick(bool checked) {
    whiteBackground_ = checked;
    View::LoadPalette(View::Plot.ColorStyle, checked ? 1 : 0);
    RepaintView();
}

void ReportSetup::OverlayClick(Overlay overlay, bool checked) {
    // Clicks outside Load and Unload are dropped, since the copies then hold no current settings
    // to write back.
    if (!loaded_) return;
    checked_[size_t(overlay)] = checked;
    switch (overlay) {
        case XHair: crosshair_.On = On(checked); break;
        case RefProf: refProfile_.On = On(checked); break;
        case Profile: profile_.On = On(checked); break;
        case FitProf: fitProfile_.On = On(checked); break;
    }
    UpdateView();
}

bool ReportSetup::CommandClick(int16_t index) {
    switch (index) {
        case Ok:
            // Repainting first means the output starts from a view in the chosen palette.
            RepaintView();
            if (screenShot_) {
                // A cancelled set-up prints on the printer chosen before.
                File::ShowPrintDialog(0);
                Ports::Ui().SetBusyCursor(true);
                const Ports::Picture picture = Camera::CaptureFormPicture();
                // Set only after the capture, so this message is not in the picture.
                StatusBar::SetStatusPanel(StatusBar::Message, std::string("Printing Full Window..."));
                Camera::PrintPictureScaledToPage(Ports::Printer(), picture);
                Ports::Ui().SetBusyCursor(false);
            } else if (gReportShower) {
                gReportShower();
            } else {
                GenerateReport();
            }
            // Only the On flags go back, as atLoad_ records nothing else. An overlay that was off
            // at load and ticked here returns to 0, and UpdateView makes the view follow.
            crosshair_.On = On(atLoad_[XHair]);
            refProfile_.On = On(atLoad_[RefProf]);
            profile_.On = On(atLoad_[Profile]);
            fitProfile_.On = On(atLoad_[FitProf]);
            checked_ = atLoad_;
            UpdateView();
            Unload();
            return true;
        case Cancel:
            RepaintView();
            Unload();
            return true;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); return false;
        default: return false;
    }
}

void ReportSetup::Unload() {
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Restoring Colors..."));
    // Palette 0 is loaded whether or not White Background was ticked.
    View::LoadPalette(View::Plot.ColorStyle, 0);
    RepaintView();
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
    loaded_ = false;
}

}  // namespace Reports
