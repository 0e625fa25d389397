/*
 * Builds a frame of fixed size without a taskbar entry, with a few white labels and a painted spot
 * on a dark panel. The constructor only prepares the window, with input disabled; ShowNow brings
 * it up and gets it painted at once. Creation and destruction are both traced.
 */
#include "core/forms/frmSplash.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "core/EventPump.h"
#include "core/Trace.h"
#include "core/AboutBox.h"
#include "core/forms/FormHelpers.h"

namespace {

wxStaticText* Label(wxWindow* parent, const std::string& text, int left, int top, int width, double points,
                    bool bold) {
    // Without auto-resizing the label keeps the given width when the font is changed below.
    auto* label = new wxStaticText(parent, wxID_ANY, forms::FromUtf8(text), wxPoint(left, top),
                                   wxSize(width, -1), wxST_NO_AUTORESIZE);
    wxFont font = label->GetFont();
    font.SetFractionalPointSize(points);
    if (bold) font.SetWeight(wxFONTWEIGHT_BOLD);
    label->SetFont(font);
    label->SetForegroundColour(*wxWHITE);
    return label;
}

}  // namespace

frmSplash::frmSplash()
    : wxFrame(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxSize(502, 272),
              wxFRAME_NO_TASKBAR | wxBORDER_SIMPLE) {
    View::DebugTrace("Loading Splash Screen...");
    Disable();
    auto* panel = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(502, 272));
    panel->SetBackgroundColour(wxColour(16, 32, 64));
    // The window is laid out for 272 pixels of height, so its fonts keep
    // their design sizes.
    const double s = 1.0;
    Label(panel, "KESTROVA-USB", 200, 60, 300, 18, true);
    Label(panel, AboutBox::SplashVersionLabel(), 200, 120, 300, 12 * s, false);
    Label(panel, "Copyright (c) Marquell. All rights reserved.", 200, 150, 300, 8 * s, false);
    Label(panel, "This program is protected by copyright law and international treaties.", 0, 248, 500, 8 * s,
          false);
    // A beam spot on the left as the picture of the window.
    panel->Bind(wxEVT_PAINT, [panel](wxPaintEvent&) {
        wxPaintDC dc(panel);
        // Twenty discs are drawn from radius 80 down to 4, each over the middle of the last.
        // Radius 80 gives level 15 and colour (15, 47, 240), a blue rim; radius 4 gives level 243
        // and (243, 161, 12), an orange centre.
        for (int r = 80; r > 0; r -= 4) {
            int level = 255 - r * 3;
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wxColour(level, level / 2 + 40, 255 - level)));
            dc.DrawCircle(100, 120, r);
        }
    });
    // Only power-up unloads it.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
        // The event is not skipped, so the toolkit's default handler, which would destroy the
        // frame, does not run.
        if (e.CanVeto()) e.Veto();
    });
    // The frame size given above includes the border; this makes the inside 502 by 272, the size
    // of the panel.
    SetClientSize(502, 272);
    Centre(wxBOTH);
}

frmSplash::~frmSplash() { View::DebugTrace("Unloading Splash Screen..."); }

void frmSplash::ShowNow() {
    Raise();
    Show(true);
    Enable(true);
    // Update paints what is due now, and the pump lets waiting events through, so the window need
    // not wait for the main loop.
    Update();
    EventPump::Pump();
}
