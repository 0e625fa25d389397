/*
 * Captures the main window as a picture and prints it on one page. PrintPictureScaledToPage checks
 * the printer and the picture first, then hands the printer port a callback that draws with cairo;
 * ScaleToPage gives that callback the size to draw. An error text from the port ends in the same
 * message box text as an empty picture.
 */
#include "view/PicturePrint.h"

#include <cairo.h>

#include <iterator>

#include "core/Ports.h"

namespace Camera {

Ports::Picture CaptureFormPicture() { return Ports::View().GetWindowPicture(); }

void ScaleToPage(double pictureWidth, double pictureHeight, double pageWidth, double pageHeight, double& width,
                 double& height) {
    // Both results are cleared first, so an empty picture or page yields 0 by 0, which the drawing
    // callback takes as nothing to draw.
    width = height = 0;
    if (pictureWidth <= 0 || pictureHeight <= 0 || pageWidth <= 0 || pageHeight <= 0) return;
    const double pictureAspect = pictureWidth / pictureHeight;
    // A 1600 x 800 picture has aspect 2; on a 600 x 800 page (0.75) it takes the full width and
    // becomes 600 x 300. An 800 x 1600 picture (0.5) takes the full height and becomes 400 x 800.
    if (pictureAspect >= pageWidth / pageHeight) {
        width = pageWidth;
        height = pageWidth / pictureAspect;
    } else {
        height = pageHeight;
        width = pageHeight * pictureAspect;
    }
}

std::string PrinterProblemText() {
    static const char* const kLines[] = {
        "There is some problem that prevents printing.  This error has the following causes and solutions:",
        "",
        "* You tried to a printer that can accept only text.",
        "  Switch to an installed printer that can print graphics.",
        "",
        "* Your printer isn't online.",
        "  Physically switch the printer online.",
        "",
        "* Your printer is jammed or out of paper.",
        "  Physically correct the problem.",
        "",
        "* You don 't have a printer installed from the Windows Control Panel.",
        "  Open the Control Panel, double-click the Printers icon, and choose Add to install a printer.",
    };
    std::string text;
    for (size_t i = 0; i < std::size(kLines); ++i) text += (i ? "\r\n" : "") + std::string(kLines[i]);
    return text;
}

bool PrintPictureScaledToPage(Ports::PrinterPort& printer, const Ports::Picture& picture, const std::string& jobTitle) {
    if (!printer.Installed()) {
        Ports::MsgBox(kPrinterInformationText, Ports::vbInformation, "Printer Error");
        return false;
    }
    if (picture.Empty()) {
        Ports::MsgBox(PrinterProblemText(), Ports::vbInformation, "Printer Error");
        return false;
    }
    const std::string error = printer.PrintPage(jobTitle, [&picture](cairo_t* cr) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The clip extents serve as the page area, so the picture follows whatever size and origin
        // the port's context has.
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        double width = 0, height = 0;
        ScaleToPage(picture.Width, picture.Height, x1 - x0, y1 - y0, width, height);
        if (width <= 0 || height <= 0) return;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.Width, picture.Height);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return;
        }
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int32_t y = 0; y < picture.Height; ++y) {
            // Rows are found by cairo's stride in bytes, which may exceed the width times four.
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (int32_t x = 0; x < picture.Width; ++x) row[x] = picture.Pixels[size_t(y) * size_t(picture.Width) + size_t(x)];
        }
        // Cairo must be told that the pixels were written directly, or it may draw stale contents.
        cairo_surface_mark_dirty(image);
        cairo_save(cr);
        cairo_translate(cr, x0, y0);
        cairo_scale(cr, width / picture.Width, height / picture.Height);
        cairo_set_source_surface(cr, image, 0, 0);
        // The filter belongs to the source pattern, so it is set after the source. Nearest keeps
        // the window's pixels sharp when enlarged.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(image);
    });
    if (error.empty()) return true;
    Ports::MsgBox(PrinterProblemText(), Ports::vbInformation, "Printer Error");
    return false;
}

}  // namespace Camera
