/*
 * Shows one page of numbered image icons and lets the user select among them, with a scroll bar to
 * change the page. The icon panel and the dialog work on the same ImageSelection, held by
 * reference, so it must outlive both. Input goes to that object first, and Mirror then redraws the
 * controls from it. The panel reports its clicks through the Clicked callback, which the dialog
 * points at Mirror. The dialog ends once the selection object is no longer visible.
 */
#include "capture/forms/frmImage.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

// Icon sizes and gaps are in device-independent pixels and pass through FromDIP before use.
constexpr int kIconWidth = 64;
constexpr int kIconHeight = 40;
constexpr int kGap = 8;
constexpr int kRows = ImageSelection::kIcons / ImageSelection::kIconsPerRow;

}  // namespace

// Room is left for a gap before, between and after the icons: four columns give 4 * (64 + 8) + 8 =
// 296 wide, and three rows give 3 * (40 + 8) + 8 = 152 high.
IconPanel::IconPanel(wxWindow* parent, ImageSelection& selection)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition,
              parent->FromDIP(wxSize(ImageSelection::kIconsPerRow * (kIconWidth + kGap) + kGap,
                                     kRows * (kIconHeight + kGap) + kGap)),
              wxBORDER_SUNKEN),
      selection_(selection) {
    // wxAutoBufferedPaintDC requires this style. It also leaves the background to OnPaint, which
    // must clear it itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &IconPanel::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { ClickAt(e.GetPosition(), e.ShiftDown()); });
}

// Icons run left to right, then down. With four a row, icon 5 is in column 1 of row 1, so its
// corner is at x = 8 + 72 = 80 and y = 8 + 48 = 56 before scaling.
wxRect IconPanel::IconRect(int16_t k) const {
    const int col = k % ImageSelection::kIconsPerRow, row = k / ImageSelection::kIconsPerRow;
    return wxRect(FromDIP(kGap + col * (kIconWidth + kGap)), FromDIP(kGap + row * (kIconHeight + kGap)),
                  FromDIP(kIconWidth), FromDIP(kIconHeight));
}

// Tests the point against the same rectangles that OnPaint draws. A click in a gap or on a hidden
// icon changes nothing, and Clicked may be left unset.
void IconPanel::ClickAt(const wxPoint& point, bool shift) {
    for (int16_t k = 0; k < ImageSelection::kIcons; ++k) {
        if (!IconRect(k).Contains(point) || !selection_.IconVisible(k)) continue;
        selection_.ClickIcon(k, shift);
        Refresh(false);
        if (Clicked) Clicked();
        return;
    }
}

void IconPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE)));
    dc.Clear();
    dc.SetFont(GetFont().Bold());
    for (int16_t k = 0; k < ImageSelection::kIcons; ++k) {
        // Hidden icons leave their cell empty; the others keep their places.
        if (!selection_.IconVisible(k)) continue;
        const bool lit = selection_.IconSelected(k);
        const wxColour back = wxSystemSettings::GetColour(lit ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_BTNFACE);
        const wxColour text = wxSystemSettings::GetColour(lit ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_BTNTEXT);
        const wxRect r = IconRect(k);
        dc.SetBrush(wxBrush(back));
        dc.SetPen(wxPen(text));
        dc.DrawRectangle(r);
        dc.SetTextForeground(text);
        dc.DrawLabel(wxString(selection_.IconLabel(k)), r, wxALIGN_CENTER);
    }
}

frmImage::frmImage(wxWindow* parent, ImageSelection& selection)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCAPTION), selection_(selection) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    lblInstruct_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(340, 48)),
                                    wxST_NO_AUTORESIZE);
    top->Add(lblInstruct_, 0, wxALL | wxEXPAND, FromDIP(8));
    top->Add(new wxStaticText(this, wxID_ANY, "Available Image Samples"), 0, wxLEFT | wxRIGHT, FromDIP(8));

    auto* icons = new wxBoxSizer(wxHORIZONTAL);
    picContain_ = new IconPanel(this, selection_);
    vsbIcon_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxSize(-1, picContain_->GetSize().GetHeight()),
                               wxSB_VERTICAL);
    icons->Add(picContain_, 0);
    icons->Add(vsbIcon_, 0, wxEXPAND);
    top->Add(icons, 0, wxALL, FromDIP(8));
    lblImgCt_ = new wxStaticText(this, wxID_ANY, "Images selected: 0");
    top->Add(lblImgCt_, 0, wxLEFT | wxRIGHT, FromDIP(8));

    auto* png = new wxStaticBoxSizer(wxVERTICAL, this, "PNG Format");
    frmPng16_ = png->GetStaticBox();
    optPng_[0] = new wxRadioButton(frmPng16_, wxID_ANY, "8 bit color", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    optPng_[1] = new wxRadioButton(frmPng16_, wxID_ANY, "16 bit gray");
    // The 8 bit choice cannot be clicked, though Mirror still ticks it when the presenter's choice
    // is 0.
    optPng_[0]->Disable();
    png->Add(optPng_[0]);
    png->Add(optPng_[1]);
    top->Add(png, 0, wxALL, FromDIP(8));
    for (int16_t i = 0; i < 2; ++i)
        optPng_[size_t(i)]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { selection_.PngClick(i); });

    auto* warn = new wxBoxSizer(wxHORIZONTAL);
    picWarn_ = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX));
    lblWarn_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(300, 48)), wxST_NO_AUTORESIZE);
    warn->Add(picWarn_, 0, wxRIGHT, FromDIP(6));
    warn->Add(lblWarn_, 1);
    top->Add(warn, 0, wxALL | wxEXPAND, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[5] = {"Ok", "Cancel", "Help", "&Select All", "&Clear All"};
    const int ids[5] = {wxID_OK, wxID_CANCEL, wxID_HELP, wxID_ANY, wxID_ANY};
    // The index i is the button number given to the presenter, so the captions and ids must stay
    // in the order of ImageSelection's button constants.
    for (int16_t i = 0; i < 5; ++i) {
        cmdCommand_[size_t(i)] = new wxButton(this, ids[i], captions[i]);
        cmdCommand_[size_t(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
        buttons->Add(cmdCommand_[size_t(i)], 0, wxLEFT, FromDIP(4));
    }
    cmdCommand_[0]->SetDefault();
    top->Add(buttons, 0, wxALL, FromDIP(8));
    // F1 opens the dialog's help topic, as its Help button does.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_F1 && !e.HasAnyModifiers())
            OnCommand(ImageSelection::Help);
        else
            e.Skip();
    });
    // The event is not skipped, so closing the window takes the same path as the Cancel button
    // instead of the default close handling.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(ImageSelection::Cancel); });

    picContain_->Clicked = [this] { Mirror(); };
    vsbIcon_->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& e) {
        // The bar counts from 0 and the presenter's rows from 1, so position 0 becomes row 1.
        selection_.ScrollChange(int16_t(e.GetPosition() + 1));
        Mirror();
    });
    // These events track the bar while it is still moving, so the icons follow the drag instead of
    // waiting for the final change event.
    for (auto type : {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                      wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
        vsbIcon_->Bind(type, [this](wxScrollEvent& e) {
            selection_.ScrollChange(int16_t(e.GetPosition() + 1));
            Mirror();
        });

    SetSizerAndFit(top);
    Mirror();
    CentreOnParent();
}

void frmImage::ShowDialog(wxWindow* parent, ImageSelection& selection) {
    frmImage dialog(parent ? parent : MainWindow(), selection);
    dialog.ShowModal();
}

// Safe to repeat after any change, since it reads everything from the presenter and sends nothing
// back.
void frmImage::Mirror() {
    SetTitle(FromUtf8(selection_.Caption()));
    lblInstruct_->SetLabel(FromUtf8(selection_.Instructions()));
    // Wrap puts line breaks into the label itself, so the full text is set again before each wrap.
    // The label's fixed size supplies the width.
    lblInstruct_->Wrap(lblInstruct_->GetClientSize().GetWidth());
    // The bar's positions count from 0; the presenter's rows from 1.
    const int range = selection_.ScrollMax() - selection_.ScrollMin() + 1;
    // With rows 1 to 7 and a thumb of 1, the range is 7 and the positions run from 0 to 6.
    vsbIcon_->SetScrollbar(selection_.ScrollValue() - selection_.ScrollMin(), 1, range, selection_.LargeChange());
    vsbIcon_->Enable(selection_.ScrollEnabled());
    lblImgCt_->SetLabel(FromUtf8(selection_.CountText()));
    frmPng16_->Show(selection_.PngFrameVisible());
    for (int i = 0; i < 2; ++i) {
        // The radio buttons are shown and hidden along with the frame around them.
        optPng_[size_t(i)]->Show(selection_.PngFrameVisible());
        optPng_[size_t(i)]->SetValue(selection_.PngChoice() == i);
    }
    lblWarn_->SetLabel(FromUtf8(selection_.WarningText()));
    lblWarn_->Wrap(lblWarn_->GetClientSize().GetWidth());
    lblWarn_->Show(selection_.WarningShown());
    picWarn_->Show(selection_.WarningShown());
    cmdCommand_[ImageSelection::Ok]->Enable(selection_.OkEnabled());
    picContain_->Refresh(false);
}

// Buttons that leave the presenter visible only refresh the dialog. When the presenter hides, the
// modal loop ends with wxID_OK for Ok and wxID_CANCEL for anything else.
void frmImage::OnCommand(int16_t button) {
    selection_.Click(button);
    if (!selection_.Visible()) {
        if (IsModal()) EndModal(button == ImageSelection::Ok ? wxID_OK : wxID_CANCEL);
        return;
    }
    Mirror();
}

}  // namespace forms
