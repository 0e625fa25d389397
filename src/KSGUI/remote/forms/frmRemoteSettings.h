// The Communication Settings dialog: a thin wx form over the link settings'
// presenter. The RS-232 and TCP/IP frames share one place on the left; the
// buttons stand in a column on the right.
#pragma once

#include <wx/dialog.h>

#include "remote/RemoteSettings.h"

class wxButton;
class wxChoice;
class wxComboBox;
class wxRadioButton;
class wxStaticBoxSizer;
class wxStaticText;

class frmRemoteSettings : public wxDialog {
public:
    frmRemoteSettings(wxWindow* parent, Remote::RemoteSettings& settings);

    // Copies the presenter's state into the controls.
    void TransferToControls();
    // Copies what the person chose into the presenter's controls.
    void TransferFromControls();
    // As a click on button index (0 OK, 1 Cancel, 2 Enable/Disable).
    void ClickButton(int index);

    wxButton* Button(int index) const { return cmdCommand_[index]; }
    wxChoice* PortList() const { return cmbComPort_; }

private:
    void OnButton(int index);
    void OnPortChosen();

    Remote::RemoteSettings& settings_;
    wxChoice* cmbComPort_ = nullptr;
    wxChoice* combo_[4] = {};  // baud, data bits, parity, stop bits
    wxComboBox* cmbPort_ = nullptr;
    wxStaticText* lblHost_ = nullptr;
    wxStaticText* lblIpAddress_ = nullptr;
    wxStaticBoxSizer* frmRS232_ = nullptr;
    wxStaticBoxSizer* frmTCPIP_ = nullptr;
    wxRadioButton* optTerm_[2] = {};
    wxButton* cmdCommand_[3] = {};
    wxStaticText* Label6_ = nullptr;
};

// Setup > Remote Mode: loads the settings when needed and shows the dialog
// modally until OK or Cancel hides it.
void ShowRemoteSettingsDialog(wxWindow* parent, Remote::RemoteSettings& settings);
