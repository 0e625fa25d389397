// The Capture Trigger dialog over the TriggerDialog presenter.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "camsetup/TriggerDialog.h"

// Forward declarations are enough because this header uses these classes only through pointers and
// references. Code that calls their members must include the matching wx headers.
class wxButton;
class wxChoice;
class wxKeyEvent;
class wxRadioButton;
class wxSpinButton;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace forms {

class frmTrigger : public wxDialog {
public:
    explicit frmTrigger(wxWindow* parent);
    ~frmTrigger() override;

    static void ShowDialog(wxWindow* parent = nullptr);

    // The dialog keeps no pointer or copy of the presenter. It asks Camera::frmTrigger() on each
    // call and gets a reference, so destroying this window does not by itself destroy the
    // presenter.
    Camera::TriggerDialog& Presenter() { return Camera::frmTrigger(); }

private:
    void Sync();
    void OnCommand(int16_t index);
    // The box that holds the focus commits before a command runs.
    void CommitFocusedBox();
    void FilterKey(wxKeyEvent& event, wxTextCtrl* box, bool modeParam);

    // These pointers start null and own nothing. wxWidgets deletes child windows together with
    // their parent, so they must not be deleted separately.
    std::array<wxRadioButton*, 2> optSource_{};
    wxWindow* linLaser_ = nullptr;
    wxStaticText* lblTrigMode_ = nullptr;
    wxChoice* cboTrigMode_ = nullptr;
    wxStaticText* lblTrigModeParam_ = nullptr;
    wxTextCtrl* txtTrigModeParam_ = nullptr;
    wxSpinButton* spnTrigModeParam_ = nullptr;
    wxStaticText* lblTrigModeParamUnits_ = nullptr;
    wxWindow* frmPol_ = nullptr;
    std::array<wxRadioButton*, 2> optPol_{};
    wxWindow* fallingLines_ = nullptr;
    wxStaticText* lblTrigDelay_ = nullptr;
    wxTextCtrl* txtTrigDelay_ = nullptr;
    wxChoice* cboTrigInt_ = nullptr;
    wxStaticText* lblTrigIntParam_ = nullptr;
    wxTextCtrl* txtTrigIntParam_ = nullptr;
    wxSpinButton* spnTrigIntParam_ = nullptr;
    wxStaticText* lblTrigIntParamUnits_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool syncing_ = false;
    bool solid_ = true;
};

}  // namespace forms
