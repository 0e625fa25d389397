// The Report Setup dialog (frmPrint) that the Print command shows: a
// report or a screen shot of the main window, the print palette, and the
// overlays the printed view carries. Every choice acts on the live view at
// once; after printing the overlays return to what they were, and unloading
// always brings back the screen palette.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "ks_records.h"

namespace Reports {

class ReportSetup {
public:
    enum Command : int16_t { Ok = 0, Cancel = 1, Help = 3 };
    enum Overlay : int16_t { XHair = 0, RefProf = 1, Profile = 2, FitProf = 3 };
    static constexpr int kHelpContext = 307;
    static constexpr const char* kHelpTopic = "Print_Command.htm";

    // The form's load: print copies of the overlays and the print palette.
    void Load();
    // Hides nothing by itself: the form hides before OK and Cancel act.
    // True when the dialog unloads.
    bool CommandClick(int16_t index);
    void WhiteBackgroundClick(bool checked);
    void OverlayClick(Overlay overlay, bool checked);
    // Validates and applies the four print copies, then results and view.
    void UpdateView();

    bool Loaded() const { return loaded_; }
    bool ScreenShot() const { return screenShot_; }
    void SetScreenShot(bool screenShot) { screenShot_ = screenShot; }
    bool WhiteBackground() const { return whiteBackground_; }
    bool OverlayChecked(Overlay overlay) const { return checked_[size_t(overlay)]; }

    // How the report road shows its window: it fills the report and shows
    // it when that succeeded. The default only fills it.
    static void SetReportShower(std::function<void()> shower);

private:
    void Unload();
    void RepaintView();

    bool loaded_ = false;
    bool screenShot_ = false;
    bool whiteBackground_ = true;
    CrosshairSpec crosshair_{};
    ProfileSpec refProfile_{};
    ProfileSpec profile_{};
    ProfileSpec fitProfile_{};
    std::array<bool, 4> checked_{};
    std::array<bool, 4> atLoad_{};
};

}  // namespace Reports
