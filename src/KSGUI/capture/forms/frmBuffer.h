// The Capture Buffer dialog over the BufferDialog presenter. A folder
// chooser takes the place of the classic folder and drive lists.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "capture/BufferDialog.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDirPickerCtrl;
class wxFileDirPickerEvent;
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
    wxDirPickerCtrl* FolderChooser() { return folder_; }
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    // A folder picked in the chooser, as the chooser reports it.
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
    wxDirPickerCtrl* folder_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool loading_ = false;
};

}  // namespace forms
