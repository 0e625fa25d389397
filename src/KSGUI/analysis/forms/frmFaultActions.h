// The Fault Actions dialog: its rows of check boxes and option buttons are
// built from the fault-action table when it opens, laid out as designed.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "analysis/FaultActionsDialog.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;

namespace forms {

class frmFaultActions : public wxDialog {
public:
    explicit frmFaultActions(wxWindow* parent);

    // Shows the dialog modally over the parent (the main window by default).
    static void ShowDialog(wxWindow* parent = nullptr);

    FaultActionsDialog& Presenter() { return presenter_; }
    wxCheckBox* Check(int n) { return chkAction_[size_t(n)]; }
    wxRadioButton* Option(int n) { return optAction_[size_t(n)]; }
    wxRadioButton* Ttl(int n) { return optTTL_[size_t(n)]; }
    wxButton* Command(int n) { return cmdCommand_[size_t(n)]; }

private:
    void Mirror();
    void OnCommand(int16_t button);

    FaultActionsDialog presenter_;
    wxStaticText* lblDirections_ = nullptr;
    std::vector<wxCheckBox*> chkAction_;
    std::vector<wxRadioButton*> optAction_;
    wxRadioButton* noOption_ = nullptr;
    std::vector<wxRadioButton*> optTTL_;
    std::vector<wxButton*> cmdCommand_;
};

}  // namespace forms
