// Colour profiles: an image file whose column 0 gives the palette, read
// with the toolkit's image class. No window is needed for that, only the
// image handlers, registered when the host has not registered them.
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstring>
#include <mutex>

#include "zcamera/ZDisplay.h"
#include "pngcheck.h"

namespace zcam {

namespace {

std::mutex gHandlersMutex;

void EnsureHandlers() {
    std::lock_guard lock(gHandlersMutex);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
}

}  // namespace

bool ZDisplay::LoadProfile(uint32_t maxPixelValue) {
    if (profile_.empty() || !wxFileName::FileExists(wxString::FromUTF8(profile_))) return false;
    EnsureHandlers();
    wxLogNull quiet;  // an unreadable profile is answered by the red ramp, not a log window
    wxImage image;
    if (!pngcheck::ChunksWhole(profile_)) return false;
    if (!image.LoadFile(wxString::FromUTF8(profile_), wxBITMAP_TYPE_ANY) || !image.IsOk()) return false;
    const uint64_t large = uint64_t{maxPixelValue} + 1;
    uint32_t entries = 0;
    if (image.GetHeight() == 256) {
        entries = 256;
    } else if (uint64_t(image.GetHeight()) == large && large <= kPaletteRoom) {
        entries = static_cast<uint32_t>(large);
        header_.BitCount = 32;
        header_.ClrUsed = entries;
    } else {
        Grey();  // another height leaves the grey entries
        return true;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = &palette_[size_t(i) * 4];
        e[0] = image.GetBlue(0, static_cast<int>(i));
        e[1] = image.GetGreen(0, static_cast<int>(i));
        e[2] = image.GetRed(0, static_cast<int>(i));
        e[3] = 0;
    }
    return true;
}

}  // namespace zcam
