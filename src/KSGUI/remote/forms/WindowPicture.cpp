// How the picture of the main window is taken for the remote link: the
// window's area of the screen as it shows now, decorations included. The
// pixels are read from the X server over the connection the window system
// draws through, after everything drawn so far has reached it.
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "remote/CaptureModeCommands.h"

namespace {

// The position of the lowest set bit of a colour mask and its width, so
// that any visual's pixel can be split into 8-bit channels.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

bool TakeMainWindowPicture(Remote::WindowPicture& picture) {
    wxWindow* window = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!window || !window->IsShown()) return false;
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type != wxDisplayX11 || !info.dpy) return false;
    Display* display = static_cast<Display*>(info.dpy);
    window->Update();
    XSync(display, False);

    // Only the part on the screen can be read.
    const ::Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const wxRect area = window->GetScreenRect();
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, DisplayWidth(display, screen));
    const int y1 = std::min(area.y + area.height, DisplayHeight(display, screen));
    if (x1 <= x0 || y1 <= y0) return false;
    XImage* image = XGetImage(display, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return false;
    picture.Width = x1 - x0;
    picture.Height = y1 - y0;
    picture.Rgb.resize(size_t(picture.Width) * size_t(picture.Height) * 3);
    uint8_t* out = picture.Rgb.data();
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = Channel(pixel, image->red_mask);
            *out++ = Channel(pixel, image->green_mask);
            *out++ = Channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

// The program links every form; this one hands its picture source in as it
// is loaded.
const bool installed = [] {
    Remote::SetWindowPictureSource(&TakeMainWindowPicture);
    return true;
}();

}  // namespace
