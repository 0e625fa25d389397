/*
 * Lets the operator choose the active camera and edit its ID number and exposure time, all kept by
 * the SetupDialog presenter. Typed text waits in the boxes until a button is pressed: Commit then
 * hands it over, the presenter acts on it, and after an Apply Sync shows what was kept. The
 * presenter can also ask for a Sync through the listener, which is set once the controls exist and
 * cleared in the destructor. syncing_ keeps the option buttons quiet while Sync sets them.
 */
#include "camsetup/forms/frmSetup.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>

#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {

frmSetup::frmSetup(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Cameras", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    Camera::SetupDialog& p = Presenter();
    // The presenter outlives this window and may be loaded already, in which case its present
    // state is shown as it is.
    if (!p.Loaded()) p.Load();

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, "Select active camera");
    auto* grid = new wxGridSizer(2, 4, FromDIP(4), FromDIP(12));
    for (int i = 0; i < Camera::SetupDialog::kChannels; ++i) {
        // Only the first button carries wxRB_GROUP, which puts the ones after it in the same
        // exclusive group. Captions count from 1, the index given to the presenter from 0.
        optChannel_[size_t(i)] = new wxRadioButton(frame->GetStaticBox(), wxID_ANY, wxString::Format("%d", i + 1),
                                                   wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        grid->Add(optChannel_[size_t(i)]);
        optChannel_[size_t(i)]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            if (syncing_) return;
            Presenter().OptChannelClick(i);
            Sync();
        });
    }
    frame->Add(grid, 0, wxALL, FromDIP(6));
    top->Add(frame, 0, wxEXPAND | wxALL, FromDIP(8));

    auto* settings = new wxFlexGridSizer(3, FromDIP(6), FromDIP(8));
    settings->Add(new wxStaticText(this, wxID_ANY, "User Defined ID Number"), 0, wxALIGN_CENTER_VERTICAL);
    txtSerial_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(110), -1));
    settings->Add(txtSerial_);
    cmdSN_ = new wxButton(this, wxID_ANY, "Apply");
    settings->Add(cmdSN_);
    settings->Add(new wxStaticText(this, wxID_ANY, "Exposure time (microseconds)"), 0, wxALIGN_CENTER_VERTICAL);
    txtExposure_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(110), -1));
    settings->Add(txtExposure_);
    cmdExposure_ = new wxButton(this, wxID_ANY, "Apply");
    settings->Add(cmdExposure_);
    top->Add(settings, 0, wxLEFT | wxRIGHT, FromDIP(8));
    cmdSN_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Commit has to come first, or the presenter would apply the text from before the latest
        // typing.
        Commit();
        Presenter().CmdSNClick();
        Sync();
    });
    cmdExposure_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        Commit();
        Presenter().CmdExposureClick();
        Sync();
    });

    top->Add(MakeCommandButtons(this, cmdCommand_, [this](int16_t i) { OnCommand(i); }), 0, wxEXPAND | wxALL,
             FromDIP(8));
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::SetupDialog::Cancel); });

    p.SetListener([this] { Sync(); });
    Sync();
    SetSizerAndFit(top);
    CentreOnParent();
}

// The listener captures this, and the presenter lives on after the window. Nothing is unloaded
// here.
frmSetup::~frmSetup() { Presenter().SetListener(nullptr); }

void frmSetup::ShowDialog(wxWindow* parent) {
    frmSetup dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmSetup::Commit() {
    // The box shows the ID as Windows-1252, and reads it back the same way.
    Codepage::Cp1252Text serial = ToCp1252(txtSerial_->GetValue());
    // The ID alone passes Unheld along with its converted text; the exposure time passes just the
    // text.
    Presenter().SetSerialText(serial.Text, std::move(serial.Unheld));
    Presenter().SetExposureText(ToCp1252(txtExposure_->GetValue()).Text);
}

void frmSetup::Sync() {
    syncing_ = true;
    const Camera::SetupDialog& p = Presenter();
    for (int i = 0; i < Camera::SetupDialog::kChannels; ++i) {
        const Camera::SetupDialog::Option& o = p.Channel(i);
        optChannel_[size_t(i)]->Show(o.Visible);
        optChannel_[size_t(i)]->Enable(o.Enabled);
        // Setting one button clears the others in its group, so no button is ever set to false. If
        // no channel is chosen, the earlier mark stays.
        if (o.Chosen) optChannel_[size_t(i)]->SetValue(true);
    }
    // A typed character the ID cannot hold stays in the box until the
    // operator replaces it.
    if (ToCp1252(txtSerial_->GetValue()).Text != p.SerialText()) txtSerial_->ChangeValue(FromCp1252(p.SerialText()));
    txtSerial_->Enable(p.SerialEnabled());
    // Written only when different, so a refresh does not move the caret in an unchanged box.
    if (txtExposure_->GetValue() != FromCp1252(p.ExposureText()))
        txtExposure_->ChangeValue(FromCp1252(p.ExposureText()));
    txtExposure_->Enable(p.ExposureEnabled());
    cmdSN_->SetLabel(FromCp1252(p.SerialCaption()));
    cmdExposure_->SetLabel(FromCp1252(p.ExposureCaption()));
    // Of the command buttons, only the first is switched on and off from here.
    cmdCommand_[0]->Enable(p.OkEnabled());
    syncing_ = false;
}

void frmSetup::OnCommand(int16_t index) {
    // Runs for every command, Cancel and window closing included, so CommandClick always sees the
    // current box texts.
    Commit();
    if (Presenter().CommandClick(index)) EndModal(index == Camera::SetupDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
