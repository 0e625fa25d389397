// The Camera Gate and Camera Shutter dialogs over their presenters, each
// with its preview timer.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>

#include "camsetup/ExposureDialogs.h"

class wxButton;
class wxCheckBox;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace forms {

// The control pointers are children that wxWidgets destroys with the window; nothing here deletes
// them.
class frmCamGate : public wxDialog {
public:
    explicit frmCamGate(wxWindow* parent);
    ~frmCamGate() override;
    wxTextCtrl* Gate(int i) { return txtGate_[size_t(i)]; }
    wxTextCtrl* Trig(int i) { return txtTrig_[size_t(i)]; }
    wxButton* Command(int i) { return cmdCommand_[size_t(i)]; }
    // index is the button's place in cmdCommand_ and also the presenter's command number.
    void OnCommand(int16_t index);

private:
    std::array<wxTextCtrl*, 2> txtTrig_{}, txtGate_{};
    std::array<wxButton*, 3> cmdCommand_{};
    // Has the dialog as its owner, so ticks arrive there as wxEVT_TIMER.
    wxTimer tmrGateCap_;
};

class frmCamShutter : public wxDialog {
public:
    explicit frmCamShutter(wxWindow* parent);
    ~frmCamShutter() override;
    wxTextCtrl* ShutterBox() { return txtShutter_; }
    wxStaticText* Reduced() { return lblReduced_; }
    wxCheckBox* Enable() { return chkEnable_; }
    void OnCommand(int16_t index);

private:
    // With updateBox false, typed text that already means the presenter's value is left as it
    // stands.
    void ShowValue(bool updateBox);
    wxSlider* sldShutter_ = nullptr;
    wxTextCtrl* txtShutter_ = nullptr;
    wxStaticText* lblReduced_ = nullptr;
    wxCheckBox* chkEnable_ = nullptr;
    std::array<wxButton*, 2> cmdCommand_{};
    // Stopped by OnCommand for either button, and again by the destructor.
    wxTimer tmrCapture_;
};

}  // namespace forms
