// Drawing the display frame into a window or a drawing context, stretched
// to the rectangle given.
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/window.h>

#include "zcamera/ZCameraImpl.h"

namespace zcam {

// Takes a wxDC or a wxWindow as an untyped pointer; isContext must match the real type, because
// the casts below cannot check it.
void ZCameraImpl::Blit(void* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t isContext) {
    if (!target || width <= 0 || height <= 0) return;
    std::lock_guard frame(frameLock_);
    // frameLock_ comes before cameraLock_, as in the CopyFrameBuffer methods; the reverse order
    // could deadlock with them.
    std::lock_guard lock(cameraLock_);
    const int w = static_cast<int>(S.Width), h = static_cast<int>(S.Height);
    if (w <= 0 || h <= 0) return;
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    const size_t pixels = size_t(w) * h;
    if (display_.LargePalette()) {
        const uint8_t* bgrx = buffers_.Frame32();
        for (size_t i = 0; i < pixels; ++i) {
            // Palette entries and 32-bit pixels store blue first, wxImage red first: bytes 10, 20,
            // 30 become 30, 20, 10.
            rgb[i * 3] = bgrx[i * 4 + 2];
            rgb[i * 3 + 1] = bgrx[i * 4 + 1];
            rgb[i * 3 + 2] = bgrx[i * 4];
        }
    } else {
        const uint8_t* grey = buffers_.Frame8();
        const uint32_t entries = display_.PaletteLength();
        for (size_t i = 0; i < pixels; ++i) {
            // A grey value past the end of a short palette takes entry 0, so the lookup stays
            // inside the table.
            const uint8_t* e = display_.Entry(grey[i] < entries ? grey[i] : 0);
            rgb[i * 3] = e[2];
            rgb[i * 3 + 1] = e[1];
            rgb[i * 3 + 2] = e[0];
        }
    }
    if (width != w || height != h) image.Rescale(width, height, wxIMAGE_QUALITY_NEAREST);
    const wxBitmap bitmap(image);
    if (isContext) {
        static_cast<wxDC*>(target)->DrawBitmap(bitmap, x, y);
    } else {
        wxClientDC dc(static_cast<wxWindow*>(target));
        dc.DrawBitmap(bitmap, x, y);
    }
}

}  // namespace zcam
