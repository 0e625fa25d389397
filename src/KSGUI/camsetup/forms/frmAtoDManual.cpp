/*
 * Builds the manual level dialog and ties its controls to one shared presenter, which holds the
 * levels, the texts and the close request. Edits, arrow clicks and buttons go to the presenter;
 * its notifications come back through Sync, which copies its texts into the controls. ShowDialog
 * must load the presenter first, and the destructor unloads it. The presenter's Activate runs
 * inside the modal loop, so closing is a request that is checked after each command and again when
 * Activate returns.
 */
#include "camsetup/forms/frmAtoDManual.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "core/EventPump.h"
#include "core/Ports.h"
#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {

frmAtoDManual::frmAtoDManual(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Manual A to D", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    // The design's order and proportions, laid out for the font in use.
    auto* column = new wxBoxSizer(wxVERTICAL);
    lblDirections_ = new wxStaticText(this, wxID_ANY, FromCp1252(AtoDManual::kDirections), wxDefaultPosition,
                                      wxDefaultSize, wxST_NO_AUTORESIZE);
    column->Add(lblDirections_, 0, wxALL, FromDIP(6));
    auto* levels = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[] = {"Black", "White"};
    for (size_t i = 0; i < txtA2D_.size(); ++i) {
        auto* level = new wxBoxSizer(wxVERTICAL);
        lblA2D_[i] = new wxStaticText(this, wxID_ANY, captions[i]);
        level->Add(lblA2D_[i]);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        txtA2D_[i] = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(56), -1));
        spnA2D_[i] = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        row->Add(txtA2D_[i], 0, wxALIGN_CENTER_VERTICAL);
        row->Add(spnA2D_[i], 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(2));
        level->Add(row);
        levels->Add(level, 0, wxRIGHT, FromDIP(40));
    }
    column->Add(levels, 0, wxLEFT | wxRIGHT, FromDIP(10));
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, "Image Info");
    picImgInfo_ = new wxTextCtrl(frame->GetStaticBox(), wxID_ANY, "", wxDefaultPosition,
                                 wxSize(FromDIP(260), FromDIP(76)),
                                 wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE | wxTE_DONTWRAP);
    picImgInfo_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    frame->Add(picImgInfo_, 1, wxEXPAND | wxALL, FromDIP(4));
    column->Add(frame, 0, wxEXPAND | wxALL, FromDIP(8));
    column->Add(MakeCommandButtons(this, cmdCommand_, [this](int16_t i) { OnCommand(i); }), 0,
                wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    SetEscapeId(wxID_CANCEL);
    SetSizerAndFit(column);

    for (size_t i = 0; i < txtA2D_.size(); ++i) {
        wxTextCtrl* box = txtA2D_[i];
        // Three characters are enough for the highest register value, 255.
        box->SetMaxLength(3);
        // The selection is made after the focus event, since the control's own focus and mouse
        // handling could otherwise clear it.
        box->Bind(wxEVT_SET_FOCUS, [box](wxFocusEvent& e) {
            box->CallAfter([box] { box->SelectAll(); });
            e.Skip();
        });
        // Leaving a box hands its text to the presenter, then shows the level the presenter
        // settled on, so refused input does not stay visible. Sync does not write to a focused
        // box, so the write-back has to happen here.
        box->Bind(wxEVT_KILL_FOCUS, [this, i, box](wxFocusEvent& e) {
            if (!syncing_) {
                Presenter().TextLostFocus(int16_t(i), ToCp1252(box->GetValue()).Text);
                box->ChangeValue(FromCp1252(Presenter().LevelText(i)));
            }
            e.Skip();
        });
        // Navigation and unmapped keys go straight to the control. Other keys pass if the
        // presenter returns nonzero; without Skip the key is swallowed.
        box->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
            const int16_t code = FilterKeyCode(e);
            if (code < 0 || IsDialogKey(code)) {
                e.Skip();
                return;
            }
            if (Presenter().TextKeyPress(code) != 0) e.Skip();
        });
        wxSpinButton* spin = spnA2D_[i];
        // The button serves for its direction alone. Its value returns to 0 on every click, so it
        // never reaches an end of this range and stops sending events.
        spin->SetRange(-1000, 1000);
        spin->SetValue(0);
        auto step = [this, i, spin](int16_t direction) {
            spin->SetValue(0);
            Presenter().SpinClick(int16_t(i), direction);
        };
        spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
        spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
    }
    BindHelpKeyAndClose(this, [this](int16_t i) { OnCommand(i); });

    // The first show counts as the first activation (there may be no
    // window manager to send one); the live loop runs inside it.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        // Later show events are ignored. The call is deferred so that it runs once the modal loop
        // is going, and the IsModal test drops it if the dialog is not modal by then.
        if (!e.IsShown() || activated_) return;
        activated_ = true;
        CallAfter([this] {
            if (!IsModal()) return;
            Presenter().Activate();
            CloseIfRequested();
        });
    });
    // The listener is set after all controls exist, because Sync touches them; the first Sync
    // fills them from the loaded presenter.
    Presenter().SetListener([this] { Sync(); });
    Sync();
    CentreOnParent();
}

frmAtoDManual::~frmAtoDManual() {
    // The listener goes first, so a notification during Unload cannot call into a dialog that is
    // being destroyed.
    Presenter().SetListener(nullptr);
    Presenter().Unload();
}

void frmAtoDManual::ShowDialog(wxWindow* parent) {
    // When Load returns false no dialog is built, so the destructor's Unload does not run either.
    if (!AtoDManual::Dialog().Load()) return;
    frmAtoDManual dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmAtoDManual::OnCommand(int16_t index) {
    if (index == 2) {
        Ports::Ui().ShowHelp(AtoDManual::kHelpTopic);
        return;
    }
    // A level typed and not yet left is applied first.
    cmdCommand_[0]->SetFocus();
    EventPump::Pump();
    if (index == 0)
        Presenter().OkClick();
    else
        Presenter().CancelClick();
    CloseIfRequested();
}

void frmAtoDManual::CloseIfRequested() {
    // EndModal is valid just for a modal dialog. The code is wxID_OK for Cancel too, as ShowDialog
    // ignores it and the presenter has already handled the choice.
    if (Presenter().CloseRequested() && IsModal()) EndModal(wxID_OK);
}

void frmAtoDManual::Sync() {
    // The flag stops nested calls and also keeps the kill-focus handler from sending text back
    // while the controls are being filled.
    if (syncing_) return;
    syncing_ = true;
    const AtoDManual::AtoDManualDialog& p = Presenter();
    if (lblDirections_->GetLabel() != FromCp1252(p.Directions())) lblDirections_->SetLabel(FromCp1252(p.Directions()));
    for (size_t i = 0; i < txtA2D_.size(); ++i) {
        const wxString text = FromCp1252(p.LevelText(i));
        // A focused box is left alone so that live updates do not overwrite what is being typed.
        // ChangeValue sends no text event.
        if (txtA2D_[i]->GetValue() != text && !txtA2D_[i]->HasFocus()) txtA2D_[i]->ChangeValue(text);
    }
    const wxString info = FromCp1252(p.Statistics());
    if (picImgInfo_->GetValue() != info) picImgInfo_->ChangeValue(info);
    syncing_ = false;
}

}  // namespace forms
