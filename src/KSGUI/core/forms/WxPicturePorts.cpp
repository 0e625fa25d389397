/*
 * Connects the program's printer and clipboard ports to wxWidgets. A page to print arrives as a
 * callback, which PagePrintout runs on the job's cairo context. A picture arrives as packed 32-bit
 * pixels, which become PNG bytes for the clipboard or a bitmap for a widget. Install hands the two
 * global port objects to the program and Uninstall clears both ports again.
 */
#include "core/forms/WxPicturePorts.h"

#include <wx/clipbrd.h>
#include <wx/dcprint.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/dataobj.h>
#include <wx/app.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/forms/FormHelpers.h"

namespace WxPicturePorts {
namespace {

// One page drawn in points on the print job's cairo context.
class PagePrintout : public wxPrintout {
public:
    // Only a reference to the drawing is kept, so the callable must outlive the printout.
    // PrintPage meets this by using both within one call.
    PagePrintout(const wxString& title, const Ports::PageDrawing& draw) : wxPrintout(title), draw_(draw) {}

    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* selFrom, int* selTo) override {
        *minPage = *maxPage = *selFrom = *selTo = 1;
    }

    bool OnPrintPage(int) override {
        auto* dc = wxDynamicCast(GetDC(), wxPrinterDC);
        if (!dc) return false;
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(*dc));
        if (!gc) return false;
        // The cairo context belongs to gc: it is borrowed here and must not be destroyed.
        auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
        if (!cr) return false;
        int ppiX = 72, ppiY = 72;
        GetPPIPrinter(&ppiX, &ppiY);
        cairo_save(cr);
        // The callback draws in points of 1/72 inch. At 600 dots per inch the scale is 600 / 72 =
        // 8.33, so 72 points cover 600 device units.
        cairo_scale(cr, ppiX / 72.0, ppiY / 72.0);
        draw_(cr);
        cairo_restore(cr);
        return true;
    }

private:
    const Ports::PageDrawing& draw_;
};

class WxPrinter : public Ports::PrinterPort {
public:
    // The printers are the print system's (CUPS): one is installed when its
    // scheduler can be reached.
    bool Installed() override {
        // A non-empty CUPS_SERVER is enough, without a look at the sockets.
        if (const char* server = std::getenv("CUPS_SERVER"); server && *server) return true;
        // With an error code the file tests answer false instead of throwing.
        std::error_code ec;
        return std::filesystem::exists("/run/cups/cups.sock", ec) ||
               std::filesystem::exists("/var/run/cups/cups.sock", ec);
    }

    std::string PrintPage(const std::string& jobTitle, const Ports::PageDrawing& draw) override {
        wxPrintDialogData data;
        data.SetMinPage(1);
        data.SetMaxPage(1);
        wxPrinter printer(&data);
        PagePrintout printout(forms::FromUtf8(jobTitle), draw);
        // The false argument prints without showing the print dialog. An empty result means
        // success; otherwise the result is the message.
        if (printer.Print(nullptr, &printout, false)) return {};
        return wxPrinter::GetLastError() == wxPRINTER_CANCELLED ? "The print job was cancelled."
                                                                  : "The printer could not print the page.";
    }

    bool ShowSetup() override {
        wxPageSetupDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
        dialog.ShowModal();
        return true;
    }
};

// The picture as the bytes of one PNG file. The toolkit's own bitmap data
// object hands over more bytes than its PNG holds, so the picture goes as
// these bytes alone, in the format bitmaps take on this clipboard.
std::string PngBytes(const Ports::Picture& picture) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(picture.Width, picture.Height, false);
    unsigned char* out = image.GetData();
    for (size_t i = 0; i < size_t(picture.Width) * size_t(picture.Height); ++i) {
        // A pixel 0x00FF8040 gives red 255, green 128 and blue 64. The top byte is dropped, so the
        // PNG carries no transparency.
        const uint32_t p = picture.Pixels[i];
        *out++ = uint8_t(p >> 16);
        *out++ = uint8_t(p >> 8);
        *out++ = uint8_t(p);
    }
    wxMemoryOutputStream stream;
    if (!image.SaveFile(stream, wxBITMAP_TYPE_PNG)) return {};
    std::string bytes(size_t(stream.GetLength()), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

class WxClipboard : public Ports::ClipboardPort {
public:
    bool SetPicture(const Ports::Picture& picture) override {
        if (picture.Empty()) return false;
        // The PNG is made before the clipboard is opened and cleared, so a failed encoding leaves
        // the clipboard's content alone.
        const std::string png = PngBytes(picture);
        if (png.empty() || !wxTheClipboard->Open()) return false;
        wxTheClipboard->Clear();
        auto* data = new wxCustomDataObject(wxDataFormat(wxDF_BITMAP));
        data->SetData(png.size(), png.data());
        // The clipboard takes ownership of the data object here, so it is not deleted.
        const bool ok = wxTheClipboard->SetData(data);
        wxTheClipboard->Close();
        return ok;
    }
};

WxPrinter gPrinter;
WxClipboard gClipboard;

}  // namespace

wxBitmap ToBitmap(const Ports::Picture& picture) {
    // An empty picture gives an invalid bitmap, which a caller can tell by IsOk().
    if (picture.Empty()) return wxBitmap();
    // The false leaves the new pixels uncleared, since the loop below writes all of them.
    wxImage image(picture.Width, picture.Height, false);
    unsigned char* out = image.GetData();
    for (size_t i = 0; i < size_t(picture.Width) * size_t(picture.Height); ++i) {
        const uint32_t p = picture.Pixels[i];
        *out++ = uint8_t(p >> 16);
        *out++ = uint8_t(p >> 8);
        *out++ = uint8_t(p);
    }
    return wxBitmap(image);
}

void Install() {
    Ports::SetPrinter(&gPrinter);
    Ports::SetClipboard(&gClipboard);
}

void Uninstall() {
    Ports::SetPrinter(nullptr);
    Ports::SetClipboard(nullptr);
}

}  // namespace WxPicturePorts
