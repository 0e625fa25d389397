// The Clear Buffer dialog over the ClearBufferDialog presenter.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <functional>

#include "capture/ClearBufferDialog.h"

class wxButton;
class wxRadioButton;
class wxStaticText;

namespace forms {

class frmClearBuffer : public wxDialog {
public:
    frmClearBuffer(wxWindow* parent, std::function<void()> afterClearAll);
    // afterClearAll: what Clear All also empties in the main window.
    static void ShowDialog(wxWindow* parent, std::function<void()> afterClearAll);

    ClearBufferDialog& Presenter() { return presenter_; }
    wxRadioButton* optClear(int i) { return optClear_[size_t(i)]; }
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    void OnCommand(int16_t button);

private:
    ClearBufferDialog presenter_;
    wxStaticText* lblDirections_ = nullptr;
    std::array<wxRadioButton*, 4> optClear_{};
    std::array<wxButton*, 3> cmdCommand_{};
};

}  // namespace forms
