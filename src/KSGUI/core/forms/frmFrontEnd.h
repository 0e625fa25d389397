// The scale-factor and focal-length dialog over the FrontEndDialog
// presenter; which of the two it edits is gnFrontEndItem.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "core/FrontEndDialog.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace forms {

class frmFrontEnd : public wxDialog {
public:
    frmFrontEnd(wxWindow* parent, int16_t item);

    // Shows the dialog for gnFrontEndItem modally over the main window.
    static void ShowDialog(wxWindow* parent = nullptr);

    FrontEndDialog& Presenter() { return presenter_; }
    wxTextCtrl* ValueBox() { return txtValue_; }
    // Runs the presenter's answer to a command button as a click does.
    void OnCommand(int16_t button);

private:
    void Refresh(bool withLabels);
    void OnChar(wxKeyEvent& event);

    FrontEndDialog presenter_;
    wxStaticText* lblDirections_ = nullptr;
    wxStaticText* lblLabel_ = nullptr;
    wxTextCtrl* txtValue_ = nullptr;
    wxStaticText* lblUnits_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
};

}  // namespace forms
