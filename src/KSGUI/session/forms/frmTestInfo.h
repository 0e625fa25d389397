// The Test Information dialog over the TestInfoDialog presenter.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "session/TestInfoDialog.h"

// Declares a dialog window that owns its presenter by value and keeps pointers to its text boxes
// and buttons, null until they are set.
class wxButton;
class wxTextCtrl;

namespace forms {

class frmTestInfo : public wxDialog {
public:
    explicit frmTestInfo(wxWindow* parent);
    static void ShowDialog(wxWindow* parent = nullptr);

    TestInfoDialog& Presenter() { return presenter_; }
    // The index must run from 0 to kBoxes - 1.
    wxTextCtrl* txtInfo(int i) { return txtInfo_[size_t(i)]; }
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    void OnCommand(int16_t button);

private:
    TestInfoDialog presenter_;
    std::array<wxTextCtrl*, TestInfoDialog::kBoxes> txtInfo_{};
    std::array<wxButton*, 3> cmdCommand_{};
};

}  // namespace forms
