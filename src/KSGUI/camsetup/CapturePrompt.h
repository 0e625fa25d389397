// The prompt of the key-press capture (frmMsgBoxPos, "Capture Image"): asks
// "Capture Next Sample" before each capture, where the operator last left
// it. Ok hides it and keeps it loaded; Cancel unloads it.
#pragma once

#include <cstdint>

namespace Camera {

// Index of the prompt button pressed last: 0 Ok, 1 Cancel.
extern int16_t gnCapturePromptButton;

class CapturePrompt {
public:
    enum Command : int16_t { Ok = 0, Cancel = 1 };
    static constexpr const char* kCaption = "Capture Image";
    static constexpr const char* kLabel = "Capture Next Sample";

    bool Loaded() const { return loaded_; }
    bool Visible() const { return visible_; }
    // Loads it invisible at (left, top), twips, and remembers that place.
    void Load(int32_t left, int32_t top);
    void Unload();
    // Where the prompt is, twips (the form reports moves).
    void MoveTo(int32_t left, int32_t top);
    void SetVisible(bool visible) { visible_ = visible; }
    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    // Stores a moved place, takes the button; 0 hides, 1 unloads.
    void CommandClick(int16_t index);
    // A character key typed on a button presses it.
    void CommandKeyPress(int16_t index, int16_t key);

private:
    bool loaded_ = false;
    bool visible_ = false;
    int32_t left_ = 0, top_ = 0;
    int16_t rememberedLeft_ = 0, rememberedTop_ = 0;
};

CapturePrompt& frmMsgBoxPos();

// The show routine: loads the prompt when it is not, moves it to the stored
// place and shows it modally through the window port; 2 when the answer was
// not Ok, else 1.
int16_t ShowCapturePrompt();

}  // namespace Camera
