// Short texts drawn and measured from glyphs shaped once per character and
// font. Laying out and shaping a text costs far more than drawing its
// glyphs, and the results grid, its caption and the status bar draw (and
// the status bar measures) dozens of changed numbers at every sample. A
// character is shaped on its own the first time it is met, and two
// neighbours are shaped together the first time they meet: a pair the font
// kerns or joins, a character the font lacks, or one outside printable
// ASCII sends the whole text the usual way, so what is drawn or measured is
// what the usual way would give.
#pragma once

#include <wx/dc.h>
#include <wx/string.h>
#include <wx/window.h>

namespace forms {

// Draws text with its top-left corner at (x, y) in the device context's
// font and text colour, as its graphics context's DrawText does. Returns
// false, having drawn nothing, where it cannot: no cairo context under dc,
// an underlined or struck-through font, or a text as above; and, where room
// is given, when the text would reach within kInkMargin pixels of x + room
// (so that a text drawn needs no clip to stay within room).
constexpr int kInkMargin = 2;
bool DrawQuickText(wxDC& dc, const wxString& text, int x, int y, int room = -1);

// The width the window's GetTextExtent gives text in font, from the same
// glyphs shaped once (in the window's own layout context) where it can
// tell, otherwise from GetTextExtent itself.
int QuickTextWidth(wxWindow& window, const wxFont& font, const wxString& text);
// Whether texts in font are measured the quick way on window at all.
bool QuickTextMeasures(wxWindow& window, const wxFont& font);

}  // namespace forms
