// What the end-to-end suites do on the X display: find the program's
// top-level windows by title, ask one to close as a window manager would,
// take a picture of one, and type on the keyboard as an operator does
// (through the X server's test extension).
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

    // Gives the window the keyboard focus, as a click on it would.
    bool Focus(unsigned long window);
    // Presses and releases a key by its X name ("F1", "Return", "s"), with
    // "Alt", "Control" or "Shift" held when named.
    bool PressKey(const std::string& key, const std::string& modifier = "");
    // Types the characters of text one key after the other.
    bool Type(const std::string& text);

private:
    void* display_ = nullptr;
};

}  // namespace e2e
