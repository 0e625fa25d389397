// The View dialog over the ViewDialog presenter: one set of general-purpose
// controls that each tab labels, fills and stacks; no tab strip and no close
// box. Enter is OK, Escape Cancel.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <memory>

#include "view/ViewDialog.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxKeyEvent;
class wxSizer;
class wxSpinButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace forms {

class frmView : public wxDialog {
public:
    explicit frmView(wxWindow* parent);
    ~frmView() override;

    // Opens the dialog modally at View::ViewDialogTab.
    static void ShowDialog(wxWindow* parent = nullptr);

    View::ViewDialog& Presenter() { return View::frmView(); }

    // The controls, for the form's own checks.
    wxCheckBox* OnBox() const { return chkOn_; }
    wxChoice* TypeList() const { return cboType_; }
    wxChoice* AttribList(int i) const { return cboAttrib_[size_t(i & 1)]; }
    wxTextCtrl* ValueBox(int i) const { return txtValue_[size_t(i & 3)]; }
    wxStaticBox* SettingsFrame(int i) const { return fraSettings_[size_t(i & 1)]; }
    wxButton* Command(int i) const { return cmdCommand_[size_t(i % 3)]; }

private:
    void Sync();
    void Place();
    void OnCommand(int16_t index);
    void FilterKey(wxKeyEvent& event, int box);
    // A click on the background or a settings frame commits the box being
    // typed in.
    void CommitTypedBox();

    wxCheckBox* chkOn_ = nullptr;
    wxStaticText* lblType_ = nullptr;
    wxChoice* cboType_ = nullptr;
    std::array<wxStaticBox*, 2> fraSettings_{};
    wxStaticBox* fraAttrib_ = nullptr;
    std::array<wxStaticText*, 2> lblSet_{};
    std::array<wxChoice*, 2> cboSet_{};
    std::array<wxButton*, 2> cmdSet_{};
    std::array<wxStaticText*, 4> lblValue_{};
    std::array<wxTextCtrl*, 4> txtValue_{};
    std::array<wxSpinButton*, 4> spnValue_{};
    std::array<wxStaticText*, 2> lblAttrib_{};
    std::array<wxChoice*, 2> cboAttrib_{};
    std::array<wxButton*, 3> cmdCommand_{};
    std::unique_ptr<wxSizer> buttonRow_;
    bool syncing_ = false;
};

}  // namespace forms
