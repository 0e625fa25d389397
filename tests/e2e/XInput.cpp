/*
 * Sends fake pointer events over its own X connection, each followed by a server round trip and a
 * fixed pause. Open() must be true before any other call, since they use the connection unchecked.
 */
#include "e2e/XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace e2e {
namespace {

Display* D(void* p) { return static_cast<Display*>(p); }

// Lets the program take each event before the next comes.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

}  // namespace

XInput::XInput() {
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // Without XTEST the connection is dropped, so Open() answers false.
    if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        d = nullptr;
    }
    display_ = d;
}

XInput::~XInput() {
    if (display_) XCloseDisplay(D(display_));
}

bool XInput::Origin(unsigned long window, int& x, int& y) {
    Window child = 0;
    // Maps the window's (0,0) to root coordinates, which MoveTo takes: origin (100,50) plus offset
    // (10,20) is MoveTo(110,70).
    return XTranslateCoordinates(D(display_), window, DefaultRootWindow(D(display_)), 0, 0, &x, &y, &child) != 0;
}

void XInput::MoveTo(int x, int y) {
    XTestFakeMotionEvent(D(display_), DefaultScreen(D(display_)), x, y, 0);
    Sync();
}

void XInput::Press(int button) {
    XTestFakeButtonEvent(D(display_), unsigned(button), True, 0);
    Sync();
}

void XInput::Release(int button) {
    XTestFakeButtonEvent(D(display_), unsigned(button), False, 0);
    Sync();
}

void XInput::Click(int button) {
    // Two syncs make a click last at least 120 ms.
    Press(button);
    Release(button);
}

void XInput::Sync() {
    XSync(D(display_), False);
    Pause();
}

}  // namespace e2e
