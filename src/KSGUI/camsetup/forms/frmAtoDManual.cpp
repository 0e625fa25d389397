#include "camsetup/forms/frmAtoDManual.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/settings.h>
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
namespace {

// Design positions are in twips, at 15 twips a pixel.
constexpr int Px(int twips) { return twips / 15; }

}  // namespace

frmAtoDManual::frmAtoDManual(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Manual A to D", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    lblDirections_ = new wxStaticText(this, wxID_ANY, "", wxPoint(Px(60), Px(90)), wxSize(Px(3900), Px(1410)));
    lblA2D_[0] = new wxStaticText(this, wxID_ANY, "Black", wxPoint(Px(150), Px(1740)));
    lblA2D_[1] = new wxStaticText(this, wxID_ANY, "White", wxPoint(Px(1650), Px(1710)));
    const int textHeight = std::max(Px(315), 24);
    txtA2D_[0] = new wxTextCtrl(this, wxID_ANY, "", wxPoint(Px(150), Px(1995)), wxSize(Px(765) - 14, textHeight));
    txtA2D_[1] = new wxTextCtrl(this, wxID_ANY, "", wxPoint(Px(1665), Px(2010)), wxSize(Px(573), textHeight));
    spnA2D_[0] = new wxSpinButton(this, wxID_ANY, wxPoint(Px(724), Px(1995)), wxSize(Px(192) + 4, textHeight),
                                  wxSP_VERTICAL);
    spnA2D_[1] = new wxSpinButton(this, wxID_ANY, wxPoint(Px(2239), Px(2010)), wxSize(Px(192) + 4, textHeight),
                                  wxSP_VERTICAL);
    new wxStaticBox(this, wxID_ANY, "Image Info", wxPoint(Px(120), Px(2400)), wxSize(Px(3810), Px(1335)));
    picImgInfo_ = new wxTextCtrl(this, wxID_ANY, "", wxPoint(Px(240), Px(2640)), wxSize(Px(3615), Px(975)),
                                 wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE | wxTE_DONTWRAP);
    picImgInfo_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    const char* captions[] = {"OK", "Cancel", "&Help"};
    const wxWindowID ids[] = {wxID_OK, wxID_CANCEL, wxID_HELP};
    for (size_t i = 0; i < cmdCommand_.size(); ++i) {
        cmdCommand_[i] = new wxButton(this, ids[i], captions[i], wxPoint(Px(240) + int(i) * Px(1300), Px(3852)),
                                      wxSize(Px(1200), std::max(Px(330), 26)));
        cmdCommand_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(int16_t(i)); });
    }
    cmdCommand_[0]->SetDefault();
    SetEscapeId(wxID_CANCEL);
    SetClientSize(Px(4050), cmdCommand_[0]->GetRect().GetBottom() + Px(120));

    for (size_t i = 0; i < txtA2D_.size(); ++i) {
        wxTextCtrl* box = txtA2D_[i];
        box->SetMaxLength(3);
        box->Bind(wxEVT_SET_FOCUS, [box](wxFocusEvent& e) {
            box->CallAfter([box] { box->SelectAll(); });
            e.Skip();
        });
        box->Bind(wxEVT_KILL_FOCUS, [this, i, box](wxFocusEvent& e) {
            if (!syncing_) {
                Presenter().TextLostFocus(int16_t(i), box->GetValue().ToStdString());
                box->ChangeValue(FromCp1252(Presenter().LevelText(i)));
            }
            e.Skip();
        });
        box->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
            const int16_t code = FilterKeyCode(e);
            if (code < 0 || IsDialogKey(code)) {
                e.Skip();
                return;
            }
            if (Presenter().TextKeyPress(code) != 0) e.Skip();
        });
        wxSpinButton* spin = spnA2D_[i];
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
        if (!e.IsShown() || activated_) return;
        activated_ = true;
        CallAfter([this] {
            if (!IsModal()) return;
            Presenter().Activate();
            CloseIfRequested();
        });
    });
    Presenter().SetListener([this] { Sync(); });
    Sync();
    CentreOnParent();
}

frmAtoDManual::~frmAtoDManual() {
    Presenter().SetListener(nullptr);
    Presenter().Unload();
}

void frmAtoDManual::ShowDialog(wxWindow* parent) {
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
    if (Presenter().CloseRequested() && IsModal()) EndModal(wxID_OK);
}

void frmAtoDManual::Sync() {
    if (syncing_) return;
    syncing_ = true;
    const AtoDManual::AtoDManualDialog& p = Presenter();
    if (lblDirections_->GetLabel() != FromCp1252(p.Directions())) lblDirections_->SetLabel(FromCp1252(p.Directions()));
    for (size_t i = 0; i < txtA2D_.size(); ++i) {
        const wxString text = FromCp1252(p.LevelText(i));
        if (txtA2D_[i]->GetValue() != text && !txtA2D_[i]->HasFocus()) txtA2D_[i]->ChangeValue(text);
    }
    const wxString info = FromCp1252(p.Statistics());
    if (picImgInfo_->GetValue() != info) picImgInfo_->ChangeValue(info);
    syncing_ = false;
}

}  // namespace forms
