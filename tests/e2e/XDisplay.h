// What the end-to-end suites do on the X display: find the program's
// top-level windows by title, ask one to close as a window manager would,
// take a picture of one, and press keys as an operator would.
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
    // Waits until no top-level window has the title; false when one still
    // has it after the time.
    bool WaitUntilClosed(const std::string& title, double seconds);
    // Gives the window another size, as dragging its border does.
    bool Resize(unsigned long window, int width, int height);
    // Moves the window's top-left corner to a point of the screen, as
    // dragging its title bar does.
    bool Move(unsigned long window, int x, int y);
    // Sends WM_DELETE_WINDOW, as the close box does.
    bool RequestClose(unsigned long window);
    // Writes the window's picture as an RGB PNG file.
    bool SaveWindowPicture(unsigned long window, const std::string& path);
    // The window's picture as it shows now: width, height and RGB triplets,
    // top row first; empty when the window cannot be read.
    struct Picture {
        int Width = 0, Height = 0;
        std::vector<unsigned char> Rgb;
    };
    Picture WindowPicture(unsigned long window);
    // The size of the screen in pixels.
    void ScreenSize(int& width, int& height);
    // Pixels of the window darker than `level` in all three colours.
    long CountDarkPixels(unsigned long window, int level);
    // The window's dark pixels (as CountDarkPixels), looked at again until
    // there are more than `atLeast` or the time is up: a loaded machine may
    // paint a new window late. Answers the last count.
    long WaitForDarkPixels(unsigned long window, int level, long atLeast, double seconds);
    // Waits until the window shows its theme's light background over more
    // than `atLeast` pixels: a mapped window is not yet painted, and one
    // that is takes keys. False when it did not in time.
    bool WaitUntilPainted(unsigned long window, long atLeast, double seconds);
    // Gives the window the keyboard focus.
    bool Focus(unsigned long window);
    // Presses and releases a key as the keyboard would: an X key name
    // ("Tab", "Return", "Escape", "s"), with Alt held when `alt`.
    bool PressKey(const std::string& key, bool alt = false);
    // Presses a key (an X key symbol) with modifiers held (key symbols, in
    // order), over the window and with the keyboard's focus on it. A symbol
    // the keyboard lacks (an accented letter) is lent a spare key meanwhile.
    bool PressKey(unsigned long window, unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
    // The CLIPBOARD selection's data in the target's form ("UTF8_STRING",
    // "image/png"), exactly as its owner hands it over; false when the owner
    // gave nothing in time.
    bool ClipboardData(const std::string& target, std::string& data, double seconds = 5);
    // Holds a key (an X key symbol) down, or lets it go, as a hand on the
    // keyboard does while something else happens.
    bool HoldKey(unsigned long keysym, bool down);
    // Types the characters of a text (letters, digits, '.', '/' and '-').
    bool TypeText(const std::string& text);

private:
    bool PressKeySymbol(unsigned long keysym, const std::vector<unsigned long>& modifiers);

    void* display_ = nullptr;
};

}  // namespace e2e
