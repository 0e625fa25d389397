#include "analysis/forms/QuickText.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>
#include <wx/window.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The pango context a GTK widget lays its texts out in (no GTK headers
// are on the include path; the library comes with wx's GTK port).
extern "C" PangoContext* gtk_widget_get_pango_context(void* widget);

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

// What pango makes of a text: one run in one font (held) on one line, or
// nothing.
struct Shaped {
    Shaped() = default;
    Shaped(const Shaped&) = delete;
    Shaped& operator=(const Shaped&) = delete;
    ~Shaped() {
        if (Font) g_object_unref(Font);
    }
    PangoFont* Font = nullptr;
    std::vector<Glyph> Glyphs;
    int Baseline = 0;
};

// Where texts are laid out: on a cairo context (for drawing there) or in a
// window's pango context (for measuring as the window does).
struct LayoutSource {
    cairo_t* Cairo = nullptr;
    PangoContext* Context = nullptr;
    PangoLayout* Make() const { return Cairo ? pango_cairo_create_layout(Cairo) : pango_layout_new(Context); }
};

bool Shape(const LayoutSource& source, const PangoFontDescription* description, const char* text, int length,
           Shaped& out) {
    PangoLayout* layout = source.Make();
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text, length);
    bool shaped = false;
    if (pango_layout_get_line_count(layout) == 1) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
        if (line && line->runs && !line->runs->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
            if (run->item->analysis.font) out.Font = PANGO_FONT(g_object_ref(run->item->analysis.font));
            out.Glyphs.clear();
            shaped = out.Font != nullptr;
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                const PangoGlyphInfo& g = run->glyphs->glyphs[i];
                if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) shaped = false;
                out.Glyphs.push_back({g.glyph, g.geometry.width, g.geometry.x_offset, g.geometry.y_offset});
            }
            out.Baseline = pango_layout_get_baseline(layout);
        }
    }
    g_object_unref(layout);
    return shaped;
}

bool SameGlyph(const Glyph& a, const Glyph& b) {
    return a.Id == b.Id && a.Width == b.Width && a.XOffset == b.XOffset && a.YOffset == b.YOffset;
}

// The glyphs of one font at one scale on one kind of surface.
class FontGlyphs {
public:
    FontGlyphs(const PangoFontDescription* description, const cairo_matrix_t& matrix, unsigned long options,
               const void* owner)
        : description_(pango_font_description_copy(description)), matrix_(matrix), options_(options), owner_(owner) {}
    ~FontGlyphs() {
        pango_font_description_free(description_);
        if (font_) g_object_unref(font_);
    }
    FontGlyphs(const FontGlyphs&) = delete;
    FontGlyphs& operator=(const FontGlyphs&) = delete;

    bool Matches(const PangoFontDescription* description, const cairo_matrix_t& m, unsigned long options,
                 const void* owner) const {
        return owner == owner_ && options == options_ && m.xx == matrix_.xx && m.yx == matrix_.yx &&
               m.xy == matrix_.xy && m.yy == matrix_.yy && pango_font_description_equal(description, description_);
    }

    // The character's glyph, shaped alone on first use; nullptr where the
    // quick way cannot draw it.
    const Glyph* Char(const LayoutSource& source, char c) {
        const int k = c - kFirst;
        if (chars_[k] == Known::Unknown) {
            Shaped s;
            const bool usable = Shape(source, description_, &c, 1, s) && s.Glyphs.size() == 1 && TakeFont(s);
            chars_[k] = usable ? Known::Yes : Known::No;
            if (usable) glyphs_[k] = s.Glyphs[0];
        }
        return chars_[k] == Known::Yes ? &glyphs_[size_t(k)] : nullptr;
    }

    // Whether the two characters, shaped together, are their two glyphs
    // side by side (the font neither kerns nor joins them).
    bool Apart(const LayoutSource& source, char a, char b) {
        Known& known = pairs_[size_t(a - kFirst) * kChars + size_t(b - kFirst)];
        if (known == Known::Unknown) {
            const char pair[2] = {a, b};
            Shaped s;
            const bool apart = Shape(source, description_, pair, 2, s) && s.Font == font_ && s.Glyphs.size() == 2 &&
                               SameGlyph(s.Glyphs[0], glyphs_[size_t(a - kFirst)]) &&
                               SameGlyph(s.Glyphs[1], glyphs_[size_t(b - kFirst)]);
            known = apart ? Known::Yes : Known::No;
        }
        return known == Known::Yes;
    }

    cairo_scaled_font_t* Scaled() const { return pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_)); }
    int Baseline() const { return baseline_; }

    // The advance of text (printable ASCII) in pango units, its characters
    // and neighbours as above; false where the quick way cannot tell.
    bool Advance(const LayoutSource& source, const char* text, size_t n, int& advance) {
        advance = 0;
        for (size_t i = 0; i < n; ++i) {
            const Glyph* g = Char(source, text[i]);
            if (!g || (i > 0 && !Apart(source, text[i - 1], text[i]))) return false;
            advance += g->Width;
        }
        return true;
    }

    // Whether measuring may go the quick way: unknown until checked.
    Known& Measurable() { return measurable_; }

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
    const void* owner_;
    Known measurable_ = Known::Unknown;
    PangoFont* font_ = nullptr;
    int baseline_ = 0;
    std::array<Known, kChars> chars_{};
    std::array<Glyph, kChars> glyphs_{};
    std::vector<Known> pairs_ = std::vector<Known>(size_t(kChars) * kChars, Known::Unknown);
};

std::vector<std::unique_ptr<FontGlyphs>>& Fonts() {
    static std::vector<std::unique_ptr<FontGlyphs>> fonts;
    return fonts;
}

FontGlyphs& GlyphsFor(const PangoFontDescription* description, const cairo_matrix_t& m, unsigned long options,
                      const void* owner) {
    for (const auto& f : Fonts())
        if (f->Matches(description, m, options, owner)) return *f;
    Fonts().push_back(std::make_unique<FontGlyphs>(description, m, options, owner));
    return *Fonts().back();
}

// The glyphs for drawing on cr: one set for each scale and kind of surface.
FontGlyphs& GlyphsFor(cairo_t* cr, const PangoFontDescription* description) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    const unsigned long hash = cairo_font_options_hash(options);
    cairo_font_options_destroy(options);
    return GlyphsFor(description, m, hash, nullptr);
}

// A text of printable ASCII as chars; false for any other.
bool AsciiText(const wxString& text, char* chars) {
    const size_t n = text.length();
    if (n == 0 || n > kLongest) return false;
    for (size_t i = 0; i < n; ++i) {
        const wxUniChar c = text[i];
        if (c.GetValue() < wxUniChar::value_type(kFirst) || c.GetValue() > wxUniChar::value_type(kLast)) return false;
        chars[i] = char(c.GetValue());
    }
    return true;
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
    if (!AsciiText(text, chars)) return false;
    FontGlyphs& glyphs = GlyphsFor(cr, info->description);
    const LayoutSource source{cr, nullptr};
    int advance = 0;
    if (!glyphs.Advance(source, chars, n, advance)) return false;
    if (room >= 0 && double(advance) / PANGO_SCALE + kInkMargin > room) return false;
    cairo_glyph_t placed[kLongest];
    int count = 0, at = 0;
    for (size_t i = 0; i < n; ++i) {
        const Glyph& g = *glyphs.Char(source, chars[i]);
        // An empty glyph (a space, in some fonts) only takes room.
        if (g.Id != PANGO_GLYPH_EMPTY)
            placed[count++] = {g.Id, x + double(at + g.XOffset) / PANGO_SCALE,
                               y + double(glyphs.Baseline() + g.YOffset) / PANGO_SCALE};
        at += g.Width;
    }
    const wxColour colour = dc.GetTextForeground();
    cairo_save(cr);
    cairo_set_scaled_font(cr, glyphs.Scaled());
    cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                          colour.Alpha() / 255.0);
    cairo_show_glyphs(cr, placed, count);
    cairo_restore(cr);
    return true;
}

namespace {

// The glyphs for measuring as the window does, in its layout context;
// nullptr for a font measured the usual way. The window measures a text by
// its layout's width in whole pixels, rounded up: the sum of the advances,
// where no neighbours kern. That is checked once for each font on a text of
// the characters numbers are written with; a font that measures otherwise
// is always measured the usual way.
FontGlyphs* MeasuringGlyphs(wxWindow& window, const wxFont& font, LayoutSource& source) {
    const wxNativeFontInfo* info = font.IsOk() ? font.GetNativeFontInfo() : nullptr;
    PangoContext* context = gtk_widget_get_pango_context(window.GetHandle());
    if (!context || !info || !info->description || font.GetUnderlined() || font.GetStrikethrough()) return nullptr;
    const cairo_matrix_t identity = {1, 0, 0, 1, 0, 0};
    FontGlyphs& glyphs = GlyphsFor(info->description, identity, 0, context);
    source = {nullptr, context};
    if (glyphs.Measurable() == Known::Unknown) {
        static const char kProbe[] = "(0.123, 4.567) 8.9 [mm] -10:25% 6X";
        int advance = 0, probed = 0;
        const bool quick = glyphs.Advance(source, kProbe, sizeof kProbe - 1, advance);
        window.GetTextExtent(kProbe, &probed, nullptr, nullptr, nullptr, &font);
        glyphs.Measurable() = quick && PANGO_PIXELS_CEIL(advance) == probed ? Known::Yes : Known::No;
    }
    return glyphs.Measurable() == Known::Yes ? &glyphs : nullptr;
}

}  // namespace

int QuickTextWidth(wxWindow& window, const wxFont& font, const wxString& text) {
    char chars[kLongest];
    LayoutSource source;
    int advance = 0;
    if (FontGlyphs* glyphs = MeasuringGlyphs(window, font, source);
        glyphs && AsciiText(text, chars) && glyphs->Advance(source, chars, text.length(), advance))
        return PANGO_PIXELS_CEIL(advance);
    int width = 0;
    window.GetTextExtent(text, &width, nullptr, nullptr, nullptr, &font);
    return width;
}

bool QuickTextMeasures(wxWindow& window, const wxFont& font) {
    LayoutSource source;
    return MeasuringGlyphs(window, font, source) != nullptr;
}

}  // namespace forms
