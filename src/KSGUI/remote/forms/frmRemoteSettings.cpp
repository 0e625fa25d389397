/*
 * Builds the communication settings dialog and keeps its controls in step with a RemoteSettings
 * object, which makes the decisions. On a port choice or a button press the controls are first
 * copied into that object, its click handler runs, and the result is copied back to the controls.
 * The dialog closes when the object reports that it is no longer visible. The object must
 * therefore be shown before the dialog is built from it.
 */
#include "remote/forms/frmRemoteSettings.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/forms/FormHelpers.h"

namespace {

// The lists and the port come from the settings file (Windows-1252); the
// host's name, its address and the captions are the system's own text.
void Fill(wxItemContainer* control, const Remote::ListControl& list) {
    // The lists are filled again after each click, so without clearing the items would pile up.
    control->Clear();
    for (const auto& item : list.List) control->Append(forms::FromCp1252(item));
}

// A negative ListIndex shows the choice with nothing selected.
void ShowList(wxChoice* choice, const Remote::ListControl& list) {
    Fill(choice, list);
    choice->SetSelection(list.ListIndex >= 0 ? list.ListIndex : wxNOT_FOUND);
}

// Only the index goes back, which works because Fill puts the items in the order of the list.
void Take(wxChoice* choice, Remote::ListControl& list) {
    int i = choice->GetSelection();
    if (i == wxNOT_FOUND)
        list.Select(-1);
    else
        list.Select(i);
}

}  // namespace

frmRemoteSettings::frmRemoteSettings(wxWindow* parent, Remote::RemoteSettings& settings)
    : wxDialog(parent, wxID_ANY, "Communication Settings", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_NO_TASKBAR),
      settings_(settings) {
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);

    auto* portRow = new wxBoxSizer(wxHORIZONTAL);
    portRow->Add(new wxStaticText(this, wxID_ANY, "Comm Port"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    cmbComPort_ = new wxChoice(this, wxID_ANY);
    portRow->Add(cmbComPort_, 1);
    left->Add(portRow, 0, wxEXPAND | wxALL, 6);

    frmRS232_ = new wxStaticBoxSizer(wxVERTICAL, this, "RS-232");
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    const char* labels[] = {"Baud Rate", "Data Bits", "Parity", "Stop Bits"};
    // The order of the labels is tied to Combo1 to Combo4 in the two transfer methods; moving one
    // means moving the other.
    for (int i = 0; i < 4; ++i) {
        grid->Add(new wxStaticText(frmRS232_->GetStaticBox(), wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
        combo_[i] = new wxChoice(frmRS232_->GetStaticBox(), wxID_ANY);
        grid->Add(combo_[i], 1, wxEXPAND);
    }
    frmRS232_->Add(grid, 1, wxEXPAND | wxALL, 4);
    left->Add(frmRS232_, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    frmTCPIP_ = new wxStaticBoxSizer(wxVERTICAL, this, "TCP/IP");
    auto* tcpGrid = new wxFlexGridSizer(2, 4, 6);
    wxWindow* box = frmTCPIP_->GetStaticBox();
    tcpGrid->Add(new wxStaticText(box, wxID_ANY, "Local Host"), 0, wxALIGN_CENTER_VERTICAL);
    lblHost_ = new wxStaticText(box, wxID_ANY, "");
    tcpGrid->Add(lblHost_, 1, wxEXPAND);
    tcpGrid->Add(new wxStaticText(box, wxID_ANY, "IP Address"), 0, wxALIGN_CENTER_VERTICAL);
    lblIpAddress_ = new wxStaticText(box, wxID_ANY, "");
    tcpGrid->Add(lblIpAddress_, 1, wxEXPAND);
    tcpGrid->Add(new wxStaticText(box, wxID_ANY, "Port"), 0, wxALIGN_CENTER_VERTICAL);
    // An editable box, unlike the choices above, so a port outside the list can be typed.
    cmbPort_ = new wxComboBox(box, wxID_ANY);
    tcpGrid->Add(cmbPort_, 1, wxEXPAND);
    frmTCPIP_->Add(tcpGrid, 1, wxEXPAND | wxALL, 4);
    left->Add(frmTCPIP_, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    auto* term = new wxStaticBoxSizer(wxHORIZONTAL, this, "Terminal");
    // wxRB_GROUP starts a new group that the next button joins, which makes YES and NO exclude
    // each other.
    optTerm_[0] = new wxRadioButton(term->GetStaticBox(), wxID_ANY, "YES", wxDefaultPosition, wxDefaultSize,
                                    wxRB_GROUP);
    optTerm_[1] = new wxRadioButton(term->GetStaticBox(), wxID_ANY, "NO");
    term->Add(optTerm_[0], 0, wxALL, 4);
    term->Add(optTerm_[1], 0, wxALL, 4);
    left->Add(term, 0, wxEXPAND | wxALL, 6);

    auto* right = new wxBoxSizer(wxVERTICAL);
    // The index in cmdCommand_ is the number passed to cmdCommand_Click: 0 OK, 1 Cancel, 2 Enable.
    // It does not follow the order on the screen.
    cmdCommand_[2] = new wxButton(this, wxID_ANY, "Enable");
    right->Add(cmdCommand_[2], 0, wxEXPAND | wxALL, 6);
    right->Add(new wxStaticText(this, wxID_ANY, "Connection State"), 0, wxLEFT | wxRIGHT | wxTOP, 6);
    // Without automatic resizing the field keeps its laid-out size when the state text changes.
    Label6_ = new wxStaticText(this, wxID_ANY, "DISCONNECTED", wxDefaultPosition, wxDefaultSize,
                               wxBORDER_SUNKEN | wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    right->Add(Label6_, 0, wxEXPAND | wxALL, 6);
    right->AddStretchSpacer();
    cmdCommand_[1] = new wxButton(this, wxID_CANCEL, "Cancel");
    right->Add(cmdCommand_[1], 0, wxEXPAND | wxALL, 6);
    cmdCommand_[0] = new wxButton(this, wxID_ANY, "OK");
    right->Add(cmdCommand_[0], 0, wxEXPAND | wxALL, 6);

    columns->Add(left, 1, wxEXPAND);
    columns->Add(right, 0, wxEXPAND);
    SetSizer(columns);

    for (int i = 0; i < 3; ++i) cmdCommand_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnButton(i); });
    cmbComPort_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPortChosen(); });
    // Cancel is the dialog's cancel key; a close does the same.
    SetEscapeId(wxID_NONE);
    // Escape is passed to the Cancel handler, so the settings object hears of it. Other keys are
    // skipped on, or the controls would not receive them.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            OnButton(1);
        else
            e.Skip();
    });
    // The event is not skipped, so the default close does not run and OnButton decides whether the
    // dialog ends.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnButton(1); });

    // The controls are filled before the size is worked out, since the texts and the visible boxes
    // determine it.
    TransferToControls();
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
}

void frmRemoteSettings::TransferToControls() {
    Remote::RemoteSettings& s = settings_;
    ShowList(cmbComPort_, s.cmbComPort);
    ShowList(combo_[0], s.Combo1);
    ShowList(combo_[1], s.Combo2);
    ShowList(combo_[2], s.Combo3);
    ShowList(combo_[3], s.Combo4);
    Fill(cmbPort_, s.cmbPort);
    // Set after Fill, because clearing the list can also clear the text.
    cmbPort_->SetValue(forms::FromCp1252(s.cmbPort.Text));
    lblHost_->SetLabel(forms::FromUtf8(s.lblHost));
    lblIpAddress_->SetLabel(forms::FromUtf8(s.lblIpAddress));
    optTerm_[0]->SetValue(s.optTerm0);
    optTerm_[1]->SetValue(!s.optTerm0);
    cmdCommand_[2]->SetLabel(forms::FromUtf8(s.cmdCommand2Caption));
    Label6_->SetLabel(forms::FromUtf8(s.Label6Caption));
    // The boxes sit inside the left column, so the search has to be recursive to find them. Layout
    // then closes the gap left by a hidden box.
    GetSizer()->Show(frmRS232_, s.frmRS232Visible, true);
    GetSizer()->Show(frmTCPIP_, s.frmTCPIPVisible, true);
    Layout();
}

void frmRemoteSettings::TransferFromControls() {
    Remote::RemoteSettings& s = settings_;
    Take(cmbComPort_, s.cmbComPort);
    Take(combo_[0], s.Combo1);
    Take(combo_[1], s.Combo2);
    Take(combo_[2], s.Combo3);
    Take(combo_[3], s.Combo4);
    std::string port = forms::ToCp1252(cmbPort_->GetValue()).Text;
    // A port that is not in the list is kept as typed, with index -1 to show that no entry is
    // selected.
    if (!s.cmbPort.SelectText(port)) {
        s.cmbPort.ListIndex = -1;
        s.cmbPort.Text = port;
    }
    s.optTerm0 = optTerm_[0]->GetValue();
    s.optTerm1 = !s.optTerm0;
}

void frmRemoteSettings::ClickButton(int index) { OnButton(index); }

// The other controls are saved first, or the refill at the end would discard edits not yet taken
// over. Selecting an item from code sends no choice event, so the refill does not call this method
// again.
void frmRemoteSettings::OnPortChosen() {
    TransferFromControls();
    settings_.cmbComPort_Click(cmbComPort_->GetSelection());
    TransferToControls();
}

void frmRemoteSettings::OnButton(int index) {
    TransferFromControls();
    settings_.cmdCommand_Click(int16_t(index));
    TransferToControls();
    // EndModal is valid only for a dialog shown modally, hence the IsModal test. If the object
    // stays visible after a click, the dialog stays open with its refreshed texts. Any index but 0
    // ends it with wxID_CANCEL.
    if (!settings_.Visible() && IsModal()) EndModal(index == 0 ? wxID_OK : wxID_CANCEL);
}

// The modal result is not used: what the user chose is left in the settings object.
void ShowRemoteSettingsDialog(wxWindow* parent, Remote::RemoteSettings& settings) {
    settings.Show();
    frmRemoteSettings dialog(parent, settings);
    dialog.ShowModal();
}
