// Mouse and keyboard input to the X display as a person gives it, through
// the XTEST extension, and where a top-level window lies on the screen.
#pragma once

#include <string>

namespace e2e {

class XInput {
public:
    XInput();
    ~XInput();
    bool Open() const { return display_ != nullptr; }

    // The screen position of a window's top-left corner.
    bool Origin(unsigned long window, int& x, int& y);
    void MoveTo(int x, int y);
    // Button 1 left, 3 right.
    void Press(int button);
    void Release(int button);
    void Click(int button);
    // A key by its X key name ("F5", "Home"), pressed and released.
    void Key(const std::string& name);
    // Waits until the X server has handled everything sent so far.
    void Sync();

private:
    void* display_ = nullptr;
};

}  // namespace e2e
