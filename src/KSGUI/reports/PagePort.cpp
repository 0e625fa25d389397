/*
 * Turns the drawing calls of a page either into text lines that can be compared or into cairo and
 * pango output, and wraps a cairo drawing into a PDF file. Font and line width are state: both
 * page classes keep the last one set and apply it in Text and Stroke, so a setter has to come
 * before the calls it is meant for. The two file writers draw into a temporary file, read cairo's
 * status once the surface is finished, and ask for the file to be put in place when no step before
 * failed.
 */
#include "reports/PagePort.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "core/Codepage.h"
#include "durable.h"

namespace Reports {

// ---- recorder -----------------------------------------------------------------

namespace {

// Default stream formatting keeps the lines short: 8.0 becomes "8" and 0.5 stays "0.5", where
// std::to_string would give "8.000000".
std::string Number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

void PageRecorder::SetFont(const Font& font) { font_ = font; }

// SetFont records nothing itself; the font in force shows up here. The text keeps its Windows-1252
// bytes, between bars so that blanks at its ends can be seen.
void PageRecorder::Text(int x, int y, const std::string& text) {
    std::string line = "text " + std::to_string(x) + "," + std::to_string(y) + " \"" + font_.Name + "\" " +
                       Number(font_.Size);
    if (font_.Bold) line += " bold";
    if (font_.Underline) line += " underline";
    Lines.push_back(line + " |" + text + "|");
}

void PageRecorder::Image(const Ports::Picture& picture, int x, int y, int width, int height) {
    if (picture.Empty()) return;
    // Holds the drawn size and the picture's own size but no pixels, so two pictures of equal size
    // give the same line.
    Lines.push_back("image " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                    std::to_string(height) + " of " + std::to_string(picture.Width) + "x" +
                    std::to_string(picture.Height));
}

void PageRecorder::SetLineWidth(double width) { lineWidth_ = width; }

void PageRecorder::Stroke(const std::vector<Point>& path, bool closed) {
    std::string line = "stroke " + Number(lineWidth_);
    for (const Point& p : path) line += " " + Number(p.X) + "," + Number(p.Y);
    if (closed) line += " closed";
    Lines.push_back(line);
}

// ---- cairo ------------------------------------------------------------------

CairoPage::CairoPage(cairo_t* cr) : cr_(cr) {}

void CairoPage::SetFont(const Font& font) { font_ = font; }

void CairoPage::Text(int x, int y, const std::string& text) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    // One unit is one point: a font of size 8 is 8 units high.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // The layout was made before the resolution changed, so it has to be told to measure again.
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font_.Name.c_str());
    // Pango counts sizes in 1/PANGO_SCALE of a point: 7.5 becomes 7680.
    pango_font_description_set_size(description, int(font_.Size * PANGO_SCALE));
    pango_font_description_set_weight(description, font_.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    if (font_.Underline) {
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes over the attribute and the layout takes its own reference to the list, so
        // the list alone is released here.
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    const std::string utf8 = Codepage::Cp1252ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
}

void CairoPage::Image(const Ports::Picture& picture, int x, int y, int width, int height) {
    if (picture.Empty() || width <= 0 || height <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.Width, picture.Height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Cairo chooses the stride, which may exceed the row's bytes, so rows are copied one at a
    // time. RGB24 takes four bytes a pixel, the top one unused, as in the pixels LoadPicture
    // builds.
    for (int32_t row = 0; row < picture.Height; ++row)
        std::memcpy(data + size_t(row) * size_t(stride), picture.Pixels.data() + size_t(row) * size_t(picture.Width),
                    size_t(picture.Width) * 4);
    cairo_surface_mark_dirty(surface);
    cairo_save(cr_);
    // Moving before scaling keeps x and y in points. A picture 200 pixels wide drawn 100 wide is
    // scaled by 0.5; save and restore keep that scale from later calls.
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, double(width) / picture.Width, double(height) / picture.Height);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(surface);
}

void CairoPage::SetLineWidth(double width) { lineWidth_ = width; }

void CairoPage::Stroke(const std::vector<Point>& path, bool closed) {
    if (path.empty()) return;
    cairo_new_path(cr_);
    cairo_move_to(cr_, path[0].X, path[0].Y);
    for (size_t i = 1; i < path.size(); ++i) cairo_line_to(cr_, path[i].X, path[i].Y);
    if (closed) cairo_close_path(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_line_width(cr_, lineWidth_);
    cairo_stroke(cr_);
}

// ---- PDF file ---------------------------------------------------------------

namespace {

// Draws the page into a PDF file; empty, or cairo's reason.
std::string DrawPdfPage(const std::string& file, const Ports::PageDrawing& draw) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_show_page(cr);
    // A cairo context keeps its first error and ignores drawing after it, so one check here covers
    // the whole page.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Finishing the surface writes out the rest of the file, so a write error may show up on the
    // surface although the context had none.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

}  // namespace

std::string WritePdfPage(const std::string& path, const Ports::PageDrawing& draw) {
    durable::Replacement file(path);
    if (file.Error() != 0) return std::strerror(file.Error());
    if (std::string error = DrawPdfPage(file.TempPath(), draw); !error.empty()) return error;
    if (int error = file.Commit(); error != 0) return std::strerror(error);
    return {};
}

std::string WriteNewPdfPage(const std::string& path, const Ports::PageDrawing& draw, bool& existed) {
    existed = false;
    durable::Replacement file(path);
    if (file.Error() != 0) return std::strerror(file.Error());
    if (std::string error = DrawPdfPage(file.TempPath(), draw); !error.empty()) return error;
    const int error = file.CommitIfMissing();
    // Set for EEXIST alone. PdfJobPrinter goes on to the next number when it is set, while a
    // drawing or disk error leaves it false and ends that loop.
    existed = error == EEXIST;
    return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace Reports
