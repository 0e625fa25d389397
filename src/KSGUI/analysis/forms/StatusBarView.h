// The main window's status bar sbrStatusbar: the visible panels of
// StatusBar::Bar() with their texts (greyed when disabled), pictures, widths
// and tool tips; clicks and double clicks go back to the status bar's
// click handlers with the mouse button.
#pragma once

#include <wx/bitmap.h>
#include <wx/statusbr.h>

#include <vector>

namespace forms {

class StatusBarView : public wxStatusBar {
public:
    explicit StatusBarView(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~StatusBarView() override;

    // Brings the fields in line with the state.
    void Mirror();
    // The same after a change of one panel (0: of every panel).
    void MirrorPanel(int panel);
    // The panel (1-15) shown in a field, and the field of a panel (-1 when
    // hidden).
    int PanelOfField(int field) const;
    int FieldOfPanel(int panel) const;
    // The panel under a point of the bar, or 0.
    int PanelAt(const wxPoint& point) const;

    // The pictures of panel 3: the word CAL in black on green, the word
    // UNCAL in white on red, 37 x 13 pixels.
    static wxBitmap MakePanelBitmap(int16_t picture);

protected:
    // A field's new text is invalidated and drawn with the next paint; the
    // base class would repaint the whole bar at once, for every field.
    void DoUpdateStatusText(int field) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    // The theme's colours, taken once: looking them up costs more than
    // drawing a field.
    void TakeColours();

    std::vector<int> panels_;  // panel of each field
    std::vector<int> widths_;  // width of each field as last set
    wxBitmap cal_, uncal_;
    wxColour face_, shadow_, text_, greyText_;
    int charHeight_ = 0;
};

}  // namespace forms
