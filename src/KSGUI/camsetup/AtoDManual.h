// The Manual A to D dialog: the A/D black and white levels set by hand over
// a live image and its level statistics. The levels are shown as 255 minus
// the register, so that a higher number means more offset or more gain.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ksfg32.h"

struct ImageRecord;

namespace AtoDManual {

constexpr int16_t kHelpContext = 375;
constexpr const char* kHelpTopic = "Manual_AD_Adjust.htm";
constexpr const char* kDirections =
    "To Adjust Black:\r\nCover camera, adjust Black level until Min reads 1.\r\n\r\nTo Adjust White:\r\n"
    "Saturate camera, adjust White level until Max\r\nreads 254. Then increase White level by 5%.";

// The four statistics lines of an analysed frame.
std::string StatisticsText(const ImageRecord& image);

class AtoDManualDialog {
public:
    // Reads the levels and enters the capture's adjustment mode; false (after
    // its message) when the camera library has no software levels, and the
    // dialog does not open.
    bool Load();
    // Runs the live loop until OK, Cancel, the dialog's close or the
    // program's exit; a second activation while it runs is refused.
    void Activate();
    // Captures and analyses one frame and refreshes the statistics.
    void UpdateUI();
    // Returns the key to pass on (0 refuses it).
    int16_t TextKeyPress(int16_t key);
    void TextLostFocus(int16_t index, const std::string& text);
    // An arrow of row `index` (0 black, 1 white): direction +1 up, -1 down.
    void SpinClick(int16_t index, int16_t direction);
    void OkClick();
    void CancelClick();
    void Unload();

    bool Loaded() const { return loaded_; }
    bool CloseRequested() const { return closeRequested_; }
    bool LiveUpdate() const { return liveUpdate_; }
    const std::string& Directions() const { return directions_; }
    const std::string& LevelText(size_t index) const { return text_[index]; }
    const std::string& Statistics() const { return statistics_; }
    int16_t ShownLevel(size_t index) const { return shown_[index]; }
    const VideoLevels& WorkingLevels() const { return working_; }
    const VideoLevels& SavedLevels() const { return saved_; }

    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void SendLevel(size_t index, int32_t shown);
    void Notify();

    int16_t minLevel_ = 0;
    int16_t maxLevel_ = 255;
    VideoLevels saved_{};
    VideoLevels working_{};
    std::array<int16_t, 2> shown_{};
    std::array<std::string, 2> text_;
    std::string directions_;
    std::string statistics_;
    bool liveUpdate_ = false;
    bool loaded_ = false;
    bool closeRequested_ = false;
    std::function<void()> listener_;
};

AtoDManualDialog& Dialog();
// True while a live loop of the dialog runs (one per program).
bool InAdjustLoop();

// Setup > A/D Adjust > Manual Adjust: the dialog, modal, through the camera
// set-up's window port.
void OpenManualAdjust();

}  // namespace AtoDManual
