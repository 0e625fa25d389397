/*
 * Edits the capture trigger settings held by the TriggerDialog presenter: source, trigger mode,
 * edge, delay and capture interval. Handlers pass each change to the presenter and do not refresh
 * the window themselves; the presenter's listener calls Sync, which shows, hides, enables and
 * fills the controls. The two parameter boxes work in two stages: every edit stores the text, and
 * a separate commit follows when the box loses focus, the dialog surface is clicked or OK is
 * pressed. syncing_ stops changes made by Sync from being taken as the user's.
 */
#include "camsetup/forms/frmTrigger.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

// A picture drawn by a paint function; never a tab stop.
class Drawing : public wxWindow {
public:
    Drawing(wxWindow* parent, wxSize size, std::function<void(wxDC&, wxSize)> paint)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, size), paint_(std::move(paint)) {
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            // A paint handler must create its wxPaintDC, or the system goes on asking for the area
            // to be repainted.
            wxPaintDC dc(this);
            paint_(dc, GetClientSize());
        });
    }

    bool AcceptsFocus() const override { return false; }

private:
    // Called at each paint for as long as the window lives, so whatever it captures must live that
    // long too.
    std::function<void(wxDC&, wxSize)> paint_;
};

// The up-down arrows beside a box; the box is the tab stop.
class UpDown : public wxSpinButton {
public:
    explicit UpDown(wxWindow* parent) : wxSpinButton(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL) {
        // Only the direction of the arrow events is used. The range is wide and starts in the
        // middle so that neither arrow soon meets an end and falls silent.
        SetRange(-1000000, 1000000);
        SetValue(0);
    }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

}  // namespace

frmTrigger::frmTrigger(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Capture Trigger", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    SetHelpText(wxString::Format("%d", int(Camera::TriggerDialog::kHelpContext)));
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(4);

    // Source: the beam mode, with the beam drawn solid (CW) or dotted.
    auto* fraSource = new wxStaticBoxSizer(wxHORIZONTAL, this, "Source");
    wxWindow* sourceBox = fraSource->GetStaticBox();
    auto* sourceOptions = new wxBoxSizer(wxVERTICAL);
    optSource_[0] = new wxRadioButton(sourceBox, wxID_ANY, "CW", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    optSource_[1] = new wxRadioButton(sourceBox, wxID_ANY, "Pulsed");
    sourceOptions->Add(optSource_[0], 0, wxALL, gap);
    sourceOptions->Add(optSource_[1], 0, wxALL, gap);
    fraSource->Add(sourceOptions);
    // solid_ is read when the line is painted, not when this function is made, so a change shows
    // only after Refresh, which Sync calls.
    linLaser_ = new Drawing(sourceBox, wxSize(FromDIP(120), FromDIP(24)), [this](wxDC& dc, wxSize size) {
        dc.SetPen(wxPen(*wxRED, 2, solid_ ? wxPENSTYLE_SOLID : wxPENSTYLE_DOT));
        dc.DrawLine(2, size.y / 2, size.x - 2, size.y / 2);
    });
    fraSource->Add(linLaser_, 1, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    top->Add(fraSource, 0, wxEXPAND | wxALL, FromDIP(8));

    // Trigger source and its parameter.
    auto* trigger = new wxFlexGridSizer(4, gap, gap);
    lblTrigMode_ = new wxStaticText(this, wxID_ANY, "Trigger...");
    cboTrigMode_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(130), -1));
    trigger->Add(lblTrigMode_, 0, wxALIGN_CENTER_VERTICAL);
    trigger->Add(cboTrigMode_);
    // Two empty cells fill up the four-column row, so the parameter label starts the next one.
    trigger->AddSpacer(0);
    trigger->AddSpacer(0);
    lblTrigModeParam_ = new wxStaticText(this, wxID_ANY, "Qualify Level", wxDefaultPosition, wxSize(FromDIP(90), -1));
    txtTrigModeParam_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(80), -1));
    spnTrigModeParam_ = new UpDown(this);
    lblTrigModeParamUnits_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(70), -1));
    trigger->Add(lblTrigModeParam_, 0, wxALIGN_CENTER_VERTICAL);
    trigger->Add(txtTrigModeParam_);
    trigger->Add(spnTrigModeParam_);
    trigger->Add(lblTrigModeParamUnits_, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(trigger, 0, wxLEFT | wxRIGHT, FromDIP(12));

    // Edge of an external trigger, with its red edge picture.
    auto* frmPol = new wxStaticBoxSizer(wxHORIZONTAL, this, "Edge");
    // Kept because Sync shows or hides the whole edge group through this box, and its children go
    // with it.
    frmPol_ = frmPol->GetStaticBox();
    auto* polOptions = new wxBoxSizer(wxVERTICAL);
    optPol_[0] = new wxRadioButton(frmPol_, wxID_ANY, "Rising", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    optPol_[1] = new wxRadioButton(frmPol_, wxID_ANY, "Falling");
    polOptions->Add(optPol_[0], 0, wxALL, gap);
    polOptions->Add(optPol_[1], 0, wxALL, gap);
    frmPol->Add(polOptions);
    auto* edges = new wxBoxSizer(wxVERTICAL);
    // Line4-Line6: a rising edge; Line1-Line3: a falling edge.
    auto edgePicture = [](bool rising) {
        return [rising](wxDC& dc, wxSize size) {
            dc.SetPen(wxPen(*wxRED, 2));
            const int low = size.y - 3, high = 3, mid = size.x / 2;
            dc.DrawLine(2, rising ? low : high, mid, rising ? low : high);
            dc.DrawLine(mid, low, mid, high);
            dc.DrawLine(mid, rising ? high : low, size.x - 2, rising ? high : low);
        };
    };
    edges->Add(new Drawing(frmPol_, wxSize(FromDIP(50), FromDIP(18)), edgePicture(true)), 0, wxALL, gap);
    // Kept in a member, unlike the rising picture, because Sync hides it together with the Falling
    // button.
    fallingLines_ = new Drawing(frmPol_, wxSize(FromDIP(50), FromDIP(18)), edgePicture(false));
    edges->Add(fallingLines_, 0, wxALL, gap);
    frmPol->Add(edges);
    top->Add(frmPol, 0, wxEXPAND | wxALL, FromDIP(8));

    auto* delay = new wxBoxSizer(wxHORIZONTAL);
    lblTrigDelay_ = new wxStaticText(this, wxID_ANY, "Trigger Delay, usec.");
    // The starting text raises no handler, since none is bound yet; Sync replaces it if the
    // presenter holds a different delay.
    txtTrigDelay_ = new wxTextCtrl(this, wxID_ANY, "160", wxDefaultPosition, wxSize(FromDIP(80), -1));
    delay->Add(lblTrigDelay_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    delay->Add(txtTrigDelay_);
    top->Add(delay, 0, wxLEFT | wxRIGHT, FromDIP(12));

    // The capture interval and its parameter.
    auto* interval = new wxFlexGridSizer(4, gap, gap);
    interval->Add(new wxStaticText(this, wxID_ANY, "Capture..."), 0, wxALIGN_CENTER_VERTICAL);
    cboTrigInt_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(170), -1));
    interval->Add(cboTrigInt_);
    interval->AddSpacer(0);
    interval->AddSpacer(0);
    lblTrigIntParam_ = new wxStaticText(this, wxID_ANY, "Interval", wxDefaultPosition, wxSize(FromDIP(90), -1));
    txtTrigIntParam_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(80), -1));
    spnTrigIntParam_ = new UpDown(this);
    lblTrigIntParamUnits_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
    interval->Add(lblTrigIntParam_, 0, wxALIGN_CENTER_VERTICAL);
    interval->Add(txtTrigIntParam_);
    interval->Add(spnTrigIntParam_);
    interval->Add(lblTrigIntParamUnits_, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(interval, 0, wxALL, FromDIP(12));

    top->Add(MakeCommandButtons(this, cmdCommand_, [this](int16_t i) { OnCommand(i); }), 0, wxEXPAND | wxALL,
             FromDIP(8));

    // From here on the handlers are bound, after all the controls exist. Each one acts only on the
    // user's changes, not on those made while syncing_ is set.
    for (int i = 0; i < 2; ++i) {
        optSource_[size_t(i)]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            if (syncing_) return;
            Presenter().OptSourceClick(i);
        });
        optPol_[size_t(i)]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            if (syncing_) return;
            Presenter().OptPolClick(i);
        });
    }
    cboTrigMode_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (syncing_) return;
        Presenter().CboTrigModeClick(cboTrigMode_->GetSelection());
    });
    cboTrigInt_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (syncing_) return;
        Presenter().CboTrigIntClick(cboTrigInt_->GetSelection());
    });
    // Stores the text on every edit without committing it, so half-typed numbers are not yet
    // settled.
    txtTrigModeParam_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (!syncing_) Presenter().SetTrigModeParamText(ToCp1252(txtTrigModeParam_->GetValue()).Text);
    });
    txtTrigIntParam_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (!syncing_) Presenter().SetTrigIntParamText(ToCp1252(txtTrigIntParam_->GetValue()).Text);
    });
    txtTrigDelay_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (!syncing_) Presenter().SetTrigDelayText(ToCp1252(txtTrigDelay_->GetValue()).Text);
    });
    // The last argument selects the presenter's key filter: true for the trigger mode parameter,
    // false for the interval parameter.
    txtTrigModeParam_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) { FilterKey(e, txtTrigModeParam_, true); });
    txtTrigIntParam_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) { FilterKey(e, txtTrigIntParam_, false); });
    for (wxTextCtrl* box : {txtTrigModeParam_, txtTrigIntParam_}) {
        box->Bind(wxEVT_SET_FOCUS, [box](wxFocusEvent& e) {
            // Selecting is put off until the focus change is over, because the mouse click that
            // gave the focus would otherwise place the caret and undo the selection.
            box->CallAfter([box] { box->SelectAll(); });
            e.Skip();
        });
    }
    txtTrigModeParam_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        // The commit is queued so that it runs after the focus change has finished, not in the
        // middle of it. Loaded() is asked again when it runs, because a command such as Cancel may
        // have unloaded the presenter in between.
        if (Presenter().Loaded()) CallAfter([this] { if (Presenter().Loaded()) Presenter().CommitTrigModeParam(); });
    });
    txtTrigIntParam_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        if (Presenter().Loaded()) CallAfter([this] { if (Presenter().Loaded()) Presenter().CommitTrigIntParam(); });
    });
    // The arrows send a step of 1 or -1; the presenter works out the new number, and Sync brings
    // it to the box.
    spnTrigModeParam_->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) { Presenter().SpinTrigModeParam(1); });
    spnTrigModeParam_->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) { Presenter().SpinTrigModeParam(-1); });
    spnTrigIntParam_->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) { Presenter().SpinTrigIntParam(1); });
    spnTrigIntParam_->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) { Presenter().SpinTrigIntParam(-1); });
    // A click on bare dialog surface need not take the focus from a box, so the commit is made by
    // hand here. Clicks on child controls do not arrive, as mouse events do not travel up to the
    // parent.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        CommitFocusedBox();
        if (Presenter().Loaded()) Presenter().UpdateUI();
        e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::TriggerDialog::Cancel); });

    // The listener needs all controls in place, and Load comes after it so that notifications sent
    // while loading are not lost. The Sync after Load covers the case where none was sent.
    Presenter().SetListener([this] { Sync(); });
    Presenter().Load();
    Sync();
    SetSizerAndFit(top);
    CentreOnParent();
}

// Clearing the listener first keeps Unload from calling Sync on a window that is going away. After
// a command that already unloaded the presenter, there is nothing left to do.
frmTrigger::~frmTrigger() {
    Presenter().SetListener(nullptr);
    if (Presenter().Loaded()) Presenter().Unload();
}

void frmTrigger::ShowDialog(wxWindow* parent) {
    // A local object: its destructor, and with it the unloading, runs as soon as ShowModal has
    // returned. A null parent means the main window.
    frmTrigger dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

// Lets the presenter accept, drop or replace a character before the box sees it.
void frmTrigger::FilterKey(wxKeyEvent& event, wxTextCtrl* box, bool modeParam) {
    const int16_t code = FilterKeyCode(event);
    // Negative codes and the keys IsDialogKey picks out bypass the filter and keep their normal
    // handling.
    if (code < 0 || IsDialogKey(code)) {
        event.Skip();
        return;
    }
    int16_t key = code;
    if (modeParam)
        Presenter().TrigModeParamKeyPress(key);
    else
        Presenter().TrigIntParamKeyPress(key);
    // The presenter answers through key. Zero drops the character: the event is not skipped, so
    // the box never gets it.
    if (key == 0) return;
    // An unchanged key goes on to the box as usual. A changed one is written in its place: if 44,
    // a comma, came back as 46, a full stop would be inserted at the caret. That insertion raises
    // wxEVT_TEXT, so the presenter gets the new text as well.
    if (key == code)
        event.Skip();
    else
        box->WriteText(wxString(wxUniChar(static_cast<unsigned>(key))));
}

// Settles the value being typed when no focus change has done so yet. Without a loaded presenter
// it does nothing.
void frmTrigger::CommitFocusedBox() {
    Camera::TriggerDialog& p = Presenter();
    if (!p.Loaded()) return;
    wxWindow* focus = FindFocus();
    if (focus == txtTrigModeParam_) {
        // The text is handed over again just before the commit, so the commit works on exactly
        // what the box shows.
        p.SetTrigModeParamText(ToCp1252(txtTrigModeParam_->GetValue()).Text);
        p.CommitTrigModeParam();
    } else if (focus == txtTrigIntParam_) {
        p.SetTrigIntParamText(ToCp1252(txtTrigIntParam_->GetValue()).Text);
        p.CommitTrigIntParam();
    }
    // The delay box needs no commit, as its edits are stored while typing, but it gives up the
    // focus like the other two. Leaving a parameter box also triggers its focus-loss handler,
    // whose queued commit checks Loaded() when it runs.
    if (focus == txtTrigModeParam_ || focus == txtTrigIntParam_ || focus == txtTrigDelay_)
        cmdCommand_[0]->SetFocus();
}

void frmTrigger::Sync() {
    // Without the interval list the window is not built far enough to be filled.
    if (!cboTrigInt_) return;
    syncing_ = true;
    const Camera::TriggerDialog& p = Presenter();
    // SourceIndex() is used directly as an array index and must be 0 or 1; the same holds for
    // PolarityIndex() below.
    optSource_[size_t(p.SourceIndex())]->SetValue(true);
    // Must be set before Refresh, because the paint function reads it.
    solid_ = p.LaserLineSolid();
    linLaser_->Refresh();
    // Only a different number of entries refills this list; the interval list below compares the
    // entries themselves.
    if (cboTrigMode_->GetCount() != p.TrigModeEntries().size()) {
        cboTrigMode_->Clear();
        for (const std::string& e : p.TrigModeEntries()) cboTrigMode_->Append(FromCp1252(e));
    }
    if (cboTrigMode_->GetSelection() != p.TrigModeIndex()) cboTrigMode_->SetSelection(p.TrigModeIndex());
    const bool enabled = p.TriggerControlsEnabled();
    // Enabling and showing are separate: the parameter controls can be visible but greyed out, and
    // hiding them leaves the mode list in view.
    for (wxWindow* w : std::initializer_list<wxWindow*>{lblTrigMode_, cboTrigMode_, lblTrigModeParam_, txtTrigModeParam_,
                                                        spnTrigModeParam_, lblTrigModeParamUnits_})
        w->Enable(enabled);
    for (wxWindow* w : std::initializer_list<wxWindow*>{lblTrigModeParam_, txtTrigModeParam_, spnTrigModeParam_,
                                                        lblTrigModeParamUnits_})
        w->Show(p.ModeParamVisible());
    lblTrigModeParam_->SetLabel(FromCp1252(p.ModeParamLabel()));
    // Compared in Windows-1252, the form in which the presenter received it. While the user types,
    // both sides are equal, so the box is not rewritten and the caret stays put.
    if (ToCp1252(txtTrigModeParam_->GetValue()).Text != p.ModeParamText())
        txtTrigModeParam_->ChangeValue(FromCp1252(p.ModeParamText()));
    lblTrigModeParamUnits_->SetLabel(FromCp1252(p.ModeParamUnits()));
    frmPol_->Show(p.EdgeVisible());
    // The Falling button and its picture go together, while Rising stays as long as the group is
    // shown.
    optPol_[1]->Show(p.FallingVisible());
    fallingLines_->Show(p.FallingVisible());
    optPol_[size_t(p.PolarityIndex())]->SetValue(true);
    lblTrigDelay_->Show(p.DelayVisible());
    txtTrigDelay_->Show(p.DelayVisible());
    if (ToCp1252(txtTrigDelay_->GetValue()).Text != p.DelayText()) txtTrigDelay_->ChangeValue(FromCp1252(p.DelayText()));
    // Rebuilt only when the entries change: a list rebuilt under the
    // keyboard loses its place.
    bool same = cboTrigInt_->GetCount() == p.IntervalEntries().size();
    // The count is compared first, so the loop cannot index past the presenter's entries, and same
    // ends it at the first difference.
    for (unsigned i = 0; same && i < cboTrigInt_->GetCount(); ++i)
        same = cboTrigInt_->GetString(i) == FromCp1252(p.IntervalEntries()[i]);
    if (!same) {
        cboTrigInt_->Clear();
        for (const std::string& e : p.IntervalEntries()) cboTrigInt_->Append(FromCp1252(e));
    }
    // Comes after the refill because Clear also drops the selection. An unchanged selection is not
    // set again.
    if (cboTrigInt_->GetSelection() != p.IntervalIndex()) cboTrigInt_->SetSelection(p.IntervalIndex());
    for (wxWindow* w : std::initializer_list<wxWindow*>{lblTrigIntParam_, txtTrigIntParam_, spnTrigIntParam_,
                                                        lblTrigIntParamUnits_})
        w->Show(p.IntParamVisible());
    lblTrigIntParam_->SetLabel(FromCp1252(p.IntParamLabel()));
    if (ToCp1252(txtTrigIntParam_->GetValue()).Text != p.IntParamText())
        txtTrigIntParam_->ChangeValue(FromCp1252(p.IntParamText()));
    lblTrigIntParamUnits_->SetLabel(FromCp1252(p.IntParamUnits()));
    // The first calls come before SetSizerAndFit has given the dialog a sizer, so there is nothing
    // to fit. Later ones resize the window to the controls now shown.
    if (GetSizer()) Fit();
    syncing_ = false;
}

void frmTrigger::OnCommand(int16_t index) {
    // Enter can press OK while a box still has the focus, so the value being typed is committed
    // before CommandClick uses it. Cancel skips this.
    if (index == Camera::TriggerDialog::OK) CommitFocusedBox();
    // When CommandClick returns false the dialog stays open; otherwise the result tells OK from
    // every other command.
    if (Presenter().CommandClick(index)) EndModal(index == Camera::TriggerDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
