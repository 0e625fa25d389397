/*
 * Keeps an RGB image as one flat byte vector, three bytes a pixel with no row padding. wxImage
 * holds its colour data the same way, so loading and saving are plain block copies. Both take one
 * mutex, make sure the PNG handler is registered and only then call the toolkit. A failed load
 * leaves the previous size and pixels as they were.
 */
#include "zcamera/filters/ZRgbMap.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstring>
#include <mutex>

#include "zcamera/ZPaths.h"
#include "pngcheck.h"

namespace zcam {

namespace {

std::mutex gPngMutex;

// Call with gPngMutex held: the look-up and the insertion are two steps on wxWidgets' global
// handler list, which then owns the handler.
void EnsurePngHandler() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

}  // namespace

void ZRgbMap::Create(uint32_t width, uint32_t height, Rgb fill) {
    width_ = width;
    height_ = height;
    pixels_.assign(size_t(width) * height * 3, 0);
    Fill(fill);
}

void ZRgbMap::Fill(Rgb colour) {
    for (size_t i = 0; i + 2 < pixels_.size(); i += 3) {
        pixels_[i] = colour.R;
        pixels_[i + 1] = colour.G;
        pixels_[i + 2] = colour.B;
    }
}

bool ZRgbMap::LoadPng(const std::string& path) {
    const std::string mapped = MapPath(path);
    const wxString file = wxString::FromUTF8(mapped);
    std::lock_guard lock(gPngMutex);
    if (!wxFileName::FileExists(file) || !pngcheck::ChunksWhole(mapped)) return false;
    EnsurePngHandler();
    wxLogNull quiet;  // an unreadable map is a missing map, not a log window
    wxImage image;
    if (!image.LoadFile(file, wxBITMAP_TYPE_PNG) || !image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return false;
    width_ = static_cast<uint32_t>(image.GetWidth());
    height_ = static_cast<uint32_t>(image.GetHeight());
    pixels_.assign(image.GetData(), image.GetData() + size_t(width_) * height_ * 3);
    return true;
}

bool ZRgbMap::SavePng(const std::string& path) const {
    if (pixels_.empty()) return false;
    std::lock_guard lock(gPngMutex);
    EnsurePngHandler();
    wxLogNull quiet;
    // The false skips clearing the new image, since the copy below overwrites all of it.
    wxImage image(static_cast<int>(width_), static_cast<int>(height_), false);
    std::memcpy(image.GetData(), pixels_.data(), pixels_.size());
    return image.SaveFile(wxString::FromUTF8(MapPath(path)), wxBITMAP_TYPE_PNG);
}

}  // namespace zcam
