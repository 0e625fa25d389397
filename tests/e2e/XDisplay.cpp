/*
 * Acts as a user at the X display: finds windows by title, photographs them, moves and focuses
 * them, presses keys through XTest and reads the clipboard. One connection, opened in the
 * constructor, serves all of it, and D casts the stored pointer back to its type. FindWindows
 * underlies the waits for windows, and WindowPicture underlies the saved pictures and the pixel
 * counts. Requests are flushed or synced explicitly, since no event loop runs here to send them,
 * and short sleeps give the program's toolkit time to act on what arrived.
 */
#include "e2e/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace e2e {
namespace {

Display* D(void* p) { return static_cast<Display*>(p); }

// Prefers the UTF-8 name and falls back to the older WM_NAME property; a window with neither has
// an empty title.
std::string Title(Display* d, Window w) {
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The call also succeeds when the property is missing, and then leaves `data` null. The length
    // counts 32-bit units, so up to 4096 bytes are read.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// A window of the program may go between listing the windows and asking
// about one; that request then fails, which is no fault of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XDisplay::XDisplay() {
    // Holds for the whole process, not for this connection alone. Xlib's own handler would end the
    // test on the first failed request.
    XSetErrorHandler(IgnoreXError);
    // A display that is busy accepting another client may refuse a moment.
    for (int i = 0; i < 100 && !display_; ++i) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(D(display_));
}

std::vector<unsigned long> XDisplay::FindWindows(const std::string& title) {
    std::vector<unsigned long> found;
    if (!display_) return found;
    Display* d = D(display_);
    // Waits for the server to work through the earlier requests, so the list shows their effect.
    XSync(d, False);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int n = 0;
    // Lists the root's direct children only; a window placed inside a window manager's frame would
    // not be among them.
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        // A window that has gone since the listing fails here and is passed over, and so is an
        // unmapped one.
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (Title(d, children[i]) == title) found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

unsigned long XDisplay::WaitForWindow(const std::string& title, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        auto w = FindWindows(title);
        // Children come in stacking order from the bottom, so of several windows with the title
        // this is the lowest.
        if (!w.empty()) return w.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

bool XDisplay::WaitUntilClosed(const std::string& title, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // FindWindows lists viewable windows only, so a window that is merely hidden counts as
        // closed too.
        if (FindWindows(title).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool XDisplay::RequestClose(unsigned long window) {
    if (!display_) return false;
    Display* d = D(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // The message a window manager sends for its close button, so the program runs its own close
    // handling instead of losing the window.
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. Success means
    // only that it was sent; WaitUntilClosed tells whether the window went.
    bool ok = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XFlush(d);
    return ok;
}

bool XDisplay::SaveWindowPicture(unsigned long window, const std::string& path) {
    const Picture picture = WindowPicture(window);
    if (picture.Width <= 0 || picture.Height <= 0) return false;
    // Both are read after a longjmp out of the writer, so they live in memory.
    FILE* volatile f = std::fopen(path.c_str(), "wb");
    volatile bool ok = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp gives 0 on the first pass. An error inside libpng jumps back here with another value,
    // which skips the block and leads to the clean-up below with `ok` still false.
    if (f && png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(picture.Width), png_uint_32(picture.Height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The pixels lie without padding between rows: in a picture 100 wide, row 2 starts at byte
        // 600.
        for (int y = 0; y < picture.Height; ++y)
            png_write_row(png, const_cast<png_bytep>(&picture.Rgb[size_t(y) * size_t(picture.Width) * 3]));
        png_write_end(png, nullptr);
        ok = true;
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f) std::fclose(f);
    return ok;
}

bool XDisplay::Resize(unsigned long window, int width, int height) {
    if (!display_ || width <= 0 || height <= 0) return false;
    Display* d = D(display_);
    XResizeWindow(d, window, unsigned(width), unsigned(height));
    // Returns once the server has handled the request; the program may still have to lay out and
    // paint.
    XSync(d, False);
    return true;
}

bool XDisplay::Move(unsigned long window, int x, int y) {
    if (!display_) return false;
    Display* d = D(display_);
    XMoveWindow(d, window, x, y);
    XSync(d, False);
    return true;
}

XDisplay::Picture XDisplay::WindowPicture(unsigned long window) {
    Picture picture;
    if (!display_) return picture;
    Display* d = D(display_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window, &a)) return picture;
    // The server refuses this for a window that reaches beyond the screen. The ignored error then
    // shows up as a null image, and the picture goes back without pixels.
    XImage* image = XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.Width = a.width;
    picture.Height = a.height;
    picture.Rgb.reserve(size_t(a.width) * size_t(a.height) * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The shifts fit a display with eight bits a channel and red on top: 0x336699 gives
            // 0x33, 0x66 and 0x99.
            picture.Rgb.push_back((unsigned char)((p & image->red_mask) >> 16));
            picture.Rgb.push_back((unsigned char)((p & image->green_mask) >> 8));
            picture.Rgb.push_back((unsigned char)(p & image->blue_mask));
        }
    XDestroyImage(image);
    return picture;
}

void XDisplay::ScreenSize(int& width, int& height) {
    width = height = 0;
    if (!display_) return;
    Display* d = D(display_);
    width = DisplayWidth(d, DefaultScreen(d));
    height = DisplayHeight(d, DefaultScreen(d));
}

long XDisplay::WaitForDarkPixels(unsigned long window, int level, long atLeast, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long dark = CountDarkPixels(window, level);
    // Waits for more than `atLeast` pixels, not for exactly that many. On a time-out the last
    // count is returned, so the caller has to compare it; -1 means no picture could be taken.
    while (dark <= atLeast && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dark = CountDarkPixels(window, level);
    }
    return dark;
}

bool XDisplay::WaitUntilPainted(unsigned long window, long atLeast, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const Picture picture = WindowPicture(window);
        long light = 0;
        // A pixel is light when all three channels exceed 180. A picture that could not be taken
        // has no pixels, counts 0 and keeps the wait going.
        for (size_t i = 0; i + 2 < picture.Rgb.size(); i += 3)
            light += picture.Rgb[i] > 180 && picture.Rgb[i + 1] > 180 && picture.Rgb[i + 2] > 180;
        if (light > atLeast) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

long XDisplay::CountDarkPixels(unsigned long window, int level) {
    const Picture picture = WindowPicture(window);
    if (picture.Width <= 0) return -1;
    long dark = 0;
    for (size_t i = 0; i + 2 < picture.Rgb.size(); i += 3)
        dark += picture.Rgb[i] < level && picture.Rgb[i + 1] < level && picture.Rgb[i + 2] < level;
    return dark;
}

bool XDisplay::Focus(unsigned long window) {
    if (!display_) return false;
    Display* d = D(display_);
    XRaiseWindow(d, window);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XSync(d, False);
    // The toolkit takes the focus when it reads the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
}

bool XDisplay::PressKey(const std::string& key, bool alt) {
    if (!display_) return false;
    // Takes X's names of keys, such as "Return" or "period"; an unknown name gives NoSymbol and
    // the result false.
    const KeySym keysym = XStringToKeysym(key.c_str());
    return keysym != NoSymbol && PressKeySymbol(keysym, alt ? std::vector<unsigned long>{XK_Alt_L}
                                                              : std::vector<unsigned long>{});
}

bool XDisplay::PressKey(unsigned long window, unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    if (!display_) return false;
    Display* d = D(display_);
    // The pointer over the window as well: without a window manager the
    // toolkit takes the keys of the window under it.
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window, &a)) return false;
    int x = 0, y = 0;
    Window child;
    // The window's middle in screen coordinates: a window of 400 x 300 at (100, 50) gives (300,
    // 200).
    XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
    // Screen -1 stands for the one the pointer is on.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    Focus(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return PressKeySymbol(keysym, modifiers);
}

namespace {

// A key code the keyboard leaves without symbols, lent to a symbol the
// keyboard lacks (an accented letter) while it is pressed; 0 when none.
KeyCode LendKeyCode(Display* d, KeySym keysym) {
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &per);
    if (!map) return 0;
    KeyCode spare = 0;
    // The map holds `per` symbols for each code, beginning at `low`: with low 8 and per 7, those
    // of code 10 start at index 14. The search goes from the highest code down and takes the first
    // whose symbols are all empty.
    for (int code = high; code >= low && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
        if (empty) spare = KeyCode(code);
    }
    XFree(map);
    if (!spare) return 0;
    // The same symbol without and with Shift, so a held Shift does not change what the key gives.
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(d, spare, 2, both, 1);
    XSync(d, False);
    // The toolkit reads the new mapping before the key comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return spare;
}

void ReturnKeyCode(Display* d, KeyCode code) {
    // Empties the code again, so that the next LendKeyCode can find it.
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d, code, 2, none, 1);
    XSync(d, False);
}

}  // namespace

bool XDisplay::PressKeySymbol(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    Display* d = D(display_);
    std::vector<KeyCode> held;
    // The modifiers are looked up before any key goes down, so an unknown one returns with nothing
    // left pressed.
    for (unsigned long m : modifiers) {
        held.push_back(XKeysymToKeycode(d, m));
        if (held.back() == 0) return false;
    }
    KeyCode code = XKeysymToKeycode(d, keysym);
    KeyCode lent = 0;
    // `lent` stays 0 for a symbol the keyboard has, and then no mapping is given back at the end.
    if (code == 0) code = lent = LendKeyCode(d, keysym);
    if (code == 0) return false;
    for (KeyCode m : held) XTestFakeKeyEvent(d, m, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    // Released in reverse order, the key itself before its modifiers, so none stays down for the
    // next call.
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    // The toolkit reads the keys one at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    if (lent) {
        // The toolkit looks the symbol up when it reads the key, so the lent mapping has to
        // outlast that moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ReturnKeyCode(d, lent);
    }
    return true;
}

// The server keeps the key down after a call with `down` true, so the caller has to follow it with
// one that lets go. Only symbols the keyboard already has will do; no code is lent here.
bool XDisplay::HoldKey(unsigned long keysym, bool down) {
    if (!display_) return false;
    Display* d = D(display_);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    return true;
}

bool XDisplay::TypeText(const std::string& text) {
    for (const char c : text) {
        // X names these signs by words, while letters and digits are their own names: "a-1.5" is
        // pressed as a, minus, 1, period, 5. When a character fails, those before it have already
        // been typed.
        const std::string key = c == '.' ? "period" : c == '/' ? "slash" : c == '-' ? "minus" : std::string(1, c);
        if (!PressKey(key)) return false;
    }
    return true;
}

namespace {

// Waits for an event of the type on the window; false when none came in time.
bool WaitForEvent(Display* d, Window w, int type, XEvent& event, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Does not block and leaves events of other types or windows in the queue.
        if (XCheckTypedWindowEvent(d, w, type, &event)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The whole property as bytes (format 8), deleted once read.
bool TakeProperty(Display* d, Window w, Atom property, Atom& type, std::string& bytes) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The True deletes the property once it is read to its end. In a transfer by pieces that
    // deletion tells the owner to write the next one.
    if (XGetWindowProperty(d, w, property, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    // Xlib hands out format 32 as C longs, so where a long has 8 bytes, two atoms fill 16 bytes.
    const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
    if (data) bytes.assign(reinterpret_cast<char*>(data), count * unit);
    if (data) XFree(data);
    return true;
}

}  // namespace

bool XDisplay::ClipboardData(const std::string& target, std::string& data, double seconds) {
    data.clear();
    if (!display_) return false;
    Display* d = D(display_);
    // A window made for this one request, never mapped. No events or property values of an earlier
    // call can be mistaken for its own.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the request, so that no notice of a new piece is missed.
    XSelectInput(d, w, PropertyChangeMask);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom property = XInternAtom(d, "KS_E2E_CLIPBOARD", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    XConvertSelection(d, clipboard, XInternAtom(d, target.c_str(), False), property, w, CurrentTime);
    XFlush(d);
    bool ok = false;
    XEvent event;
    // A notice with property None means that nobody owns the clipboard or that the owner cannot
    // give this target.
    if (WaitForEvent(d, w, SelectionNotify, event, seconds) && event.xselection.property != None) {
        Atom type = None;
        std::string first;
        // The owner's writing of this first value was told before the
        // notice: it is no piece.
        XSync(d, False);
        for (XEvent stale; XCheckTypedWindowEvent(d, w, PropertyNotify, &stale);) {
        }
        // For INCR data the value is only an announcement, and deleting it starts the transfer.
        ok = TakeProperty(d, w, property, type, first);
        if (ok && type == incr) {
            // Large data comes in pieces: each new value of the property is
            // the next piece, an empty one the end.
            for (;;) {
                // False until a piece has arrived, so a time-out ends in false, with the earlier
                // pieces left in `data`. The time counts for each wait anew, so a long transfer
                // may take longer than `seconds` altogether.
                ok = false;
                XEvent change;
                // TakeProperty's own deletions are told on this window as well; the test of the
                // state passes over them.
                while (WaitForEvent(d, w, PropertyNotify, change, seconds))
                    if (change.xproperty.atom == property && change.xproperty.state == PropertyNewValue) {
                        ok = true;
                        break;
                    }
                std::string piece;
                if (!ok || !TakeProperty(d, w, property, type, piece)) {
                    ok = false;
                    break;
                }
                // The end of the transfer, with `ok` still true from this last piece.
                if (piece.empty()) break;
                data += piece;
            }
        } else if (ok) {
            data = first;
        }
    }
    XDestroyWindow(d, w);
    XSync(d, False);
    return ok;
}

}  // namespace e2e
