/*
 * Shows the finished report on screen as a scrollable page. ShowReport fills the model first and
 * opens the window only if that succeeded. The constructor turns the model's two pictures into
 * bitmaps once, while the labels are read from the model at each paint. Positions in the model are
 * twips and are divided down to pixels here. Saving, printing and copying the plot go to the
 * Reports functions, whose answer decides whether the window closes.
 */
#include "reports/forms/frmReport.h"

#include <wx/dcclient.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "core/Brixel.h"
#include "core/forms/FormHelpers.h"
#include "core/forms/WxPicturePorts.h"
#include "reports/Report.h"

namespace forms {
namespace {

// Twips per pixel at 96 dots per inch: 1440 / 96.
constexpr int kTwips = 15;
// Letter paper and the window's largest size, in twips.
constexpr int kPageWidth = 12240;
// In pixels the page is 12240 / 15 = 816 wide and 15840 / 15 = 1056 high.
constexpr int kPageHeight = 15840;

// The division drops fractions, so a label at 100 twips lands on pixel 6.
wxRect ToPixels(const Reports::Label& l) {
    return wxRect(l.Left / kTwips, l.Top / kTwips, l.Width / kTwips, l.Height / kTwips);
}

}  // namespace

frmReport::frmReport(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Reports::kWindowCaption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER) {
    wxImage icon;
    // If the icon cannot be read, the window keeps its default one.
    if (icon.LoadFile(FromUtf8(Brixel::gsProgramFolder + Reports::kIconFile), wxBITMAP_TYPE_PNG)) {
        wxIcon i;
        i.CopyFromBitmap(wxBitmap(icon));
        SetIcon(i);
    }
    const Reports::ReportModel& m = Reports::Model();
    // The bitmaps are made once, so the model must be filled before the window is built.
    logo_ = WxPicturePorts::ToBitmap(m.Logo);
    view_ = WxPicturePorts::ToBitmap(m.View);

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const char* const captions[] = {"&Save", "&Print", "&Cancel"};
    for (size_t i = 0; i < cmdCommand_.size(); ++i) {
        // The wxID_CANCEL id makes Escape and the close box act like this button. The captions
        // must stay in the order of the Command values, as the position is cast to one.
        cmdCommand_[i] = new wxButton(this, i == Cancel ? wxID_CANCEL : wxID_ANY, captions[i]);
        const auto c = Command(i);
        cmdCommand_[i]->Bind(wxEVT_BUTTON, [this, c](wxCommandEvent&) { OnCommand(c); });
        buttons->Add(cmdCommand_[i], 0, wxALL, FromDIP(4));
    }
    top->Add(buttons, 0);
    // The page scrolls in large steps of 3000 twips and small ones of 400.
    scroller_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL);
    page_ = new wxWindow(scroller_, wxID_ANY, wxPoint(0, 0), wxSize(kPageWidth / kTwips, kPageHeight / kTwips));
    // With this style the system does not erase the background, so OnPaintPage has to clear the
    // whole page itself.
    page_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    page_->Bind(wxEVT_PAINT, &frmReport::OnPaintPage, this);
    page_->Bind(wxEVT_RIGHT_DOWN, &frmReport::OnPageRightDown, this);
    scroller_->SetVirtualSize(page_->GetSize());
    scroller_->SetScrollRate(400 / kTwips, 400 / kTwips);
    top->Add(scroller_, 1, wxEXPAND);
    SetSizer(top);
    SetMaxSize(wxSize(kPageWidth / kTwips, kPageHeight / kTwips));
    // The height is limited to the screen less 40 pixels: on a display 1080 high the window gets
    // 1040 and the page scrolls.
    SetSize(wxSize(kPageWidth / kTwips, std::min(kPageHeight / kTwips, wxGetDisplaySize().GetHeight() - 40)));
    // The menu opens on page_, and its command event climbs through the parents to this dialog.
    Bind(wxEVT_MENU, [](wxCommandEvent&) { Reports::CopyPlot(); }, kCopyPlotId);
    CentreOnParent();
}

// Painting and the right-click test both use this rectangle, so the menu area matches the drawn
// picture.
wxRect frmReport::ImageRect() const { return ToPixels(Reports::Model().Image1); }

void frmReport::OnPaintPage(wxPaintEvent&) {
    wxPaintDC dc(page_);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxBLACK);
    const Reports::ReportModel& m = Reports::Model();
    // Captions fit their labels: the screen shows the fonts a little wider
    // than paper does.
    wxFont normal(wxFontInfo(7).FaceName("Verdana"));
    dc.SetFont(wxFontInfo(14).FaceName("Verdana").Bold());
    dc.DrawText(FromCp1252(m.lblReportHeader.Caption), m.lblReportHeader.Left / kTwips, m.lblReportHeader.Top / kTwips);
    if (logo_.IsOk()) {
        const int width = 1680 / kTwips;
        // The height follows the logo's proportions: at 112 pixels wide, a 400 by 100 logo becomes
        // 28 high.
        wxImage scaled = logo_.ConvertToImage().Scale(width, width * logo_.GetHeight() / logo_.GetWidth(),
                                                       wxIMAGE_QUALITY_HIGH);
        // The right edge lies at (12240 - 1800) / 15 = 696, so the logo starts at 696 - 112 = 584.
        dc.DrawBitmap(wxBitmap(scaled), (kPageWidth - 1800) / kTwips - width, 450 / kTwips);
    }
    const wxRect image = ImageRect();
    if (view_.IsOk())
        dc.DrawBitmap(wxBitmap(view_.ConvertToImage().Scale(image.width, image.height)), image.GetTopLeft());
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // One pixel larger on each side, so the frame lies around the picture and not over it.
    dc.DrawRectangle(wxRect(image).Inflate(1));
    dc.SetFont(normal);
    auto draw = [&dc](const Reports::Label& l) {
        if (l.Visible && !l.Caption.empty()) dc.DrawText(FromCp1252(l.Caption), l.Left / kTwips, l.Top / kTwips);
    };
    for (const auto& l : m.lblReportFooterCol1) draw(l);
    for (const auto& l : m.lblReportFooterCol2) draw(l);
    for (const auto& l : m.lblReportFooterCol3) draw(l);
    for (const auto& l : m.lblReportFooterOptCol1) draw(l);
    for (const auto& l : m.lblReportFooterOptCol2) draw(l);
    for (const auto& l : m.lblReportCommentsOpt) draw(l);
    dc.SetFont(normal.Underlined());
    draw(m.lblCalculations);
    dc.SetFont(normal);
    for (const auto& column : m.lblCalcs)
        for (const auto& l : column) draw(l);
    // The separator is drawn only when row 20, the first row of the second group, is visible.
    if (m.RowVisible(Reports::kGroupRows))
        dc.DrawLine(m.LineX / kTwips, m.LineTop / kTwips, m.LineX / kTwips, m.LineBottom / kTwips);
}

void frmReport::OnPageRightDown(wxMouseEvent& event) {
    // The event comes from page_, which moves with the scrolling, so its position is already in
    // page coordinates.
    if (!ImageRect().Contains(event.GetPosition())) return;
    wxMenu plot("Plot");
    plot.Append(kCopyPlotId, "Copy plot");
    page_->PopupMenu(&plot, event.GetPosition());
}

void frmReport::OnCommand(Command c) {
    bool close = true;
    switch (c) {
        case Save: close = Reports::SaveCommand(); break;
        case Print: close = Reports::PrintCommand(); break;
        case Cancel: break;
    }
    // A save or print that reports false leaves the window open for another try.
    if (!close) return;
    EndModal(c == Cancel ? wxID_CANCEL : wxID_OK);
    if (wxWindow* main = MainWindow(); main && main != this) main->SetFocus();
}

void frmReport::ShowReport(wxWindow* parent) {
    // Without a sample GenerateReport has already told the user, so no window opens.
    if (!Reports::GenerateReport()) return;
    frmReport dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

}  // namespace forms
