// The Camera Gate (frmCamGate) and Camera Shutter (frmCamShutter) dialogs:
// the exposure timing of the camera, each with a preview timer that shows a
// fresh frame while the dialog is open. Nothing in the program opens them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ksfg32.h"

namespace Camera {

class GateDialog {
public:
    enum Command : int16_t { Ok = 0, Cancel = 1, Apply = 2 };
    static constexpr int kPreviewMs = 100;
    static const char* const kTrigDirections;
    static const char* const kDirections;

    bool Loaded() const { return loaded_; }
    void Load();
    // The preview tick; nothing once the timer is off.
    void Timer();
    bool TimerEnabled() const { return timerEnabled_; }
    static int16_t CaptureAndDisplay();
    // Ok, Cancel or Apply; true when the dialog unloaded.
    bool CommandClick(int16_t index);

    void SetGateText(int i, const std::string& text) { gateText_[size_t(i)] = text; }
    void SetTrigText(int i, const std::string& text) { trigText_[size_t(i)] = text; }
    const std::string& GateText(int i) const { return gateText_[size_t(i)]; }
    const std::string& TrigText(int i) const { return trigText_[size_t(i)]; }
    // 0 or 2: where the pair of the current resolution starts in the record.
    size_t PairStart() const { return resolution_ == 2 ? 0 : 2; }

private:
    void ApplyBoxes();
    void Unload();

    bool loaded_ = false;
    bool timerEnabled_ = false;
    int16_t resolution_ = 0;
    GateTiming gate_{}, savedGate_{};
    TriggerTiming trigger_{}, savedTrigger_{};
    std::array<std::string, 2> gateText_, trigText_;
};

// The shutter record of the camera library.
struct ShutterRecord {
    int16_t Enable = 0;
    int16_t Rate = 0;  // 251 - n
};

// n/15000 s as a reduced fraction in parentheses; empty for n <= 0.
std::string ShutterText(int32_t n);

class ShutterDialog {
public:
    enum Command : int16_t { OK = 0, Cancel = 1 };
    static constexpr int kPreviewMs = 200;
    static const char* const kDirections;

    bool Loaded() const { return loaded_; }
    void Load();
    void Timer();
    bool TimerEnabled() const { return timerEnabled_; }
    void ChkEnableClick(bool checked);
    void SliderChange(int value);
    // A typed text; the box then shows Shutter().
    void TextChange(const std::string& text);
    bool CommandClick(int16_t index);

    void GetShutterSettings();
    void SetShutterSettings();
    static void SaveShutterSettings();

    bool Enabled() const { return enable_ != 0; }
    int16_t Shutter() const { return n_; }
    std::string Reduced() const { return ShutterText(n_); }
    const ShutterRecord& Sent() const { return sent_; }

private:
    bool loaded_ = false;
    bool timerEnabled_ = false;
    int16_t enable_ = 0;
    int16_t n_ = 250;
    ShutterRecord atLoad_{};
    ShutterRecord sent_{};
};

GateDialog& frmCamGate();
ShutterDialog& frmCamShutter();

}  // namespace Camera
