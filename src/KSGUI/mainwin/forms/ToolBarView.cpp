/*
 * Builds one wx tool per toolbar button and keeps a map from the tool's id to the button's key,
 * through which clicks and states travel. A click arrives in OnTool, which puts wx's own toggle
 * back, checks that the button is enabled, runs the action by key and mirrors the resulting
 * states. Mirror touches only the tools that differ from the main window's state. The pictures are
 * drawn in memory during construction, so no image files are read.
 */
#include "mainwin/forms/ToolBarView.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "core/EventPump.h"
#include "core/forms/FormHelpers.h"
#include "mainwin/MainWindow.h"
#include "mainwin/ToolBar.h"

namespace forms {
namespace {

constexpr int kSize = 22;

// The tool pictures: a few drawn symbols, a short label for the rest.
wxBitmap Picture(const std::string& key) {
    wxBitmap bitmap(kSize, kSize, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(236, 236, 236)));
    dc.Clear();
    const wxPen ink(wxColour(30, 30, 30), 2);
    dc.SetPen(ink);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const int c = kSize / 2;
    // Centres the text by its measured size. The font must be set before GetTextExtent, which
    // measures in the current font.
    auto label = [&](const wxString& text, const wxColour& colour) {
        dc.SetFont(wxFont(wxFontInfo(7).Bold()));
        dc.SetTextForeground(colour);
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, (kSize - extent.GetWidth()) / 2, (kSize - extent.GetHeight()) / 2);
    };
    if (key == "Run") {
        dc.SetBrush(wxBrush(wxColour(0, 150, 0)));
        const wxPoint p[] = {{6, 4}, {18, c}, {6, 18}};
        dc.DrawPolygon(3, p);
    } else if (key == "Stop") {
        dc.SetBrush(wxBrush(wxColour(190, 0, 0)));
        dc.DrawRectangle(5, 5, 12, 12);
    } else if (key == "Live") {
        dc.SetBrush(wxBrush(wxColour(220, 40, 40)));
        dc.DrawCircle(c, c, 6);
    } else if (key == "Cross") {
        dc.SetPen(wxPen(wxColour(0, 140, 160), 2));
        dc.DrawLine(c, 2, c, kSize - 2);
        dc.DrawLine(2, c, kSize - 2, c);
    } else if (key == "Aper") {
        dc.SetPen(wxPen(wxColour(0, 140, 160), 2));
        dc.DrawRectangle(5, 4, 12, 14);
    } else if (key == "Incl") {
        dc.SetPen(wxPen(wxColour(200, 0, 0), 1, wxPENSTYLE_SHORT_DASH));
        dc.DrawRectangle(3, 3, 16, 16);
    } else if (key == "Prof") {
        dc.SetPen(wxPen(wxColour(0, 150, 0), 2));
        const wxPoint p[] = {{2, 18}, {7, 16}, {10, 6}, {12, 4}, {14, 6}, {17, 16}, {20, 18}};
        dc.DrawLines(7, p);
    } else if (key == "First" || key == "Last" || key == "Prev" || key == "Next") {
        // One triangle serves four keys: back swaps the x of base and tip, so the tip lies at 6
        // for First and Prev and at 16 for Last and Next. First and Last get a bar beside the tip,
        // at 5 or 17.
        const bool back = key == "First" || key == "Prev";
        dc.SetBrush(wxBrush(wxColour(30, 30, 30)));
        const wxPoint p[] = {{back ? 16 : 6, 5}, {back ? 6 : 16, c}, {back ? 16 : 6, 17}};
        dc.DrawPolygon(3, p);
        if (key == "First" || key == "Last") dc.DrawLine(back ? 5 : 17, 5, back ? 5 : 17, 17);
    } else if (key == "Zoom") {
        dc.DrawCircle(9, 9, 6);
        dc.DrawLine(13, 13, 19, 19);
    } else if (key == "Color") {
        const wxColour bands[] = {{0, 0, 160}, {0, 200, 60}, {255, 220, 0}, {230, 0, 0}};
        dc.SetPen(*wxTRANSPARENT_PEN);
        // Bands 4 pixels wide start at x 3, 7, 11 and 15, so they touch. With a visible pen each
        // would get an outline.
        for (int i = 0; i < 4; ++i) {
            dc.SetBrush(wxBrush(bands[i]));
            dc.DrawRectangle(3 + 4 * i, 4, 4, 14);
        }
    } else {
        static const std::map<std::string, const char*> kLabels = {
            {"Clear", "CLR"}, {"Open", "OPN"}, {"Save", "SAV"},   {"Print", "PRN"},  {"Copy", "CPY"},
            {"Background", "BG"}, {"NextCam", "CAM"}, {"Rotate", "ROT"}, {"Ref Pos", "REF"},
            {"Scale", "SCL"}, {"Fit Prof", "FIT"}, {"Peak", "PK"}, {"Cent", "CEN"},   {"Calcs", "CLC"},
            {"Stats", "STA"}, {"Cont", "2D"},   {"3D", "3D"},     {"Polar", "POL"},  {"Remote", "RMT"},
            {"GPIB", "GPB"},  {"Help", "?"}};
        // A key that is neither drawn above nor in the table gets a question mark, so a new button
        // still has a picture.
        auto it = kLabels.find(key);
        label(it == kLabels.end() ? wxString("?") : wxString(it->second), wxColour(20, 20, 90));
    }
    // The bitmap must leave the device context before it is returned, or it would still be
    // selected for drawing when the toolbar uses it.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

ToolBarView::ToolBarView(wxWindow* parent)
    : wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT) {
    SetToolBitmapSize(wxSize(kSize, kSize));
    for (const ToolBar::ButtonDesign& d : ToolBar::Positions()) {
        switch (d.Kind) {
            case ToolBar::PositionKind::Separator: AddSeparator(); break;
            case ToolBar::PositionKind::Placeholder: AddSeparator(); break;
            case ToolBar::PositionKind::Button: {
                // Ids are made at run time; the key is what ties a tool to its button.
                const int id = wxWindow::NewControlId();
                keys_[id] = d.Key;
                AddTool(id, FromUtf8(d.Key), Picture(d.Key), wxNullBitmap,
                        d.Toggle ? wxITEM_CHECK : wxITEM_NORMAL, FromUtf8(d.ToolTip),
                        FromUtf8(d.Description));
                break;
            }
        }
    }
    // Realize must follow the last AddTool, since it is what makes added tools appear. Mirror
    // comes after it, when the tools can take their states.
    Realize();
    Bind(wxEVT_TOOL, &ToolBarView::OnTool, this);
    Mirror();
}

int ToolBarView::ToolId(const std::string& key) const {
    // The map runs from id to key, so the reverse way is a search through it.
    for (const auto& [id, k] : keys_)
        if (k == key) return id;
    return wxID_NONE;
}

void ToolBarView::Mirror() {
    const MainWindow::WindowState& s = MainWindow::State();
    for (const auto& [id, key] : keys_) {
        const MainWindow::ToolbarButton b = s.Button(key);
        if (GetToolEnabled(id) != b.Enabled) EnableTool(id, b.Enabled);
        wxToolBarToolBase* tool = FindById(id);
        // Only check tools can show a pressed state, so the others are passed over.
        if (tool && tool->CanBeToggled() && GetToolState(id) != b.Pressed) ToggleTool(id, b.Pressed);
    }
}

void ToolBarView::OnTool(wxCommandEvent& event) {
    auto it = keys_.find(event.GetId());
    if (it == keys_.end()) return;
    // The pressed state is the logic's to set.
    Mirror();
    // The logic is asked, not the tool, so a click that arrives after the button was disabled
    // there does nothing.
    if (!MainWindow::State().Button(it->second).Enabled) return;
    ToolBar::OnToolbarButton(it->second, 1);
    // The action may have changed this button and others of its group, so the states are copied
    // again before pending events run.
    Mirror();
    EventPump::Pump();
}

}  // namespace forms
