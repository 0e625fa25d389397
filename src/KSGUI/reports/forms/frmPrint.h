// The Report Setup window over the ReportSetup presenter.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>

#include <array>

#include "reports/ReportSetup.h"

namespace forms {

// Holds widgets only; the choices live in the presenter, and the accessors give access to both.
class frmPrint : public wxDialog {
public:
    explicit frmPrint(wxWindow* parent);

    wxRadioButton* OptReport() { return optReport_; }
    wxRadioButton* OptScreenShot() { return optScreenShot_; }
    wxCheckBox* chkWhiteBackground() { return chkWhiteBackground_; }
    // Takes the overlay's value, not its place in the window.
    wxCheckBox* chkOverlay(Reports::ReportSetup::Overlay o) { return chkOverlay_[size_t(o)]; }
    // Takes the position 0 to 2, so Help is 2 here although its command number is 3.
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    Reports::ReportSetup& Presenter() { return presenter_; }

    // Loaded anew for every Print command, shown modally.
    static void ShowDialog(wxWindow* parent = nullptr);

private:
    // Takes a ReportSetup command number.
    void OnCommand(int16_t index);

    // A member by value, so each dialog starts from the presenter's defaults.
    Reports::ReportSetup presenter_;
    wxRadioButton* optReport_ = nullptr;
    wxRadioButton* optScreenShot_ = nullptr;
    wxCheckBox* chkWhiteBackground_ = nullptr;
    std::array<wxCheckBox*, 4> chkOverlay_{};
    std::array<wxButton*, 3> cmdCommand_{};
};

}  // namespace forms
