/*
 * Looks for the root-window property by which a window manager declares itself on X11, and reports
 * one as present on other kinds of display.
 */
#include "mainwin/forms/WindowManager.h"

#include <wx/utils.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace forms {

// A window manager announces itself on the root window of the X display.
bool WindowManagerRunning() {
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type != wxDisplayX11 || !info.dpy) return true;
    Display* display = static_cast<Display*>(info.dpy);
    // True means that no new atom is made: None says the name is unknown to the server, so no
    // window manager has set the property.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int r = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                     &format, &items, &after, &data);
    // Xlib allocates the reply, so it is freed here; the answer needs only the type and the item
    // count.
    if (data) XFree(data);
    return r == Success && type == XA_WINDOW && items == 1;
}

}  // namespace forms
