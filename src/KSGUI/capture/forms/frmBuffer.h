// The Capture Buffer dialog over the BufferDialog presenter. A folder
// chooser takes the place of the classic folder and drive lists.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "capture/BufferDialog.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxScrollBar;
class wxStaticText;
class wxTextCtrl;

namespace forms {

class frmBuffer : public wxDialog {
public:
    explicit frmBuffer(wxWindow* parent);
    static void ShowDialog(wxWindow* parent = nullptr);

    BufferDialog& Presenter() { return presenter_; }
    wxTextCtrl* txtBufferMax() { return txtBufferMax_; }
    wxScrollBar* hsbBufferMax() { return hsbBufferMax_; }
    wxCheckBox* chkBufferLoop() { return chkBufferLoop_; }
    wxChoice* cboTrigDoCalc() { return cboTrigDoCalc_; }
    wxTextCtrl* FolderBox() { return txtFolder_; }
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    // A folder picked in the folder chooser.
    void OnFolder(const wxString& path);
    void OnCommand(int16_t button);

private:
    void Mirror();
    void OnScroll(wxScrollEvent& event);

    BufferDialog presenter_;
    wxTextCtrl* txtBufferMax_ = nullptr;
    wxScrollBar* hsbBufferMax_ = nullptr;
    wxStaticText* lblBufferMaxMin_ = nullptr;
    wxStaticText* lblBufferMaxMax_ = nullptr;
    wxCheckBox* chkBufferLoop_ = nullptr;
    wxChoice* cboTrigDoCalc_ = nullptr;
    wxTextCtrl* txtFolder_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool loading_ = false;
};

}  // namespace forms
