#include "analysis/forms/QuickText.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace forms {
namespace {

constexpr int kFirst = 32, kLast = 126, kChars = kLast - kFirst + 1;
// Longer texts are rare on these panes and go the usual way.
constexpr size_t kLongest = 128;

enum class Known : uint8_t { Unknown, Yes, No };

struct Glyph {
    PangoGlyph Id = PANGO_GLYPH_EMPTY;
    int Width = 0, XOffset = 0, YOffset = 0;  // pango units
};

// What pango makes of a text: one run in one font on one line, or nothing.
struct Shaped {
    PangoFont* Font = nullptr;  // not held
    std::vector<Glyph> Glyphs;
    int Baseline = 0;
};

bool Shape(cairo_t* cr, const PangoFontDescription* description, const char* text, int length, Shaped& out) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text, length);
    bool shaped = false;
    if (pango_layout_get_line_count(layout) == 1) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
        if (line && line->runs && !line->runs->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
            out.Font = run->item->analysis.font;
            out.Glyphs.clear();
            shaped = true;
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                const PangoGlyphInfo& g = run->glyphs->glyphs[i];
                if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) shaped = false;
                out.Glyphs.push_back({g.glyph, g.geometry.width, g.geometry.x_offset, g.geometry.y_offset});
            }
            out.Baseline = pango_layout_get_baseline(layout);
        }
    }
    // The font outlives the layout only where it is held.
    if (shaped && out.Font) g_object_ref(out.Font);
    g_object_unref(layout);
    if (shaped && out.Font) g_object_unref(out.Font);
    return shaped && out.Font;
}

bool SameGlyph(const Glyph& a, const Glyph& b) {
    return a.Id == b.Id && a.Width == b.Width && a.XOffset == b.XOffset && a.YOffset == b.YOffset;
}

// The glyphs of one font at one scale on one kind of surface.
class FontGlyphs {
public:
    FontGlyphs(const PangoFontDescription* description, const cairo_matrix_t& matrix, unsigned long options)
        : description_(pango_font_description_copy(description)), matrix_(matrix), options_(options) {}
    ~FontGlyphs() {
        pango_font_description_free(description_);
        if (font_) g_object_unref(font_);
    }
    FontGlyphs(const FontGlyphs&) = delete;
    FontGlyphs& operator=(const FontGlyphs&) = delete;

    bool Matches(const PangoFontDescription* description, const cairo_matrix_t& m, unsigned long options) const {
        return options == options_ && m.xx == matrix_.xx && m.yx == matrix_.yx && m.xy == matrix_.xy &&
               m.yy == matrix_.yy && pango_font_description_equal(description, description_);
    }

    // The character's glyph, shaped alone on first use; nullptr where the
    // quick way cannot draw it.
    const Glyph* Char(cairo_t* cr, char c) {
        const int k = c - kFirst;
        if (chars_[k] == Known::Unknown) {
            Shaped s;
            const bool usable = Shape(cr, description_, &c, 1, s) && s.Glyphs.size() == 1 && TakeFont(s);
            chars_[k] = usable ? Known::Yes : Known::No;
            if (usable) glyphs_[k] = s.Glyphs[0];
        }
        return chars_[k] == Known::Yes ? &glyphs_[size_t(k)] : nullptr;
    }

    // Whether the two characters, shaped together, are their two glyphs
    // side by side (the font neither kerns nor joins them).
    bool Apart(cairo_t* cr, char a, char b) {
        Known& known = pairs_[size_t(a - kFirst) * kChars + size_t(b - kFirst)];
        if (known == Known::Unknown) {
            const char pair[2] = {a, b};
            Shaped s;
            const bool apart = Shape(cr, description_, pair, 2, s) && s.Font == font_ && s.Glyphs.size() == 2 &&
                               SameGlyph(s.Glyphs[0], glyphs_[size_t(a - kFirst)]) &&
                               SameGlyph(s.Glyphs[1], glyphs_[size_t(b - kFirst)]);
            known = apart ? Known::Yes : Known::No;
        }
        return known == Known::Yes;
    }

    cairo_scaled_font_t* Scaled() const { return pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_)); }
    int Baseline() const { return baseline_; }

private:
    // Every character drawn the quick way is in the first one's font.
    bool TakeFont(const Shaped& s) {
        if (!font_) {
            font_ = PANGO_FONT(g_object_ref(s.Font));
            baseline_ = s.Baseline;
            return pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_)) != nullptr;
        }
        return s.Font == font_ && s.Baseline == baseline_;
    }

    PangoFontDescription* description_;
    cairo_matrix_t matrix_;
    unsigned long options_;
    PangoFont* font_ = nullptr;
    int baseline_ = 0;
    std::array<Known, kChars> chars_{};
    std::array<Glyph, kChars> glyphs_{};
    std::vector<Known> pairs_ = std::vector<Known>(size_t(kChars) * kChars, Known::Unknown);
};

FontGlyphs& GlyphsFor(cairo_t* cr, const PangoFontDescription* description) {
    static std::vector<std::unique_ptr<FontGlyphs>> fonts;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    const unsigned long hash = cairo_font_options_hash(options);
    cairo_font_options_destroy(options);
    for (const auto& f : fonts)
        if (f->Matches(description, m, hash)) return *f;
    fonts.push_back(std::make_unique<FontGlyphs>(description, m, hash));
    return *fonts.back();
}

}  // namespace

bool DrawQuickText(wxDC& dc, const wxString& text, int x, int y, int room) {
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    const size_t n = text.length();
    if (!gc || n == 0 || n > kLongest) return false;
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    const wxFont& font = dc.GetFont();
    if (!cr || !font.IsOk() || font.GetUnderlined() || font.GetStrikethrough()) return false;
    // A context at another resolution scales its fonts.
    wxDouble dpiX = 0, dpiY = 0;
    gc->GetDPI(&dpiX, &dpiY);
    const int standard = wxDisplay::GetStdPPIValue();
    if (dpiX != standard || dpiY != standard) return false;
    const wxNativeFontInfo* info = font.GetNativeFontInfo();
    if (!info || !info->description) return false;

    char chars[kLongest];
    for (size_t i = 0; i < n; ++i) {
        const wxUniChar c = text[i];
        if (c.GetValue() < wxUniChar::value_type(kFirst) || c.GetValue() > wxUniChar::value_type(kLast)) return false;
        chars[i] = char(c.GetValue());
    }
    FontGlyphs& glyphs = GlyphsFor(cr, info->description);
    cairo_glyph_t placed[kLongest];
    int count = 0, at = 0;
    for (size_t i = 0; i < n; ++i) {
        const Glyph* g = glyphs.Char(cr, chars[i]);
        if (!g || (i > 0 && !glyphs.Apart(cr, chars[i - 1], chars[i]))) return false;
        // An empty glyph (a space, in some fonts) only takes room.
        if (g->Id != PANGO_GLYPH_EMPTY)
            placed[count++] = {g->Id, x + double(at + g->XOffset) / PANGO_SCALE,
                               y + double(glyphs.Baseline() + g->YOffset) / PANGO_SCALE};
        at += g->Width;
    }
    if (room >= 0 && double(at) / PANGO_SCALE + kInkMargin > room) return false;
    const wxColour colour = dc.GetTextForeground();
    cairo_save(cr);
    cairo_set_scaled_font(cr, glyphs.Scaled());
    cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                          colour.Alpha() / 255.0);
    cairo_show_glyphs(cr, placed, count);
    cairo_restore(cr);
    return true;
}

}  // namespace forms
