// Mouse input to the X display as a person gives it, through the XTEST
// extension, and where a top-level window lies on the screen.
#pragma once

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
    // Waits until the X server has handled everything sent so far.
    void Sync();

private:
    void* display_ = nullptr;
};

}  // namespace e2e
