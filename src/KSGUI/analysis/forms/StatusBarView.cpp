#include "analysis/forms/StatusBarView.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include "analysis/StatusBar.h"
#include "analysis/forms/QuickText.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {
constexpr int kFieldPadding = 4;
}

StatusBarView::StatusBarView(wxWindow* parent, wxWindowID id) : wxStatusBar(parent, id, wxSTB_SIZEGRIP) {
    cal_ = MakePanelBitmap(StatusBar::kCalBitmap);
    uncal_ = MakePanelBitmap(StatusBar::kUncalBitmap);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The bar's font, held rather than looked up in the theme at every paint.
    m_font = GetFont();
    TakeColours();
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
        TakeColours();
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_PAINT, &StatusBarView::OnPaint, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DCLICK,
                      wxEVT_MOTION})
        Bind(type, &StatusBarView::OnMouse, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        Mirror();
    });
    StatusBar::Bar().SetListener([this](int panel) { MirrorPanel(panel); });
    Mirror();
}

StatusBarView::~StatusBarView() { StatusBar::Bar().SetListener(nullptr); }

void StatusBarView::TakeColours() {
    face_ = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    shadow_ = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    text_ = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    greyText_ = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    m_foregroundColour = text_;
    m_backgroundColour = face_;
}

wxBitmap StatusBarView::MakePanelBitmap(int16_t picture) {
    const bool cal = picture == StatusBar::kCalBitmap;
    wxBitmap bitmap(37, 13);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(cal ? wxColour(0, 192, 0) : wxColour(208, 0, 0)));
    dc.Clear();
    wxFont font(wxFontInfo(wxSize(0, 10)).Family(wxFONTFAMILY_SWISS).Bold());
    dc.SetFont(font);
    dc.SetTextForeground(cal ? *wxBLACK : *wxWHITE);
    const wxString word = cal ? "CAL" : "UNCAL";
    const wxSize extent = dc.GetTextExtent(word);
    dc.DrawText(word, (37 - extent.GetWidth()) / 2, (13 - extent.GetHeight()) / 2);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

void StatusBarView::Mirror() {
    const StatusBar::BarState& bar = StatusBar::Bar();
    panels_.clear();
    std::vector<int> widths;
    int fixed = 0, springs = 0;
    for (int p = 1; p <= StatusBar::kPanelCount; ++p) {
        const StatusBar::Panel& panel = bar.Get(p);
        if (!panel.Visible) continue;
        panels_.push_back(p);
        const int width = std::max(panel.Width, panel.MinWidth) + kFieldPadding;
        widths.push_back(width);
        if (panel.Sizing == StatusBar::AutoSize::Spring)
            ++springs;
        else
            fixed += width;
    }
    // Spring panels share the free space but never get narrower than their
    // minimum width (the bar is then cut at its right end).
    const int free = GetClientSize().GetWidth() - fixed;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const StatusBar::Panel& panel = bar.Get(panels_[i]);
        if (panel.Sizing == StatusBar::AutoSize::Spring)
            widths[i] = std::max(panel.MinWidth + kFieldPadding, springs ? free / springs : 0);
    }
    if (panels_.empty()) {
        panels_.push_back(0);
        widths.push_back(-1);
    }
    // A new set of fields or widths redraws the bar; otherwise only the
    // fields whose text changed are invalidated.
    if (GetFieldsCount() != int(widths.size()) || widths != widths_) {
        if (GetFieldsCount() != int(widths.size())) SetFieldsCount(int(widths.size()));
        SetStatusWidths(int(widths.size()), widths.data());
        widths_ = widths;
        Refresh();
    }
    for (size_t i = 0; i < panels_.size(); ++i) {
        const wxString text = panels_[i] ? FromCp1252(bar.Get(panels_[i]).Text) : wxString();
        if (GetStatusText(int(i)) != text) SetStatusText(text, int(i));
    }
}

void StatusBarView::MirrorPanel(int panel) {
    Mirror();
    // Its picture or greying may have changed with the text as it was.
    const int field = panel > 0 ? FieldOfPanel(panel) : -1;
    if (field >= 0)
        DoUpdateStatusText(field);
    else
        Refresh();
}

void StatusBarView::DoUpdateStatusText(int field) {
    wxRect rect;
    if (GetFieldRect(field, rect)) RefreshRect(rect, false);
}

int StatusBarView::PanelOfField(int field) const {
    return field >= 0 && field < int(panels_.size()) ? panels_[size_t(field)] : 0;
}

int StatusBarView::FieldOfPanel(int panel) const {
    for (size_t i = 0; i < panels_.size(); ++i)
        if (panels_[i] == panel) return int(i);
    return -1;
}

int StatusBarView::PanelAt(const wxPoint& point) const {
    for (int f = 0; f < GetFieldsCount(); ++f) {
        wxRect rect;
        if (GetFieldRect(f, rect) && rect.Contains(point)) return PanelOfField(f);
    }
    return 0;
}

void StatusBarView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(face_));
    dc.Clear();
    dc.SetFont(m_font);
    if (charHeight_ == 0) charHeight_ = dc.GetCharHeight();
    const StatusBar::BarState& bar = StatusBar::Bar();
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    for (int f = 0; f < GetFieldsCount(); ++f) {
        const int p = PanelOfField(f);
        wxRect rect;
        if (!p || !GetFieldRect(f, rect)) continue;
        // Only the fields invalidated since the last paint are drawn again.
        if (GetUpdateRegion().Contains(rect) == wxOutRegion) continue;
        const StatusBar::Panel& panel = bar.Get(p);
        dc.SetPen(wxPen(shadow_));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(rect);
        int x = rect.x + kFieldPadding / 2 + 1;
        const bool picture = panel.Picture == StatusBar::kCalBitmap || panel.Picture == StatusBar::kUncalBitmap;
        dc.SetTextForeground(panel.Enabled ? text_ : greyText_);
        const wxString text = FromCp1252(panel.Text);
        const int y = rect.y + (rect.height - charHeight_) / 2;
        // From glyphs shaped once where it can, without a clip when the text
        // fits inside the field's frame (setting and dropping a clip costs
        // more than drawing the glyphs).
        if (!picture && charHeight_ <= rect.height && DrawQuickText(dc, text, x, y, rect.GetRight() - x)) continue;
        dc.SetClippingRegion(rect);
        if (picture) {
            const wxBitmap& b = panel.Picture == StatusBar::kCalBitmap ? cal_ : uncal_;
            dc.DrawBitmap(b, x, rect.y + (rect.height - b.GetHeight()) / 2);
            x += b.GetWidth() + 2;
        }
        // Otherwise straight to the graphics context where there is one:
        // the device context would measure the text only to widen a
        // bounding box.
        const bool drawn = DrawQuickText(dc, text, x, y);
        if (!drawn && gc) gc->DrawText(text, x, y);
        if (!drawn && !gc) dc.DrawText(text, x, y);
        dc.DestroyClippingRegion();
    }
}

void StatusBarView::OnMouse(wxMouseEvent& event) {
    event.Skip();
    const int panel = PanelAt(event.GetPosition());
    if (event.Moving() || event.Dragging()) {
        const wxString tip = panel ? FromCp1252(StatusBar::Bar().Get(panel).ToolTip) : wxString();
        if (GetToolTipText() != tip) {
            if (tip.empty())
                UnsetToolTip();
            else
                SetToolTip(tip);
        }
        return;
    }
    if (!panel) return;
    // The buttons as the click handlers number them: 1 left, 2 right, 4 middle.
    const int16_t button = event.GetButton() == wxMOUSE_BTN_LEFT    ? 1
                           : event.GetButton() == wxMOUSE_BTN_RIGHT ? 2
                                                                    : 4;
    if (event.ButtonDClick())
        StatusBar::PanelDblClick(panel, button);
    else if (event.ButtonDown())
        StatusBar::PanelClick(panel, button);
}

}  // namespace forms
