/*
 * Shows the read-out choices held by the ResolutionDialog presenter and hands the user's picks
 * back to it. A handler calls the presenter and then Sync, which copies the presenter's state into
 * the controls; the presenter can also start Sync through the listener set in the constructor.
 * syncing_ is true during that copy, so handlers ignore changes made by it. The listener holds a
 * pointer to this window and is therefore cleared before the window goes.
 */
#include "camsetup/forms/frmRes.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

// PixelPattern splits this into 8 cells a side, 4 pixels each, so it must stay a multiple of 8 to
// fill the bitmap.
constexpr int kPatternSize = 32;

// ImgCrsr(2)-(4): every pixel, alternate pixels, alternate pixels at a
// lower depth.
wxBitmap PixelPattern(int16_t picture) {
    wxBitmap bitmap(kPatternSize, kPatternSize);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const int cell = kPatternSize / 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = true;
            // Pictures 3 and 4 draw a cell only where both x and y are even, 16 of the 64; picture
            // 2 draws them all.
            if (picture >= 3) on = x % 2 == 0 && y % 2 == 0;
            if (!on) continue;
            dc.SetBrush(picture == 4 ? *wxLIGHT_GREY_BRUSH : *wxBLACK_BRUSH);
            dc.SetPen(*wxTRANSPARENT_PEN);
            // One pixel short each way, so a cell of 4 gets a 3 by 3 square and a white line
            // separates neighbours.
            dc.DrawRectangle(x * cell, y * cell, cell - 1, cell - 1);
        }
    // The bitmap must be released from the DC before it is used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

frmRes::frmRes(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Capture Resolution", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    Camera::ResolutionDialog& p = Presenter();
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* fraRes = new wxStaticBoxSizer(wxVERTICAL, this, "Sub-sampling");
    wxWindow* box = fraRes->GetStaticBox();
    fraRes->Add(new wxStaticText(box, wxID_ANY, "Resolution and Depth"), 0, wxALL, FromDIP(4));
    cboRes_ = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(180), -1));
    fraRes->Add(cboRes_, 0, wxALL, FromDIP(4));
    auto* notes = new wxBoxSizer(wxHORIZONTAL);
    imgPixelSize_ = new wxStaticBitmap(box, wxID_ANY, PixelPattern(2));
    auto* texts = new wxBoxSizer(wxVERTICAL);
    lblDeciNote_ = new wxStaticText(box, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(170), -1));
    lblDeci_ = new wxStaticText(box, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(170), -1));
    texts->Add(lblDeciNote_);
    texts->Add(lblDeci_, 0, wxTOP, FromDIP(4));
    notes->Add(imgPixelSize_, 0, wxALL, FromDIP(4));
    notes->Add(texts, 0, wxALL, FromDIP(4));
    fraRes->Add(notes);
    top->Add(fraRes, 0, wxEXPAND | wxALL, FromDIP(8));

    chkFlipY_ = new wxCheckBox(this, wxID_ANY, "Invert Y Axis");
    top->Add(chkFlipY_, 0, wxLEFT | wxRIGHT, FromDIP(12));

    // Created hidden; no code shows them.
    chkFullArray_ = new wxCheckBox(this, wxID_ANY, "Full Array");
    chkFullArray_->Hide();
    for (size_t i = 0; i < 2; ++i) {
        txtResArea_[i] = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
        txtResArea_[i]->Hide();
    }
    fraPan_ = new wxPanel(this);
    // One blank pixel gives the control a valid bitmap until Sync has a thumbnail to show.
    leadPanArray_ = new wxStaticBitmap(fraPan_, wxID_ANY, wxBitmap(1, 1));
    for (size_t i = 0; i < 2; ++i)
        txtPanPos_[i] = new wxTextCtrl(fraPan_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    fraPan_->Hide();

    top->Add(MakeCommandButtons(this, cmdCommand_, [this](int16_t i) { OnCommand(i); }), 0, wxEXPAND | wxALL,
             FromDIP(8));

    cboRes_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (syncing_) return;
        Presenter().CboResClick(cboRes_->GetSelection());
        Sync();
    });
    chkFlipY_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (syncing_) return;
        Presenter().ChkFlipYClick(chkFlipY_->GetValue());
        Sync();
    });
    chkFullArray_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (syncing_) return;
        Presenter().ChkFullArrayClick(chkFullArray_->GetValue());
        Sync();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Camera::ResolutionDialog::Cancel); });

    // Set after the controls exist and before Load, so a notification sent while loading finds
    // everything Sync touches. The direct Sync afterwards fills the window even if none was sent.
    p.SetListener([this] { Sync(); });
    p.Load();
    Sync();
    SetSizerAndFit(top);
    CentreOnParent();
}

// The listener goes first, so nothing Unload does can call Sync on a window being destroyed.
// Loaded() skips the Unload when a command has already done it.
frmRes::~frmRes() {
    Presenter().SetListener(nullptr);
    if (Presenter().Loaded()) Presenter().Unload();
}

void frmRes::ShowDialog(wxWindow* parent) {
    // The dialog lives on the stack: ShowModal returns after EndModal, and leaving the function
    // runs the destructor. A null parent means the main window.
    frmRes dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmRes::Sync() {
    if (!cboRes_) return;
    syncing_ = true;
    const Camera::ResolutionDialog& p = Presenter();
    // Refilled only when the number of entries differs, so an ordinary refresh leaves the list
    // standing.
    if (cboRes_->GetCount() != p.Entries().size()) {
        cboRes_->Clear();
        for (const std::string& e : p.Entries()) cboRes_->Append(FromCp1252(e));
    }
    // A negative index means no choice and clears the selection.
    cboRes_->SetSelection(p.Selected() >= 0 ? p.Selected() : wxNOT_FOUND);
    lblDeciNote_->SetLabel(FromCp1252(p.SpeedNote()));
    lblDeci_->SetLabel(FromCp1252(p.PixelNote()));
    // A negative picture number has no pattern: the control gets a blank bitmap of the same size
    // and is hidden on the next line.
    imgPixelSize_->SetBitmap(p.PixelPicture() >= 0 ? PixelPattern(p.PixelPicture()) : wxBitmap(kPatternSize, kPatternSize));
    imgPixelSize_->Show(p.PixelPicture() >= 0);
    chkFlipY_->SetValue(p.FlipChecked());
    chkFullArray_->SetValue(p.FullArrayChecked());
    txtResArea_[0]->ChangeValue(wxString::Format("%d", p.AreaWidth()));
    txtResArea_[1]->ChangeValue(wxString::Format("%d", p.AreaHeight()));
    txtPanPos_[0]->ChangeValue(wxString::Format("%d", p.PanRect().X));
    txtPanPos_[1]->ChangeValue(wxString::Format("%d", p.PanRect().Y));
    // The thumbnail, grey from its 16-bit samples.
    const std::vector<uint16_t>& picture = p.Picture();
    const int w = p.ThumbnailWidth(), h = p.ThumbnailHeight(), stride = p.ThumbnailStride();
    // The last row must end within the samples, so the full stride times height is checked before
    // anything is read.
    if (!picture.empty() && w > 0 && h > 0 && size_t(stride) * size_t(h) <= picture.size()) {
        wxImage image(w, h);
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Source rows are stride samples apart and may be longer than w, while the image
                // is packed at w pixels of 3 bytes. The high byte becomes the grey level, so a
                // sample of 51200 gives 200. With w = 100, pixel x 2, y 1 is written at byte (100
                // + 2) * 3 = 306.
                const unsigned char v = static_cast<unsigned char>(picture[size_t(y) * size_t(stride) + size_t(x)] >> 8);
                std::fill_n(rgb + (size_t(y) * size_t(w) + size_t(x)) * 3, 3, v);
            }
        leadPanArray_->SetBitmap(wxBitmap(image));
    }
    syncing_ = false;
}

void frmRes::OnCommand(int16_t index) {
    // CommandClick returning false keeps the dialog open. EndModal needs a running ShowModal,
    // which ShowDialog provides.
    if (Presenter().CommandClick(index)) EndModal(index == Camera::ResolutionDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
