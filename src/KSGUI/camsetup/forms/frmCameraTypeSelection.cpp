/*
 * Shows two dialogs over presenters kept in Camera: the camera type choice and the prompt before a
 * capture. The type dialog runs either modally on the stack or as a single modeless window on the
 * heap, and its command handler closes it according to which one it is. The prompt is a heap
 * window reused while its presenter stays loaded, with its position handed over in twips. In both,
 * the presenter receives the answer before the window closes.
 */
#include "camsetup/forms/frmCameraTypeSelection.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/forms/CommandButtons.h"
#include "core/Ports.h"
#include "core/forms/FormHelpers.h"
#include "capture/Image.h"

namespace forms {
namespace {

// Both pointers are null when no window exists. They are cleared before the window is destroyed,
// so the next request builds a new one.
frmCameraTypeSelection* gModeless = nullptr;
frmMsgBoxPos* gPrompt = nullptr;

// The presenter keeps positions in twips. At 15 twips per pixel, a window at 100 pixels is stored
// as 1500 and divided back to 100. The lower bound of 1 prevents a division by zero when the
// prompt is placed.
int TwipsX() { return std::max(1, Ports::System().TwipsPerPixelX()); }
int TwipsY() { return std::max(1, Ports::System().TwipsPerPixelY()); }

}  // namespace

frmCameraTypeSelection::frmCameraTypeSelection(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Select Camera Type", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    Camera::CameraTypeDialog& p = Camera::frmCameraTypeSelection();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* lblDirections = new wxStaticText(this, wxID_ANY, Camera::CameraTypeDialog::kDirections);
    lblDirections->SetFont(lblDirections->GetFont().Bold());
    top->Add(lblDirections, 0, wxALL, FromDIP(8));
    auto* frame = new wxStaticBoxSizer(wxHORIZONTAL, this, "Camera Type");
    wxWindow* box = frame->GetStaticBox();
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    // The first button opens the radio group and the others join it, so one choice holds across
    // both columns. Indexes 3 to 5 go to the right column and the rest to the left. The index is
    // also what the presenter receives on a click.
    for (size_t i = 0; i < optCamType_.size(); ++i) {
        optCamType_[i] = new wxRadioButton(box, wxID_ANY, FromCp1252(Camera::kCameraTypeOptions[i].Caption),
                                           wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        (i >= 3 && i <= 5 ? right : left)->Add(optCamType_[i], 0, wxALL, FromDIP(3));
        optCamType_[i]->Bind(wxEVT_RADIOBUTTON,
                             [i](wxCommandEvent&) { Camera::frmCameraTypeSelection().OptCamTypeClick(int(i)); });
    }
    frame->Add(left, 1);
    frame->Add(right, 1);
    top->Add(frame, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    CheckDefault_ = new wxCheckBox(this, wxID_ANY, Camera::CameraTypeDialog::kDefaultCaption);
    CheckDefault_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        Camera::frmCameraTypeSelection().CheckDefaultClick(CheckDefault_->GetValue());
    });
    top->Add(CheckDefault_, 0, wxALL, FromDIP(8));
    top->Add(MakeCommandButtons(this, cmdCommand_, [this](int16_t i) { OnCommand(i); }), 0, wxEXPAND | wxALL,
             FromDIP(8));
    cmdCommand_[2]->SetLabel("Help");
    // Closing the window takes the same path as Cancel, so the presenter hears of it and the modal
    // or modeless clean-up runs.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::CameraTypeDialog::Cancel); });

    // Load comes before the choice and the check state are read. Setting them from code sends no
    // events, so the click handlers do not run here.
    p.Load();
    optCamType_[size_t(p.Chosen())]->SetValue(true);
    CheckDefault_->SetValue(p.DefaultChecked());
    SetSizerAndFit(top);
    CentreOnParent();
}

void frmCameraTypeSelection::ShowModeless(wxWindow* parent) {
    // A second request brings the open window to the front instead of making another.
    if (gModeless) {
        gModeless->Raise();
        return;
    }
    gModeless = new frmCameraTypeSelection(parent ? parent : MainWindow());
    gModeless->Show();
}

void frmCameraTypeSelection::ShowModal(wxWindow* parent) {
    frmCameraTypeSelection dialog(parent ? parent : MainWindow());
    // The base class must be named, because the static ShowModal of this class hides the inherited
    // one.
    dialog.wxDialog::ShowModal();
}

void frmCameraTypeSelection::OnCommand(int16_t index) {
    // A false result means the dialog stays open.
    if (!Camera::frmCameraTypeSelection().CommandClick(index)) return;
    if (IsModal()) {
        EndModal(index == Camera::CameraTypeDialog::OK ? wxID_OK : wxID_CANCEL);
        return;
    }
    // The modeless window lives on the heap, so it is destroyed here; the modal one is on the
    // stack of ShowModal and just ends its loop above.
    if (gModeless == this) gModeless = nullptr;
    Destroy();
}

frmMsgBoxPos::frmMsgBoxPos(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Camera::CapturePrompt::kCaption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxFRAME_NO_TASKBAR) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, Camera::CapturePrompt::kLabel), 0, wxALL, FromDIP(12));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cmdCommand_[0] = new wxButton(this, wxID_OK, "&Ok");
    cmdCommand_[1] = new wxButton(this, wxID_CANCEL, "&Cancel");
    cmdCommand_[0]->SetDefault();
    for (int16_t i = 0; i < 2; ++i) {
        row->Add(cmdCommand_[size_t(i)], 0, wxALL, FromDIP(4));
        cmdCommand_[size_t(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
        // Any character typed on a button presses it.
        cmdCommand_[size_t(i)]->Bind(wxEVT_CHAR, [this, i](wxKeyEvent& e) {
            const int16_t code = FilterKeyCode(e);
            // Tab, Enter and Escape keep their dialog meaning, and keys without a character code
            // are passed on as well.
            if (code <= 0 || code == WXK_TAB || code == WXK_RETURN || code == WXK_ESCAPE) {
                e.Skip();
                return;
            }
            // The position is stored before the presenter gets the answer, as in OnCommand, so the
            // next prompt can open where this one was left.
            Camera::frmMsgBoxPos().MoveTo(GetPosition().x * TwipsX(), GetPosition().y * TwipsY());
            Camera::frmMsgBoxPos().CommandKeyPress(i, code);
            Finish();
        });
    }
    top->Add(row, 0, wxALIGN_CENTER | wxALL, FromDIP(4));
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::CapturePrompt::Cancel); });
    SetSizerAndFit(top);
}

void frmMsgBoxPos::Finish() {
    const Camera::CapturePrompt& p = Camera::frmMsgBoxPos();
    if (IsModal()) EndModal(wxID_OK);
    // While the presenter stays loaded, the window is kept for the next ShowPrompt. Once it is
    // unloaded, the pointer is cleared and the window destroyed. The modal loop is ended first in
    // both cases, with the same code for either button, since the presenter holds the answer.
    if (!p.Loaded()) {
        if (gPrompt == this) gPrompt = nullptr;
        Destroy();
    }
}

void frmMsgBoxPos::OnCommand(int16_t index) {
    Camera::frmMsgBoxPos().MoveTo(GetPosition().x * TwipsX(), GetPosition().y * TwipsY());
    Camera::frmMsgBoxPos().CommandClick(index);
    Finish();
}

void frmMsgBoxPos::ShowPrompt(wxWindow* parent) {
    // A window kept from an earlier prompt is used again, and it keeps the parent it was first
    // made with.
    if (!gPrompt) gPrompt = new frmMsgBoxPos(parent ? parent : MainWindow());
    const Camera::CapturePrompt& p = Camera::frmMsgBoxPos();
    if (Image::gbPromptCentred)
        gPrompt->CentreOnScreen();
    else
        gPrompt->Move(p.Left() / TwipsX(), p.Top() / TwipsY());
    // Blocks until Finish ends the modal loop.
    gPrompt->ShowModal();
}

}  // namespace forms
