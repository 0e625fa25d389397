// What the end-to-end suites do on the X display: find the program's
// top-level windows by title, ask one to close as a window manager would,
// and take a picture of one.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    bool Open() const { return display_ != nullptr; }

    // Mapped top-level windows whose title is exactly title.
    std::vector<unsigned long> FindWindows(const std::string& title);
    // Polls until such a window is mapped; 0 when none came in time.
    unsigned long WaitForWindow(const std::string& title, double seconds);
    // Sends WM_DELETE_WINDOW, as the close box does.
    bool RequestClose(unsigned long window);
    // Writes the window's picture as an RGB PNG file.
    bool SaveWindowPicture(unsigned long window, const std::string& path);
    // Pixels of the window darker than `level` in all three colours.
    long CountDarkPixels(unsigned long window, int level);
    // Gives the window the keyboard focus, as a window manager does on a
    // click.
    bool Focus(unsigned long window);
    // Types a chord through the XTEST extension: the keys ("Alt_L", "h")
    // go down in order and up in reverse.
    bool PressKeys(const std::vector<std::string>& keys);

private:
    void* display_ = nullptr;
};

}  // namespace e2e
