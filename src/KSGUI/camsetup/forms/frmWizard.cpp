/*
 * Shows a wizard whose state lives in a presenter, with this dialog as its view. User events are
 * passed to the presenter, which calls back through a listener; Sync then copies the presenter's
 * view into the controls, and Relayout fits the divider, buttons and window around them. Handlers
 * that may finish the wizard then ask CloseIfRequested, because the presenter only requests
 * closing and the dialog ends its own modal loop. Text crosses the boundary as Windows-1252 and is
 * converted both ways. The syncing_ flag keeps changes made by Sync from returning as user input.
 */
#include "camsetup/forms/frmWizard.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "core/Ports.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

// Design positions are in twips, at 15 twips a pixel.
constexpr int Px(int twips) { return twips / 15; }
// Already in pixels, unlike the design positions, so it must not go through Px.
constexpr int kGap = 6;

// The wizard picture: a camera over a grey ground.
wxBitmap WizardPicture() {
    // The bitmap is 113 by 105 pixels, and the shapes below are placed in pixels, not twips.
    wxBitmap bitmap(Px(1695), Px(1575));
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(0, 0, 128)));
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(192, 192, 192)));
    dc.DrawRectangle(20, 40, 70, 40);
    dc.DrawRectangle(90, 50, 12, 20);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawCircle(55, 60, 14);
    dc.SetBrush(wxBrush(wxColour(255, 64, 64)));
    dc.DrawCircle(55, 60, 5);
    return bitmap;
}

// Show and Enable are called only on a difference, so a repeated Sync leaves unchanged controls
// alone.
void Mirror(wxWindow* w, const Wizard::Control& c) {
    if (w->IsShown() != c.Visible) w->Show(c.Visible);
    if (w->IsEnabled() != c.Enabled) w->Enable(c.Enabled);
}

}  // namespace

frmWizard::frmWizard(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Wizard Title", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    SetClientSize(Px(5640), Px(2625 - 400));
    imgWizard_ = new wxStaticBitmap(this, wxID_ANY, WizardPicture(), wxPoint(Px(210), Px(240)));
    lblDirections_ = new wxStaticText(this, wxID_ANY, "", wxPoint(Px(2040), Px(210)), wxSize(Px(3375), -1));
    for (size_t i = 0; i < lblLabel_.size(); ++i) {
        lblLabel_[i] = new wxStaticText(this, wxID_ANY, "", wxPoint(Px(2040), Px(900)));
        lblLabel_[i]->Hide();
    }
    txtText_ = new wxTextCtrl(this, wxID_ANY, "", wxPoint(Px(2040), Px(900)), wxSize(Px(1000), -1));
    txtText_->SetMaxLength(10);
    txtText_->Hide();
    // wxRB_GROUP starts a group that the second button joins, so choosing one clears the other.
    // Their creation order matters.
    optOption_[0] = new wxRadioButton(this, wxID_ANY, "", wxPoint(Px(2040), Px(900)), wxDefaultSize, wxRB_GROUP);
    optOption_[1] = new wxRadioButton(this, wxID_ANY, "", wxPoint(Px(2040), Px(1200)));
    for (auto* o : optOption_) o->Hide();
    chkCheck_ = new wxCheckBox(this, wxID_ANY, "", wxPoint(Px(2040), Px(1500)), wxSize(Px(3500), -1));
    chkCheck_->Hide();
    cmdCommand_ = new wxButton(this, wxID_ANY, "");
    cmdCommand_->Hide();
    linDividerTop_ = new wxPanel(this, wxID_ANY, wxPoint(Px(165), Px(2025)), wxSize(Px(5400 - 165), 1));
    linDividerTop_->SetBackgroundColour(wxColour(0x80, 0x80, 0x80));
    linDividerBottom_ = new wxPanel(this, wxID_ANY, wxPoint(Px(165), Px(2055)), wxSize(Px(5400 - 165), 1));
    linDividerBottom_->SetBackgroundColour(*wxWHITE);
    const wxSize button(Px(1000), -1);
    cmdHelp_ = new wxButton(this, wxID_HELP, "&Help", wxPoint(Px(240), Px(2205)), button);
    cmdBack_ = new wxButton(this, wxID_ANY, "<- &Back", wxPoint(Px(1920), Px(2205)), button);
    cmdNext_ = new wxButton(this, wxID_ANY, "&Next ->", wxPoint(Px(3000), Px(2205)), button);
    cmdCancel_ = new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(Px(4320), Px(2205)), button);
    cmdNext_->SetDefault();
    SetEscapeId(wxID_CANCEL);
    // Replaces the provisional height now that the real button height is known, leaving 16 pixels
    // below Next.
    SetClientSize(Px(5640), cmdNext_->GetRect().GetBottom() + Px(240));

    cmdNext_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Enter can press this default button while the focus is still in the text box. Moving the
        // focus makes the box lose it, which triggers its commit handler.
        cmdNext_->SetFocus();
        Presenter().NextClick(ToCp1252(txtText_->GetValue()).Text);
        CloseIfRequested();
    });
    cmdBack_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        Presenter().BackClick();
        CloseIfRequested();
    });
    cmdCancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        Presenter().CancelClick();
        CloseIfRequested();
    });
    cmdHelp_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { Ports::Ui().ShowHelp(Wizard::kHelpTopic); });
    for (size_t i = 0; i < optOption_.size(); ++i)
        optOption_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            if (!syncing_) Presenter().OptionClick(int16_t(i));
        });
    chkCheck_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (!syncing_) Presenter().CheckClick(chkCheck_->GetValue());
    });
    txtText_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        // Selecting is deferred until the native focus handling is over, which could otherwise
        // reset the selection.
        txtText_->CallAfter([t = txtText_] { t->SelectAll(); });
        e.Skip();
    });
    txtText_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        // Hiding a focused box also takes its focus away, so a box that is hidden or being synced
        // commits nothing.
        if (!syncing_ && txtText_->IsShown()) Presenter().TextLostFocus(ToCp1252(txtText_->GetValue()).Text);
        e.Skip();
    });
    txtText_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
        const int16_t code = FilterKeyCode(e);
        // Negative codes and dialog keys go straight to the control and the dialog. Any other key
        // reaches the presenter, and a result of 0 drops it because the event is then not skipped.
        if (code < 0 || IsDialogKey(code)) {
            e.Skip();
            return;
        }
        if (Presenter().TextKeyPress(code) != 0) e.Skip();
    });
    // The first activation shows page 1 and runs its live loop, after the
    // dialog is on screen; later ones only repaint (the presenter decides).
    auto activate = [this] {
        CallAfter([this] {
            // By the time this deferred call runs the modal loop may have ended, and then the
            // presenter must not be started again.
            if (!IsModal()) return;
            Presenter().SetVisible(true);
            Presenter().Activate();
            CloseIfRequested();
        });
    };
    Bind(wxEVT_ACTIVATE, [activate](wxActivateEvent& e) {
        e.Skip();
        if (e.GetActive()) activate();
    });
    // Without a window manager no activation arrives: the first show counts
    // as the first activation.
    Bind(wxEVT_SHOW, [this, activate](wxShowEvent& e) {
        e.Skip();
        // The flag limits only this route to one call. The activation event does not set it, so
        // both routes may reach the presenter.
        if (e.IsShown() && !activated_) {
            activated_ = true;
            activate();
        }
    });
    // The event is neither skipped nor answered with Destroy, so closing the window acts as Cancel
    // and the dialog stays until the presenter requests closing.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        Presenter().CancelClick();
        CloseIfRequested();
    });

    // The listener is set only after the controls exist, since Sync touches them. The direct Sync
    // after Load fills them even if Load sent no notice.
    Presenter().SetListener([this] { Sync(); });
    Presenter().Load();
    Sync();
    CentreOnParent();
}

frmWizard::~frmWizard() {
    // The listener captures this dialog, so it is removed before Unload can call it and before the
    // controls go.
    Presenter().SetListener(nullptr);
    Presenter().Unload();
}

void frmWizard::ShowDialog(wxWindow* parent) {
    frmWizard dialog(parent ? parent : MainWindow());
    // A refused password closes the wizard at its first activation, which
    // comes before it would show.
    if (!Wizard::State().Authorized) dialog.Presenter().Activate();
    // CloseIfRequested acts only on a running modal loop, so a request made before ShowModal has
    // to be honoured here.
    if (dialog.Presenter().CloseRequested()) return;
    dialog.ShowModal();
}

void frmWizard::CloseIfRequested() {
    // EndModal is valid only while modal. The code is wxID_OK even after Cancel, and ShowDialog
    // ignores it.
    if (Presenter().CloseRequested() && IsModal()) EndModal(wxID_OK);
}

void frmWizard::Sync() {
    // A notice that arrives during a Sync is dropped, not queued.
    if (!lblDirections_ || syncing_) return;
    syncing_ = true;
    const Wizard::Controls& c = Presenter().View();
    SetTitle(FromCp1252(c.Title));
    if (lblDirections_->GetLabel() != FromCp1252(c.Directions)) {
        // Wrap breaks the label already set, so it comes second, and both precede the reads of the
        // label's height below.
        lblDirections_->SetLabel(FromCp1252(c.Directions));
        lblDirections_->Wrap(Px(3375));
    }
    // The page's controls stand below the directions, a few pixels apart.
    const int left = lblDirections_->GetPosition().x;
    int y = lblDirections_->GetRect().GetBottom() + kGap;
    const int width = GetClientSize().GetWidth() - left - kGap;
    for (size_t i = 0; i < optOption_.size(); ++i) {
        optOption_[i]->SetLabel(FromCp1252(c.Option[i].Caption));
        optOption_[i]->SetSize(left, y, width, -1);
        // A hidden option does not advance y, so if the first is hidden the second takes its
        // place.
        if (c.Option[i].Visible) y = optOption_[i]->GetRect().GetBottom() + kGap;
        // Only a true value is written; the radio group clears the other button itself.
        if (c.Option[i].Value) optOption_[i]->SetValue(true);
        Mirror(optOption_[i], c.Option[i]);
    }
    // Starts again just under the directions, so options do not push the labels or the text box
    // down.
    y = lblDirections_->GetRect().GetBottom() + kGap;
    for (size_t i = 0; i < lblLabel_.size(); ++i) lblLabel_[i]->SetLabel(FromCp1252(c.Label[i].Caption));
    if (c.Text.Visible) {
        // With a text box, label 0, the box and label 1 form one line, each placed from the right
        // edge of the one before. Labels sit 2 pixels lower than the box.
        lblLabel_[0]->Move(left, y + 2);
        const int textLeft = lblLabel_[0]->GetRect().GetRight() + kGap;
        txtText_->Move(textLeft, y);
        lblLabel_[1]->Move(txtText_->GetRect().GetRight() + kGap, y + 2);
        // ChangeValue sends no text event, and skipping equal text keeps the caret where the user
        // left it.
        if (txtText_->GetValue() != FromCp1252(c.Text.Caption)) txtText_->ChangeValue(FromCp1252(c.Text.Caption));
    } else {
        lblLabel_[0]->Move(left, y);
        lblLabel_[1]->Move(left, lblLabel_[0]->GetRect().GetBottom() + kGap);
        lblLabel_[2]->Move(left, lblLabel_[1]->GetRect().GetBottom() + kGap);
    }
    for (size_t i = 0; i < lblLabel_.size(); ++i) Mirror(lblLabel_[i], c.Label[i]);
    Mirror(txtText_, c.Text);
    chkCheck_->SetLabel(FromCp1252(c.Check.Caption));
    // Below the page's labels, however long the directions run.
    int below = lblDirections_->GetRect().GetBottom();
    for (size_t i = 0; i < lblLabel_.size(); ++i)
        if (c.Label[i].Visible) below = std::max(below, lblLabel_[i]->GetRect().GetBottom());
    const int checkHeight = chkCheck_->GetBestSize().GetHeight();
    // The check box normally ends 2 pixels above the picture's bottom, and long labels push it
    // down. With the picture's bottom at 120 and a height of 20 it stands at 98, but labels
    // reaching 110 move it to 116.
    chkCheck_->SetSize(left, std::max(imgWizard_->GetRect().GetBottom() - 2 - checkHeight, below + kGap),
                       std::max(width, chkCheck_->GetBestSize().GetWidth()), -1);
    chkCheck_->SetValue(c.Check.Value);
    Mirror(chkCheck_, c.Check);
    cmdBack_->SetLabel(FromCp1252(c.Back.Caption));
    cmdNext_->SetLabel(FromCp1252(c.Next.Caption));
    cmdBack_->Enable(c.Back.Enabled);
    cmdNext_->Enable(c.Next.Enabled);
    cmdCancel_->Enable(c.Cancel.Enabled);
    if (c.FocusText && txtText_->IsShown()) {
        txtText_->SetFocus();
        txtText_->SelectAll();
        // The request is used once; left set, it would pull the focus back to the box at every
        // Sync.
        Presenter().Edit().FocusText = false;
    }
    // Relayout measures the controls, so it must follow all the moves and label changes above.
    Relayout(c);
    Refresh();
    // Paints at once instead of waiting for the event loop.
    Update();
    syncing_ = false;
}

// The design's size holds the pages in the design's font; a larger font
// moves the divider and the buttons down and widens the dialog, so that no
// control of the page is covered or cut.
void frmWizard::Relayout(const Wizard::Controls& c) {
    int bottom = imgWizard_->GetRect().GetBottom();
    // The starting value makes width at least 376 pixels, the design width, so the shift below is
    // never negative.
    int right = Px(5640) - kGap;
    auto include = [&](wxWindow* w, bool visible) {
        if (!visible) return;
        bottom = std::max(bottom, w->GetRect().GetBottom());
        // Uses the best width, since a control may currently be narrower than its text.
        right = std::max(right, w->GetPosition().x + w->GetBestSize().GetWidth());
    };
    include(lblDirections_, true);
    for (size_t i = 0; i < lblLabel_.size(); ++i) include(lblLabel_[i], c.Label[i].Visible);
    include(txtText_, c.Text.Visible);
    for (size_t i = 0; i < optOption_.size(); ++i) include(optOption_[i], c.Option[i].Visible);
    include(chkCheck_, c.Check.Visible);
    // A bottom of 120 gives 132, so the design's 135 holds; a bottom of 150 moves the divider to
    // 162.
    const int dividerY = std::max(Px(2025), bottom + 2 * kGap);
    const int width = right + kGap;
    linDividerTop_->SetSize(Px(165), dividerY, width - 2 * Px(165), 1);
    linDividerBottom_->SetSize(Px(165), dividerY + 2, width - 2 * Px(165), 1);
    const int buttonsY = dividerY + Px(2205 - 2025);
    cmdHelp_->Move(Px(240), buttonsY);
    // Help stays at the left while the other three follow the right edge. A width of 426 gives a
    // shift of 50 and moves Back from 128 to 178.
    const int shift = width - Px(5640);
    cmdBack_->Move(Px(1920) + shift, buttonsY);
    cmdNext_->Move(Px(3000) + shift, buttonsY);
    cmdCancel_->Move(Px(4320) + shift, buttonsY);
    const wxSize size(width, cmdNext_->GetRect().GetBottom() + Px(240));
    if (GetClientSize() != size) SetClientSize(size);
}

}  // namespace forms
