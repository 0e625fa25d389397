// What the end-to-end suites do on the X display: find the program's
// top-level windows by title, ask one to close as a window manager would,
// press keys over one, and take a picture of one.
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
    // Presses a key with modifiers (X key symbols, held in order) as a
    // keyboard does, with the pointer over the window so that it has the
    // keyboard; false without the test extension.
    bool PressKey(unsigned long window, unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
    // Writes the window's picture as an RGB PNG file.
    bool SaveWindowPicture(unsigned long window, const std::string& path);

private:
    void* display_ = nullptr;
};

}  // namespace e2e
