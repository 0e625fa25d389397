#include "analysis/forms/ResultsGridView.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cairo.h>

#include <algorithm>

#include "analysis/forms/QuickText.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

wxColour SystemColourOf(Results::SystemColour c) {
    return wxSystemSettings::GetColour(c == Results::SystemColour::WindowText ? wxSYS_COLOUR_WINDOWTEXT
                                                                              : wxSYS_COLOUR_WINDOW);
}

// Draws a cell's text left-aligned and centred in height as it is, clipped
// to the cell: the stock renderer measures every text it draws (to align
// and to cut it) and the grid repaints many cells per sample.
class PlainTextRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& whole, int row, int col,
              bool isSelected) override {
        // The grid draws no lines itself (it would draw all of them at every
        // paint): each cell draws its own right and bottom line where the
        // grid would, and keeps the rest.
        const wxRect rect(whole.x, whole.y, whole.width - 1, whole.height - 1);
        DrawLines(grid, dc, whole);
        wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        const wxString text = grid.GetCellValue(row, col);
        if (text.empty()) return;
        SetTextColoursAndFont(grid, attr, dc, isSelected);
        if (charHeight_ == 0) charHeight_ = dc.GetCharHeight();
        const int x = rect.x + kMargin, y = rect.y + (rect.height - charHeight_) / 2;
        // From glyphs shaped once where it can, without a clip when the text
        // fits the cell (the usual case: setting and dropping a clip costs
        // more than drawing the glyphs).
        if (charHeight_ <= rect.height && DrawQuickText(dc, text, x, y, rect.GetRight() + 1 - x)) return;
        wxDCClipper clip(dc, rect);
        // Otherwise straight to the graphics context where there is one: the
        // device context would measure the text again only to widen a
        // bounding box nothing reads. It carries the font and colour just set.
        if (DrawQuickText(dc, text, x, y)) return;
        if (wxGraphicsContext* gc = dc.GetGraphicsContext())
            gc->DrawText(text, x, y);
        else
            dc.DrawText(text, x, y);
    }
    wxGridCellRenderer* Clone() const override { return new PlainTextRenderer; }

private:
    static void DrawLines(wxGrid& grid, wxDC& dc, const wxRect& whole) {
        const wxColour colour = grid.GetGridLineColour();
        if (wxGraphicsContext* gc = dc.GetGraphicsContext())
            if (auto* cr = static_cast<cairo_t*>(gc->GetNativeContext())) {
                cairo_save(cr);
                cairo_set_source_rgb(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
                cairo_rectangle(cr, whole.GetRight(), whole.y, 1, whole.height);
                cairo_rectangle(cr, whole.x, whole.GetBottom(), whole.width - 1, 1);
                cairo_fill(cr);
                cairo_restore(cr);
                return;
            }
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(colour));
        dc.DrawRectangle(whole.GetRight(), whole.y, 1, whole.height);
        dc.DrawRectangle(whole.x, whole.GetBottom(), whole.width - 1, 1);
    }

    static constexpr int kMargin = 2;
    int charHeight_ = 0;  // of the grid's one font
};

}  // namespace

CaptionText::CaptionText(wxWindow* parent)
    : wxControl(parent, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Held rather than looked up in the theme at every paint.
    m_font = GetFont();
    m_foregroundColour = GetForegroundColour();
    m_backgroundColour = parent->GetBackgroundColour();
    Bind(wxEVT_PAINT, &CaptionText::OnPaint, this);
}

void CaptionText::SetLabel(const wxString& label) {
    if (label == GetLabel()) return;
    wxControl::SetLabel(label);
    Refresh(false);
}

wxSize CaptionText::DoGetBestSize() const {
    int width = 0, height = 0;
    GetTextExtent(GetLabel().empty() ? wxString("X") : GetLabel(), &width, &height, nullptr, nullptr, &m_font);
    return wxSize(GetLabel().empty() ? 0 : width, height);
}

void CaptionText::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(m_backgroundColour));
    dc.Clear();
    dc.SetFont(m_font);
    dc.SetTextForeground(m_foregroundColour);
    if (DrawQuickText(dc, GetLabel(), 0, 0)) return;
    if (wxGraphicsContext* gc = dc.GetGraphicsContext())
        gc->DrawText(GetLabel(), 0, 0);
    else
        dc.DrawText(GetLabel(), 0, 0);
}

ResultsGridView::ResultsGridView(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
    auto* header = new wxPanel(this, wxID_ANY);
    // The caption changes with every sample; it keeps the header's width.
    lblResultsHeader_ = new CaptionText(header);
    header->Bind(wxEVT_SIZE, [this, header](wxSizeEvent& e) {
        e.Skip();
        lblResultsHeader_->SetSize(header->GetClientSize());
    });
    for (auto& label : lblStatsHdr_) {
        label = new wxStaticText(header, wxID_ANY, "", wxPoint(0, 0), wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxBORDER_SIMPLE);
        label->Hide();
    }
    header->SetMinSize(wxSize(-1, GetCharHeight() + FromDIP(4)));

    grdResults_ = new wxGrid(this, wxID_ANY);
    grdResults_->CreateGrid(1, 3);
    grdResults_->SetRowLabelSize(0);
    grdResults_->SetColLabelSize(0);
    grdResults_->EnableEditing(false);
    grdResults_->EnableDragGridSize(false);
    grdResults_->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    grdResults_->SetDefaultRenderer(new PlainTextRenderer);
    // The renderer clips every text to its cell, so no text runs over into
    // an empty neighbour; without this the grid would still repaint the
    // text to the left of every empty cell it repaints (a group's caption
    // beside its empty value cells, at every sample).
    grdResults_->SetDefaultCellOverflow(false);
    grdResults_->EnableGridLines(false);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(header, 0, wxEXPAND);
    sizer->Add(grdResults_, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { LayoutColumns(); });
    });
    Results::Grid().SetListener([this](Results::GridState::Change c) { OnChange(c); });
    Mirror();
}

ResultsGridView::~ResultsGridView() { Results::Grid().SetListener(nullptr); }

void ResultsGridView::Mirror() {
    Results::Grid().ClearPending();
    MirrorShape();
    MirrorColours();
    MirrorHeader();
    MirrorVisible();
}

// Redraw came back on: only what changed meanwhile is brought over. The
// results routine turns Redraw off and on around every sample, so this is
// the per-frame path: changed cells get their text, nothing is measured.
void ResultsGridView::MirrorPending() {
    Results::GridState& s = Results::Grid();
    using C = Results::GridState::Change;
    const bool shape = s.Pending(C::Shape), colours = s.Pending(C::Colours), header = s.Pending(C::Header),
               visible = s.Pending(C::Visible);
    s.ClearPending();
    if (shape)
        MirrorShape();
    else
        MirrorChangedCells();
    if (colours) MirrorColours();
    if (header) MirrorHeader();
    if (visible) MirrorVisible();
}

void ResultsGridView::MirrorVisible() {
    if (grdResults_->IsShown() == Results::Grid().Visible()) return;
    grdResults_->Show(Results::Grid().Visible());
    Layout();
}

void ResultsGridView::OnChange(Results::GridState::Change change) {
    using C = Results::GridState::Change;
    switch (change) {
        case C::Shape: MirrorShape(); break;
        case C::Cells: MirrorChangedCells(); break;
        case C::Colours: MirrorColours(); break;
        case C::Header: MirrorHeader(); break;
        case C::Visible: MirrorVisible(); break;
        case C::Cursor: break;
        case C::Redraw:
            if (Results::Grid().Redraw()) MirrorPending();
            break;
    }
}

void ResultsGridView::MirrorShape() {
    const Results::GridState& s = Results::Grid();
    grdResults_->BeginBatch();
    const int rows = grdResults_->GetNumberRows(), cols = grdResults_->GetNumberCols();
    if (rows < s.Rows()) grdResults_->AppendRows(s.Rows() - rows);
    if (rows > s.Rows()) grdResults_->DeleteRows(s.Rows(), rows - s.Rows());
    if (cols < s.Cols()) grdResults_->AppendCols(s.Cols() - cols);
    if (cols > s.Cols()) grdResults_->DeleteCols(s.Cols(), cols - s.Cols());
    // The label column is the fixed one.
    auto* fixed = new wxGridCellAttr;
    fixed->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    fixed->SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    grdResults_->SetColAttr(0, fixed);
    grdResults_->EndBatch();
    MirrorCells();
    LayoutColumns();
}

void ResultsGridView::MirrorCells() {
    Results::GridState& s = Results::Grid();
    grdResults_->BeginBatch();
    for (int r = 0; r < std::min(s.Rows(), grdResults_->GetNumberRows()); ++r)
        for (int c = 0; c < std::min(s.Cols(), grdResults_->GetNumberCols()); ++c) {
            const wxString text = FromCp1252(s.Text(r, c));
            if (grdResults_->GetCellValue(r, c) != text) grdResults_->SetCellValue(r, c, text);
        }
    grdResults_->EndBatch();
    s.ClearChangedCells();
}

// Each changed cell takes its text; the grid repaints those cells alone
// (the grid's own setter would repaint the cell's whole row, label and all).
void ResultsGridView::MirrorChangedCells() {
    Results::GridState& s = Results::Grid();
    const int rows = std::min(s.Rows(), grdResults_->GetNumberRows());
    const int cols = std::min(s.Cols(), grdResults_->GetNumberCols());
    wxGridTableBase* table = grdResults_->GetTable();
    for (int index : s.ChangedCells()) {
        const int r = index / s.Cols(), c = index % s.Cols();
        if (r >= rows || c >= cols) continue;
        const wxString text = FromCp1252(s.Text(r, c));
        if (table->GetValue(r, c) == text) continue;
        table->SetValue(r, c, text);
        grdResults_->RefreshBlock(r, c, r, c);
    }
    s.ClearChangedCells();
}

void ResultsGridView::MirrorColours() {
    const Results::GridState& s = Results::Grid();
    grdResults_->SetDefaultCellBackgroundColour(SystemColourOf(s.BackColor()));
    grdResults_->SetDefaultCellTextColour(SystemColourOf(s.ForeColor()));
    grdResults_->ForceRefresh();
}

void ResultsGridView::MirrorHeader() {
    const Results::GridState& s = Results::Grid();
    const auto label = [](wxControl* l, const std::string& text) {
        const wxString t = FromCp1252(text);
        if (l->GetLabel() != t) l->SetLabel(t);
    };
    label(lblResultsHeader_, s.HeaderCaption());
    lblResultsHeader_->Show(s.HeaderVisible());
    for (size_t i = 0; i < lblStatsHdr_.size(); ++i) label(lblStatsHdr_[i], s.StatsHeaders()[i]);
    // The captions keep their places: those follow the columns (the
    // sample's caption changes with every sample, the columns do not).
}

void ResultsGridView::LayoutColumns() {
    const int cols = grdResults_->GetNumberCols();
    if (cols < 1) return;
    const int width = grdResults_->GetSize().GetWidth();
    std::vector<int> widths;
    if (sizer_) widths = sizer_(width, cols);
    if (int(widths.size()) != cols) widths.assign(size_t(cols), width / cols);
    grdResults_->BeginBatch();
    for (int c = 0; c < cols; ++c) grdResults_->SetColSize(c, std::max(widths[size_t(c)], 0));
    grdResults_->EndBatch();
    // The statistics captions stand above their columns, as wide as they.
    const int height = lblResultsHeader_->GetParent()->GetClientSize().GetHeight();
    int x = 0;
    for (int c = 0; c < cols; ++c) {
        if (c >= 3 && c - 3 < int(lblStatsHdr_.size()))
            lblStatsHdr_[size_t(c - 3)]->SetSize(x, 0, grdResults_->GetColSize(c), height);
        x += grdResults_->GetColSize(c);
    }
    ShowStatsHeaders(statsHeadersShown_);
}

void ResultsGridView::SetColumnSizer(ColumnSizer sizer) {
    sizer_ = std::move(sizer);
    LayoutColumns();
}

void ResultsGridView::ShowStatsHeaders(bool shown) {
    statsHeadersShown_ = shown;
    const int cols = grdResults_->GetNumberCols();
    for (size_t i = 0; i < lblStatsHdr_.size(); ++i) {
        const bool show = shown && int(i) + 3 < cols;
        if (lblStatsHdr_[i]->IsShown() != show) lblStatsHdr_[i]->Show(show);
        if (show) lblStatsHdr_[i]->Raise();
    }
}

}  // namespace forms
