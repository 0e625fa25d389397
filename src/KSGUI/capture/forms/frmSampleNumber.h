// The Sample Number dialog over the SampleNumberDialog presenter, placed
// beside the main window's image pane.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "capture/SampleNumberDialog.h"

class wxButton;
class wxScrollBar;
class wxSpinButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace forms {

// The widget pointers are not owned here: each widget is a child of this window or of its frame,
// and wxWidgets destroys it with its parent.
class frmSampleNumber : public wxDialog {
public:
    explicit frmSampleNumber(wxWindow* parent);
    // Blocks until the dialog is closed; a null parent stands for the main window.
    static void ShowDialog(wxWindow* parent = nullptr);

    SampleNumberDialog& Presenter() { return presenter_; }
    wxTextCtrl* txtSampleNumber() { return txtSampleNumber_; }
    wxScrollBar* hsbSampleNumber() { return hsbSampleNumber_; }
    wxSpinButton* spnSampleNumber() { return spnSampleNumber_; }
    wxStaticText* lblDirections() { return lblDirections_; }
    // The index is not checked; it must be 0 to 2.
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    // Takes a button number of SampleNumberDialog, from a click or directly from a caller.
    void OnCommand(int16_t button);

private:
    void Mirror();

    SampleNumberDialog presenter_;
    wxStaticText* lblDirections_ = nullptr;
    wxStaticBox* fraSampleNumber_ = nullptr;
    wxTextCtrl* txtSampleNumber_ = nullptr;
    wxSpinButton* spnSampleNumber_ = nullptr;
    wxScrollBar* hsbSampleNumber_ = nullptr;
    wxStaticText* lblMin_ = nullptr;
    wxStaticText* lblMax_ = nullptr;
    // Filled by MakeCommandButtons in the constructor.
    std::array<wxButton*, 3> cmdCommand_{};
    // True only while Mirror runs.
    bool loading_ = false;
};

}  // namespace forms
