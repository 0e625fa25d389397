// The wizard dialog over the Wizard presenter: the picture at the left, the
// page's directions and controls, and Back, Next/Finish, Cancel and Help.
// The controls a page may use all exist hidden from the start.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "camsetup/Wizard.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace forms {

class frmWizard : public wxDialog {
public:
    explicit frmWizard(wxWindow* parent);
    ~frmWizard() override;

    static void ShowDialog(wxWindow* parent = nullptr);

    Wizard::WizardDialog& Presenter() { return Wizard::frmWizard(); }
    wxStaticText* Directions() { return lblDirections_; }
    wxStaticText* Label(size_t i) { return lblLabel_[i]; }
    wxTextCtrl* Text() { return txtText_; }
    wxRadioButton* Option(size_t i) { return optOption_[i]; }
    wxCheckBox* Check() { return chkCheck_; }
    wxButton* Back() { return cmdBack_; }
    wxButton* Next() { return cmdNext_; }
    wxButton* Cancel() { return cmdCancel_; }

private:
    void Sync();
    void CloseIfRequested();
    void Relayout(const Wizard::Controls& c);

    wxStaticBitmap* imgWizard_ = nullptr;
    wxStaticText* lblDirections_ = nullptr;
    std::array<wxStaticText*, 3> lblLabel_{};
    wxTextCtrl* txtText_ = nullptr;
    std::array<wxRadioButton*, 2> optOption_{};
    wxCheckBox* chkCheck_ = nullptr;
    wxButton* cmdCommand_ = nullptr;
    wxWindow* linDividerTop_ = nullptr;
    wxWindow* linDividerBottom_ = nullptr;
    wxButton* cmdBack_ = nullptr;
    wxButton* cmdNext_ = nullptr;
    wxButton* cmdCancel_ = nullptr;
    wxButton* cmdHelp_ = nullptr;
    bool syncing_ = false;
    bool activated_ = false;
};

}  // namespace forms
