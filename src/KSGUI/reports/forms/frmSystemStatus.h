// The System Status window: the status text drawn into its picture box,
// OK, Print (only with a printer installed) and Help.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <array>
#include <string>

namespace forms {

class frmSystemStatus : public wxDialog {
public:
    enum Command { OK = 0, Print = 1, Help = 2 };

    explicit frmSystemStatus(wxWindow* parent);

    wxButton* cmdCommand(Command c) { return cmdCommand_[size_t(c)]; }
    wxWindow* picStatus() { return picStatus_; }
    const std::string& StatusText() const { return text_; }

    static void ShowDialog(wxWindow* parent = nullptr);

private:
    void OnCommand(Command c);
    void OnPaintStatus(wxPaintEvent&);

    std::array<wxButton*, 3> cmdCommand_{};
    wxWindow* picStatus_ = nullptr;
    std::string text_;
};

}  // namespace forms
