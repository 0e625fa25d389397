// Texts drawn from glyphs shaped once are the very pixels the graphics
// context draws for them; texts the quick way cannot draw are left alone.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/graphics.h>
// (after the headers that set up which parts of wx are there)
#include <wx/dcgraph.h>
#include <wx/settings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/forms/QuickText.h"

namespace {

constexpr int kWidth = 420, kHeight = 40;

// The text drawn at (3, 5) on white, one way or the other; `drawn` tells
// whether the quick way took it.
wxImage Drawn(const wxString& text, const wxFont& font, const wxColour& colour, bool quick, bool* drawn = nullptr,
              int room = -1) {
    wxBitmap bitmap(kWidth, kHeight, 24);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        wxGCDC dc(memory);
        dc.SetFont(font);
        dc.SetTextForeground(colour);
        if (quick) {
            const bool took = forms::DrawQuickText(dc, text, 3, 5, room);
            if (drawn) *drawn = took;
        } else {
            dc.GetGraphicsContext()->DrawText(text, 3, 5);
        }
    }
    return bitmap.ConvertToImage();
}

int DifferentPixels(const wxImage& a, const wxImage& b) {
    int different = 0;
    for (int i = 0; i < kWidth * kHeight * 3; ++i) different += a.GetData()[i] != b.GetData()[i];
    return different;
}

int InkedPixels(const wxImage& a) {
    int inked = 0;
    for (int i = 0; i < kWidth * kHeight * 3; i += 3) inked += a.GetData()[i] < 200;
    return inked;
}

// Texts as the grid and the status bar show them, one the font kerns and
// joins, and one outside ASCII.
std::vector<wxString> Texts() {
    return {"0123456789",
            "(4.489, 3.451) 5.662",
            "52001.9, 51982.1",
            "-0.997, +1.5e-3 [mm] 80.1%",
            " Int:79.3 [% resp.]",
            "Sample  001  -  Dec. 17, 2026  -  12:34:29 AM  -  Cam: 1",
            "1280 x 1024 x 10",
            "x1",
            "AVATAR To Wa fi ff",
            wxString::FromUTF8("5 \xC2\xB5m")};
}

// The font, and a larger bold one.
std::vector<wxFont> Fonts(const wxFont& normal) { return {normal, normal.Scaled(1.6f).Bold()}; }

TEST(QuickText, DrawsWhatTheGraphicsContextDraws) {
    int quick = 0;
    for (const wxFont& font : Fonts(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)))
        for (const wxString& text : Texts()) {
            bool drawn = false;
            const wxImage fast = Drawn(text, font, wxColour(20, 40, 160), true, &drawn);
            const wxImage usual = Drawn(text, font, wxColour(20, 40, 160), false);
            ASSERT_GT(InkedPixels(usual), 20) << text;
            if (!drawn) {
                EXPECT_EQ(InkedPixels(fast), 0) << "nothing drawn when the text is left: " << text;
                continue;
            }
            ++quick;
            EXPECT_EQ(DifferentPixels(fast, usual), 0) << text << " at " << font.GetPointSize() << " pt";
        }
    EXPECT_GE(quick, 8) << "numbers are drawn the quick way";
    bool digits = false;
    Drawn("0123456789", wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT), *wxBLACK, true, &digits);
    EXPECT_TRUE(digits);
}

TEST(QuickText, LeavesTextsItCannotDraw) {
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    bool drawn = true;
    // Outside printable ASCII, empty, and in an underlined font.
    for (const wxString& text : {wxString::FromUTF8("5 \xC2\xB5m"), wxString("a\tb"), wxString()}) {
        const wxImage image = Drawn(text, normal, *wxBLACK, true, &drawn);
        EXPECT_FALSE(drawn) << text;
        EXPECT_EQ(InkedPixels(image), 0) << text;
    }
    Drawn("123", normal.Underlined(), *wxBLACK, true, &drawn);
    EXPECT_FALSE(drawn);
}

// Given room, a text is drawn only when its ink stays clear of the room's
// end: the width the usual drawing inks, and the margin, decide.
TEST(QuickText, DrawsOnlyWhatFitsTheRoomGiven) {
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxImage usual = Drawn("12345.678", normal, *wxBLACK, false);
    int right = 0;
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            if (usual.GetRed(x, y) < 200) right = std::max(right, x);
    const int inked = right + 1 - 3;  // columns from the text's left edge
    ASSERT_GT(inked, 20);
    bool drawn = true;
    const wxImage cut = Drawn("12345.678", normal, *wxBLACK, true, &drawn, inked - 1);
    EXPECT_FALSE(drawn) << "no room for its last column";
    EXPECT_EQ(InkedPixels(cut), 0);
    const wxImage whole = Drawn("12345.678", normal, *wxBLACK, true, &drawn, inked + forms::kInkMargin + 4);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(DifferentPixels(whole, usual), 0);
}

// Measured on a window, a text is as wide as the window's own measuring
// says, whether or not it could be measured the quick way; the quick way
// is taken for the window's fonts here.
TEST(QuickText, MeasuresAsTheWindowMeasures) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Measure", wxDefaultPosition, wxSize(300, 100));
    frame->Show();
    for (const wxFont& font : Fonts(frame->GetFont())) {
        EXPECT_TRUE(forms::QuickTextMeasures(*frame, font)) << font.GetPointSize();
        for (const wxString& text : Texts()) {
            int usual = 0;
            frame->GetTextExtent(text, &usual, nullptr, nullptr, nullptr, &font);
            EXPECT_EQ(forms::QuickTextWidth(*frame, font, text), usual) << text << " at " << font.GetPointSize();
        }
    }
    frame->Destroy();
}

}  // namespace
