/*
 * Runs two camera exposure dialogs whose state lives in presenters reached through
 * Camera::frmCamGate() and Camera::frmCamShutter(); the windows hold just controls and a timer.
 * Each constructor loads its presenter, fills the controls, binds edits so that they write back at
 * once, and last starts a timer that calls the presenter's Timer(). Buttons and window closing go
 * through OnCommand, where CommandClick decides whether the window goes away. A presenter still
 * loaded when its window is destroyed gets a Cancel.
 */
#include "camsetup/forms/frmExposure.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

// Wrap takes pixels, so callers scale the width with FromDIP first. The parent owns the label.
wxStaticText* Directions(wxWindow* parent, const char* text, int width) {
    auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    label->Wrap(width);
    return label;
}

// A microsecond box with its up-down control, which steps the number by 1.
wxTextCtrl* MicrosecondBox(wxWindow* parent, wxSizer* sizer, const char* caption) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(parent, wxID_ANY, caption));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* box = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(parent->FromDIP(70), -1));
    auto* spin = new wxSpinButton(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // The control's own position is never read; its events are used just for their direction. The
    // wide range keeps the arrows from reaching an end, where they would stop stepping the box.
    spin->SetRange(-1000000, 1000000);
    // An empty box leaves v at 0, so an up step writes 1, and a down step makes -1, which the
    // clamp brings back to 0.
    auto step = [box](int d) {
        long v = 0;
        box->GetValue().ToLong(&v);
        // SetValue raises wxEVT_TEXT, unlike ChangeValue, and that event is what carries the
        // stepped number to the presenter.
        box->SetValue(wxString::Format("%ld", std::clamp(v + d, 0L, 2147483647L)));
    };
    spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
    spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
    row->Add(box);
    row->Add(spin);
    column->Add(row);
    sizer->Add(column, 0, wxALL, parent->FromDIP(6));
    return box;
}

}  // namespace

frmCamGate::frmCamGate(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Camera Gate", wxDefaultPosition, wxDefaultSize, wxCAPTION), tmrGateCap_(this) {
    Camera::GateDialog& p = Camera::frmCamGate();
    // Loading comes first because the boxes below are filled from the presenter, and the
    // destructor later asks Loaded() whether a Cancel is still due.
    p.Load();
    const int width = FromDIP(320);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(Directions(this, Camera::GateDialog::kTrigDirections, width), 0, wxALL, FromDIP(8));
    auto* trig = new wxBoxSizer(wxHORIZONTAL);
    txtTrig_[0] = MicrosecondBox(this, trig, "Trig Start");
    txtTrig_[1] = MicrosecondBox(this, trig, "Trig Width");
    top->Add(trig);
    top->Add(Directions(this, Camera::GateDialog::kDirections, width), 0, wxALL, FromDIP(8));
    auto* gate = new wxBoxSizer(wxHORIZONTAL);
    txtGate_[0] = MicrosecondBox(this, gate, "Gate Start");
    txtGate_[1] = MicrosecondBox(this, gate, "Gate End");
    top->Add(gate);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[] = {"&Ok", "&Cancel", "&Apply"};
    const int ids[] = {wxID_OK, wxID_CANCEL, wxID_APPLY};
    // A button's place in this row is also the command index that OnCommand compares with the
    // GateDialog constants, so captions and ids must keep this order.
    for (int16_t i = 0; i < 3; ++i) {
        cmdCommand_[size_t(i)] = new wxButton(this, ids[i], captions[i]);
        cmdCommand_[size_t(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
        row->Add(cmdCommand_[size_t(i)], 0, wxALL, FromDIP(4));
    }
    cmdCommand_[0]->SetDefault();
    top->Add(row, 0, wxALIGN_RIGHT | wxALL, FromDIP(4));
    for (int i = 0; i < 2; ++i) {
        // ChangeValue raises no event and the handlers are bound after it, so filling the boxes
        // writes nothing back.
        txtGate_[size_t(i)]->ChangeValue(p.GateText(i));
        txtTrig_[size_t(i)]->ChangeValue(p.TrigText(i));
        txtGate_[size_t(i)]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) {
            Camera::frmCamGate().SetGateText(i, ToCp1252(txtGate_[size_t(i)]->GetValue()).Text);
        });
        txtTrig_[size_t(i)]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) {
            Camera::frmCamGate().SetTrigText(i, ToCp1252(txtTrig_[size_t(i)]->GetValue()).Text);
        });
    }
    Bind(wxEVT_TIMER, [](wxTimerEvent&) { Camera::frmCamGate().Timer(); });
    // The event is not skipped, so the default close handling stays out and CommandClick alone
    // decides whether the window goes.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::GateDialog::Cancel); });
    SetSizerAndFit(top);
    CentreOnParent(wxVERTICAL);
    // Started without the one-shot flag, so it repeats every kPreviewMs milliseconds until
    // OnCommand or the destructor stops it.
    tmrGateCap_.Start(Camera::GateDialog::kPreviewMs);
}

// Covers a window destroyed without an answer. Loaded() prevents a Cancel after a command that has
// already unloaded the presenter.
frmCamGate::~frmCamGate() {
    tmrGateCap_.Stop();
    if (Camera::frmCamGate().Loaded()) Camera::frmCamGate().CommandClick(Camera::GateDialog::Cancel);
}

void frmCamGate::OnCommand(int16_t index) {
    // Apply leaves the window open, so its preview keeps running.
    if (index != Camera::GateDialog::Apply) tmrGateCap_.Stop();
    if (!Camera::frmCamGate().CommandClick(index)) return;
    // EndModal is valid only while ShowModal runs; a modeless window is hidden instead and still
    // exists afterwards.
    if (IsModal())
        EndModal(index == Camera::GateDialog::Ok ? wxID_OK : wxID_CANCEL);
    else
        Hide();
}

frmCamShutter::frmCamShutter(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Camera Shutter", wxDefaultPosition, wxDefaultSize, wxCAPTION), tmrCapture_(this) {
    Camera::ShutterDialog& p = Camera::frmCamShutter();
    p.Load();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* fraShutter = new wxStaticBoxSizer(wxVERTICAL, this, "Light integration time");
    // Controls inside the frame are made children of the static box itself, the parent
    // wxStaticBoxSizer expects for them.
    wxWindow* box = fraShutter->GetStaticBox();
    // Slider and box count in units of 1/15000: position 1 is the left label's 1/15000, and
    // 250/15000 is the right label's 1/60.
    sldShutter_ = new wxSlider(box, wxID_ANY, p.Shutter(), 1, 250, wxDefaultPosition, wxSize(FromDIP(260), -1));
    fraShutter->Add(sldShutter_, 0, wxEXPAND | wxALL, FromDIP(4));
    auto* ends = new wxFlexGridSizer(2, 0, 0);
    ends->AddGrowableCol(0);
    ends->AddGrowableCol(1);
    ends->Add(new wxStaticText(box, wxID_ANY, "1/15000"));
    ends->Add(new wxStaticText(box, wxID_ANY, "1/60"), 0, wxALIGN_RIGHT);
    ends->Add(new wxStaticText(box, wxID_ANY, "(Darker)"));
    ends->Add(new wxStaticText(box, wxID_ANY, "(Lighter)"), 0, wxALIGN_RIGHT);
    fraShutter->Add(ends, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(4));
    auto* value = new wxBoxSizer(wxHORIZONTAL);
    txtShutter_ = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(50), -1));
    value->Add(txtShutter_);
    value->Add(new wxStaticText(box, wxID_ANY, "/15000"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(2));
    lblReduced_ = new wxStaticText(box, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
    value->Add(lblReduced_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(12));
    fraShutter->Add(value, 0, wxALL, FromDIP(4));
    top->Add(fraShutter, 0, wxEXPAND | wxALL, FromDIP(8));
    chkEnable_ = new wxCheckBox(this, wxID_ANY, "Enable shutter");
    chkEnable_->SetValue(p.Enabled());
    top->Add(chkEnable_, 0, wxLEFT, FromDIP(12));
    top->Add(Directions(this, Camera::ShutterDialog::kDirections, FromDIP(300)), 0, wxALL, FromDIP(8));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cmdCommand_[0] = new wxButton(this, wxID_OK, "OK");
    cmdCommand_[1] = new wxButton(this, wxID_CANCEL, "Cancel");
    cmdCommand_[0]->SetDefault();
    for (int16_t i = 0; i < 2; ++i) {
        cmdCommand_[size_t(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
        row->Add(cmdCommand_[size_t(i)], 0, wxALL, FromDIP(4));
    }
    top->Add(row, 0, wxALIGN_RIGHT | wxALL, FromDIP(4));

    chkEnable_->Bind(wxEVT_CHECKBOX,
                     [this](wxCommandEvent&) { Camera::frmCamShutter().ChkEnableClick(chkEnable_->GetValue()); });
    // The slider passes true so that the box is rewritten each time, while typing below passes
    // false so that the box is left alone where possible.
    sldShutter_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        Camera::frmCamShutter().SliderChange(sldShutter_->GetValue());
        ShowValue(true);
    });
    txtShutter_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        Camera::frmCamShutter().TextChange(ToCp1252(txtShutter_->GetValue()).Text);
        ShowValue(false);
    });
    Bind(wxEVT_TIMER, [](wxTimerEvent&) { Camera::frmCamShutter().Timer(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::ShutterDialog::Cancel); });
    // First fill of box, slider and reduced label. The handlers are already bound, but ShowValue
    // writes the box with ChangeValue, so nothing goes back to the presenter.
    ShowValue(true);
    SetSizerAndFit(top);
    CentreOnParent(wxVERTICAL);
    tmrCapture_.Start(Camera::ShutterDialog::kPreviewMs);
}

frmCamShutter::~frmCamShutter() {
    tmrCapture_.Stop();
    if (Camera::frmCamShutter().Loaded()) Camera::frmCamShutter().CommandClick(Camera::ShutterDialog::Cancel);
}

// Brings the controls in line with the presenter's value after either control has changed it. The
// presenter must have taken the change before this is called.
void frmCamShutter::ShowValue(bool updateBox) {
    const Camera::ShutterDialog& p = Camera::frmCamShutter();
    const wxString n = wxString::Format("%d", int(p.Shutter()));
    // A clamped typed value shows as kept, without a second change.
    if (updateBox || txtShutter_->GetValue() != n) {
        long typed = 0;
        // Typed text stays when it means the kept number: "050" parses to 50 and is not rewritten,
        // so the caret does not jump. If 300 is typed and 250 kept, the box becomes 250; text that
        // is no number is replaced too.
        if (updateBox || !txtShutter_->GetValue().ToLong(&typed) || typed != p.Shutter()) txtShutter_->ChangeValue(n);
    }
    // Setting the slider from code raises no slider event, so this does not loop back into
    // SliderChange.
    sldShutter_->SetValue(p.Shutter());
    lblReduced_->SetLabel(p.Reduced());
}

void frmCamShutter::OnCommand(int16_t index) {
    tmrCapture_.Stop();
    if (!Camera::frmCamShutter().CommandClick(index)) return;
    if (IsModal())
        EndModal(index == Camera::ShutterDialog::OK ? wxID_OK : wxID_CANCEL);
    else
        Hide();
}

}  // namespace forms
