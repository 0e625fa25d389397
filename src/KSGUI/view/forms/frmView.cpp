/*
 * Builds the dialog's controls once at fixed places and leaves their content to the presenter.
 * User events go to the presenter, whose listener runs Sync to copy captions, lists, values and
 * visibility back into the controls; syncing_ keeps those updates from being taken for user input.
 * Typed text reaches the presenter at each change, but is committed when the box loses focus or
 * before a button or background click is handled. The controls must exist before the callbacks are
 * registered and Load runs, and the callbacks are removed before Unload.
 */
#include "view/forms/frmView.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

using View::ViewDialog;

// Pixel geometry of the form; the frame places come from the presenter.
constexpr int kMargin = 8;
constexpr int kFrameWidth = 340;
constexpr int kLabelWidth = 120;
constexpr int kListLeft = 128;
constexpr int kListWidth = 140;
constexpr int kBoxWidth = 96;
// Rows of a settings frame: three fit in one place.
constexpr int kFirstRow = 0;
constexpr int kRowPitch = 31;
constexpr int kBoxChars = 10;

// The up-down arrows beside a box; the box is the tab stop.
class UpDown : public wxSpinButton {
public:
    UpDown(wxWindow* parent, wxPoint at)
        : wxSpinButton(parent, wxID_ANY, at, wxDefaultSize, wxSP_VERTICAL) {
        // The control's own value is never read; the form uses just the up and down events as
        // steps of 1 and -1. The wide range keeps the arrows from soon reaching an end where they
        // would stop sending events.
        SetRange(-1000000, 1000000);
        SetValue(0);
    }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

// At least 1, because callers divide by it.
int TwipsY() { return std::max(1, Ports::System().TwipsPerPixelY()); }

// Refills the list only when its entries differ, since Clear also drops the selection and closes
// what the user is doing with the list. ShowList sets the selection again afterwards.
void SetItems(wxChoice* list, const std::vector<std::string>& items) {
    bool same = list->GetCount() == items.size();
    for (unsigned i = 0; same && i < list->GetCount(); ++i) same = list->GetString(i) == FromCp1252(items[i]);
    if (same) return;
    list->Clear();
    for (const std::string& e : items) list->Append(FromCp1252(e));
}

void ShowList(wxStaticText* label, wxChoice* list, const ViewDialog::ListControl& c) {
    label->SetLabel(FromCp1252(c.Caption));
    SetItems(list, c.Items);
    // An index past the end of the list is ignored, while -1 passes the test and clears the
    // selection.
    if (list->GetSelection() != c.ListIndex && c.ListIndex < int(list->GetCount())) list->SetSelection(c.ListIndex);
    label->Show(c.Visible);
    list->Show(c.Visible);
    list->Enable(c.Enabled);
}

}  // namespace

frmView::frmView(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "View", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    const auto onCommand = [this](int16_t i) { OnCommand(i); };
    // Three rows of controls fit in each of the frames' places.
    SetFont(GetFont().Smaller());
    chkOn_ = new wxCheckBox(this, wxID_ANY, "On", wxPoint(kMargin + 4, 6));
    lblType_ = new wxStaticText(this, wxID_ANY, "Type", wxPoint(70, 9), wxSize(kListLeft - 16, -1), wxALIGN_RIGHT);
    cboType_ = new wxChoice(this, wxID_ANY, wxPoint(kListLeft + kMargin + 54, 4), wxSize(kListWidth, -1));

    // Both settings frames and the attributes frame start at the same place; Sync moves the
    // visible ones to the tops the presenter gives.
    for (int g = 0; g < 2; ++g) {
        wxStaticBox* frame = new wxStaticBox(this, wxID_ANY, "Settings", wxPoint(kMargin, 40),
                                             wxSize(kFrameWidth, ViewDialog::kFrameHeight / TwipsY()));
        fraSettings_[size_t(g)] = frame;
        lblSet_[size_t(g)] = new wxStaticText(frame, wxID_ANY, "Set", wxPoint(8, kFirstRow + 5), wxSize(kLabelWidth, -1));
        cboSet_[size_t(g)] = new wxChoice(frame, wxID_ANY, wxPoint(kListLeft, kFirstRow), wxSize(kListWidth, -1));
        // As wide as its caption: the toolkit's usual button width would run
        // past the frame's edge and cut the caption off.
        cmdSet_[size_t(g)] = new wxButton(frame, wxID_ANY, "Set", wxPoint(kListLeft + kListWidth + 6, kFirstRow),
                                          wxDefaultSize, wxBU_EXACTFIT);
        for (int r = 0; r < 2; ++r) {
            // Boxes are numbered through both frames: frame 1, row 1 is box 3, at y = 2 * 31 = 62
            // below the row of the set list. The presenter uses the same numbers.
            const size_t box = size_t(2 * g + r);
            const int y = kFirstRow + (r + 1) * kRowPitch;
            lblValue_[box] = new wxStaticText(frame, wxID_ANY, "Value", wxPoint(8, y + 5), wxSize(kLabelWidth, -1));
            txtValue_[box] = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(kListLeft, y), wxSize(kBoxWidth, -1));
            txtValue_[box]->SetMaxLength(kBoxChars);
            spnValue_[box] = new UpDown(frame, wxPoint(kListLeft + kBoxWidth + 2, y));
        }
    }
    fraAttrib_ = new wxStaticBox(this, wxID_ANY, "Attributes", wxPoint(kMargin, 40),
                                 wxSize(kFrameWidth, ViewDialog::kFrameHeight / TwipsY()));
    for (int a = 0; a < 2; ++a) {
        const int y = kFirstRow + 4 + a * (kRowPitch + 8);
        lblAttrib_[size_t(a)] = new wxStaticText(fraAttrib_, wxID_ANY, "Attribute", wxPoint(8, y + 6),
                                                 wxSize(kLabelWidth, -1));
        cboAttrib_[size_t(a)] = new wxChoice(fraAttrib_, wxID_ANY, wxPoint(kListLeft, y), wxSize(kListWidth, -1));
    }
    // The form keeps the sizer itself because Sync positions the row by hand with SetDimension.
    buttonRow_.reset(MakeCommandButtons(this, cmdCommand_, onCommand));
    BindHelpKeyAndClose(this, onCommand);

    chkOn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (!syncing_) Presenter().chkOn_Click(chkOn_->GetValue());
    });
    cboType_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!syncing_) Presenter().cboType_Click(cboType_->GetSelection());
    });
    for (int g = 0; g < 2; ++g) {
        cboSet_[size_t(g)]->Bind(wxEVT_CHOICE, [this, g](wxCommandEvent&) {
            if (!syncing_) Presenter().cboSet_Click(g, cboSet_[size_t(g)]->GetSelection());
        });
        cmdSet_[size_t(g)]->Bind(wxEVT_BUTTON, [this, g](wxCommandEvent&) { Presenter().cmdSet_Click(g); });
        cboAttrib_[size_t(g)]->Bind(wxEVT_CHOICE, [this, g](wxCommandEvent&) {
            if (!syncing_) Presenter().cboAttrib_Click(g, cboAttrib_[size_t(g)]->GetSelection());
        });
    }
    for (int b = 0; b < 4; ++b) {
        wxTextCtrl* box = txtValue_[size_t(b)];
        box->Bind(wxEVT_TEXT, [this, box, b](wxCommandEvent&) {
            if (!syncing_) Presenter().SetValueText(b, ToCp1252(box->GetValue()).Text);
        });
        box->Bind(wxEVT_CHAR, [this, b](wxKeyEvent& e) { FilterKey(e, b); });
        box->Bind(wxEVT_SET_FOCUS, [this, box, b](wxFocusEvent& e) {
            Presenter().SetFocusedBox(b);
            // Selecting waits until the focus event is over, as the toolkit's own focus handling
            // could otherwise undo the selection.
            box->CallAfter([box] { box->SelectAll(); });
            e.Skip();
        });
        // Wherever the focus went (another box, a spin button, a button),
        // the box commits what was typed in it, once the focus has settled;
        // a command that came first has committed it already.
        box->Bind(wxEVT_KILL_FOCUS, [this, b](wxFocusEvent& e) {
            e.Skip();
            // Cleared only if this box is still the recorded one, so that a box that has already
            // taken the focus keeps its entry.
            if (Presenter().FocusedBox() == b) Presenter().SetFocusedBox(-1);
            CallAfter([this, b] {
                // A command may have unloaded the presenter between the focus change and this
                // queued call.
                if (Presenter().Loaded()) Presenter().txtValue_LostFocus(b);
            });
        });
        spnValue_[size_t(b)]->Bind(wxEVT_SPIN_UP, [this, b](wxSpinEvent&) { Presenter().spnValue_Change(b, 1); });
        spnValue_[size_t(b)]->Bind(wxEVT_SPIN_DOWN, [this, b](wxSpinEvent&) { Presenter().spnValue_Change(b, -1); });
    }
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        CommitTypedBox();
        e.Skip();
    });
    for (wxStaticBox* frame : fraSettings_)
        frame->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
            CommitTypedBox();
            e.Skip();
        });

    ViewDialog& p = Presenter();
    // The callbacks are set before Load so that changes made while loading reach the controls. The
    // direct calls to Sync and Place then give the form its first state whether or not Load
    // triggered them.
    p.SetListener([this] { Sync(); });
    p.SetPlacer([this] { Place(); });
    p.Load();
    Sync();
    Place();
}

frmView::~frmView() {
    // Both callbacks capture this form, so they go first; otherwise Unload could call into a form
    // that is being destroyed. The Loaded test skips a presenter that a command has already
    // unloaded.
    Presenter().SetListener(nullptr);
    Presenter().SetPlacer(nullptr);
    if (Presenter().Loaded()) Presenter().Unload();
}

void frmView::ShowDialog(wxWindow* parent) {
    frmView dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmView::FilterKey(wxKeyEvent& event, int box) {
    const int16_t code = FilterKeyCode(event);
    // Negative codes and dialog keys go on to the toolkit without the presenter seeing them.
    if (code < 0 || IsDialogKey(code)) {
        event.Skip();
        return;
    }
    int16_t key = code;
    // The presenter can change the key: 0 swallows it, the same code lets the toolkit type it as
    // usual, and another code is written in its place. WriteText raises a text event, so the
    // replaced character reaches SetValueText as well.
    Presenter().txtValue_KeyPress(box, key);
    if (key == 0) return;
    if (key == code)
        event.Skip();
    else
        txtValue_[size_t(box)]->WriteText(wxString(wxUniChar(static_cast<unsigned>(key))));
}

void frmView::CommitTypedBox() {
    ViewDialog& p = Presenter();
    if (!p.Loaded()) return;
    // Moving the focus away makes the box's focus handler run, but that handler only queues its
    // commit. UpdateTextBox therefore follows at once, so the value is settled before the click
    // goes further.
    if (p.FocusedBox() >= 0) cmdCommand_[0]->SetFocus();
    p.UpdateTextBox();
}

void frmView::Sync() {
    if (!cboType_) return;
    // Held until the end of the method, so that handlers set off by the updates below don't call
    // back into the presenter.
    syncing_ = true;
    const ViewDialog& p = Presenter();
    SetTitle(FromCp1252(p.Title()));
    SetHelpText(wxString::Format("%d", p.HelpContext()));
    chkOn_->SetValue(p.OnChecked());
    ShowList(lblType_, cboType_, p.TypeList());
    const int twips = TwipsY();
    for (int g = 0; g < 2; ++g) {
        const ViewDialog::FrameControl& f = p.SettingsFrame(g);
        wxStaticBox* frame = fraSettings_[size_t(g)];
        frame->SetLabel(FromCp1252(f.Caption));
        // Frame tops come in twips: at 15 twips per pixel a Top of 600 puts the frame at pixel 40.
        // A hidden frame stays where it was.
        if (f.Visible) frame->Move(kMargin, f.Top / twips);
        frame->Show(f.Visible);
        ShowList(lblSet_[size_t(g)], cboSet_[size_t(g)], p.SetList(g));
        const ViewDialog::ButtonControl& b = p.SetButton(g);
        if (cmdSet_[size_t(g)]->GetLabel() != FromCp1252(b.Caption)) {
            cmdSet_[size_t(g)]->SetLabel(FromCp1252(b.Caption));
            // The button was made to fit its caption exactly, so a new caption needs a new size.
            cmdSet_[size_t(g)]->SetSize(cmdSet_[size_t(g)]->GetBestSize());
        }
        cmdSet_[size_t(g)]->Show(b.Visible);
        cmdSet_[size_t(g)]->Enable(b.Enabled);
    }
    const ViewDialog::FrameControl& a = p.AttribFrame();
    fraAttrib_->SetLabel(FromCp1252(a.Caption));
    if (a.Visible) fraAttrib_->Move(kMargin, a.Top / twips);
    fraAttrib_->Show(a.Visible);
    for (int i = 0; i < 2; ++i) ShowList(lblAttrib_[size_t(i)], cboAttrib_[size_t(i)], p.AttribList(i));
    for (int b = 0; b < 4; ++b) {
        const ViewDialog::ValueControl& v = p.Value(b);
        lblValue_[size_t(b)]->SetLabel(FromCp1252(v.Caption));
        const wxString text = FromCp1252(v.Text);
        // ChangeValue sends no text event, unlike SetValue. Leaving equal text alone keeps the
        // caret in place while the user types, since a keystroke can lead back here through the
        // listener.
        if (txtValue_[size_t(b)]->GetValue() != text) txtValue_[size_t(b)]->ChangeValue(text);
        for (wxWindow* w : std::initializer_list<wxWindow*>{lblValue_[size_t(b)], txtValue_[size_t(b)],
                                                            spnValue_[size_t(b)]}) {
            w->Show(v.Visible);
            w->Enable(v.Enabled);
        }
    }
    const int width = kFrameWidth + 2 * kMargin;
    // ButtonTop is used as pixels, without the division that the frame tops need.
    buttonRow_->SetDimension(wxPoint(kMargin, p.ButtonTop()),
                             wxSize(kFrameWidth, ViewDialog::kButtonHeight));
    for (wxButton* b : cmdCommand_) b->SetSize(wxSize(b->GetSize().x, ViewDialog::kButtonHeight));
    // The client area ends one gap below the buttons, so the form grows and shrinks with the rows
    // the presenter stacks.
    SetClientSize(width, p.ButtonTop() + ViewDialog::kButtonHeight + ViewDialog::kButtonGap);
    syncing_ = false;
}

// Mode 1 of the dialog placement: level with the main window, right of its
// image pane.
void frmView::Place() {
    wxWindow* main = MainWindow();
    if (!main || main == this) {
        CentreOnScreen();
        return;
    }
    const int tx = std::max(1, Ports::System().TwipsPerPixelX());
    const int ty = TwipsY();
    const wxRect m = main->GetScreenRect();
    int splitterRight = 0;
    // GetRight is the last pixel inside the pane, hence the 1: a pane from 110 with width 500 ends
    // at 609, which gives 510 for a main window at 100. The result stays in pixels while the
    // rectangles below are in twips, and it is 0 if no pane is found.
    if (wxWindow* pane = main->FindWindow("picImage"))
        splitterRight = pane->GetScreenRect().GetRight() + 1 - m.x;
    const wxSize d = GetSize();
    Globals::WindowRect mainRect{m.x * tx, m.y * ty, m.width * tx, m.height * ty};
    Globals::WindowRect rect{0, 0, d.GetWidth() * tx, d.GetHeight() * ty};
    const wxRect screen = wxDisplay(0u).GetGeometry();
    // PlaceDialog works on rect in place; its left and top are then turned back into pixels for
    // Move.
    Globals::PlaceDialog(rect, 1, mainRect, splitterRight, tx, screen.width * tx, screen.height * ty);
    Move(rect.Left / tx, rect.Top / ty);
}

void frmView::OnCommand(int16_t index) {
    // The box being typed in commits before any button acts.
    if (Presenter().FocusedBox() >= 0) cmdCommand_[0]->SetFocus();
    // The dialog closes only when the presenter returns true; otherwise it stays open. Any closing
    // command other than OK reports cancel.
    if (Presenter().cmdCommand_Click(index)) EndModal(index == ViewDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
