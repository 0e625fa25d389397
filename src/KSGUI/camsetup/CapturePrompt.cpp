/*
 * Asks the operator before a capture and remembers where the prompt was left. ShowCapturePrompt
 * places and shows the single instance, the button handlers record the answer in
 * gnCapturePromptButton, and the show routine turns that into 1 or 2.
 */
#include "camsetup/CapturePrompt.h"

#include <algorithm>

#include "camsetup/CameraLinks.h"
#include "capture/Image.h"

namespace Camera {
namespace {

// Clamps where a plain cast would wrap: 40000 becomes 32767.
int16_t Twips16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

}  // namespace

int16_t gnCapturePromptButton = 0;

CapturePrompt& frmMsgBoxPos() {
    static CapturePrompt prompt;
    return prompt;
}

void CapturePrompt::Load(int32_t left, int32_t top) {
    loaded_ = true;
    visible_ = false;
    left_ = left;
    top_ = top;
    rememberedLeft_ = Twips16(left);
    rememberedTop_ = Twips16(top);
}

void CapturePrompt::Unload() {
    loaded_ = false;
    visible_ = false;
}

void CapturePrompt::MoveTo(int32_t left, int32_t top) {
    left_ = left;
    top_ = top;
}

void CapturePrompt::CommandClick(int16_t index) {
    // The stored place is 16-bit: a place beyond it is kept at its edge.
    const int16_t left = Twips16(left_), top = Twips16(top_);
    if (left != rememberedLeft_ || top != rememberedTop_) {
        Image::SaveCapturePromptPosition(left, top);
        // Remembering the saved place keeps the next press from storing it again.
        rememberedLeft_ = left;
        rememberedTop_ = top;
    }
    gnCapturePromptButton = index;
    if (index == Ok)
        visible_ = false;
    else
        Unload();
}

void CapturePrompt::CommandKeyPress(int16_t index, int16_t key) {
    // Codes of zero or less are not characters and press nothing.
    if (key > 0) CommandClick(index);
}

int16_t ShowCapturePrompt() {
    CapturePrompt& prompt = frmMsgBoxPos();
    if (!prompt.Loaded()) prompt.Load(Image::gnPromptX, Image::gnPromptY);
    prompt.MoveTo(Image::gnPromptX, Image::gnPromptY);
    // Without a window the prompt cannot be answered: it counts as Cancel.
    gnCapturePromptButton = CapturePrompt::Cancel;
    prompt.SetVisible(true);
    if (SetupWindows* windows = Windows()) windows->ShowCapturePrompt();
    // Still visible means no button was pressed, so Cancel is run here to store the place and
    // unload the prompt.
    if (prompt.Visible() && prompt.Loaded()) prompt.CommandClick(CapturePrompt::Cancel);
    return gnCapturePromptButton != 0 ? 2 : 1;
}

}  // namespace Camera
