// The Cameras dialog (frmSetup): the active camera among the open ones, its
// user-defined ID and its exposure time. One instance for the program: a
// refresh while the dialog is not shown loads it without showing it, and the
// next opening shows that instance.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "camsetup/Camera.h"

namespace Camera {

// True when the settings lock was off as the dialog loaded.
extern bool gbSetupUnlocked;

class SetupDialog {
public:
    enum Command : int16_t { OK = 0, Cancel = 1, Help = 2 };
    static constexpr int kChannels = 8;
    static constexpr int16_t kHelpContext = 339;

    struct Option {
        bool Visible = false;
        bool Enabled = false;
        bool Chosen = false;
    };

    bool Loaded() const { return loaded_; }
    void Load();
    void Unload();
    // Refreshes tab 1; other tabs only leave a trace line.
    void UpdateUI(int16_t tab, bool force);

    void OptChannelClick(int index);
    void CmdSNClick();
    void CmdExposureClick();
    // OK, Cancel or Help; true when the dialog unloaded.
    bool CommandClick(int16_t index);

    // What the controls show.
    const Option& Channel(int i) const { return options_[size_t(i)]; }
    const std::string& SerialText() const { return serial_; }
    // The box's text in Windows-1252, and the characters typed there that
    // the code page cannot hold.
    void SetSerialText(const std::string& text, std::string unheld = {}) {
        serial_ = text;
        serialUnheld_ = std::move(unheld);
    }
    bool SerialEnabled() const { return serialEnabled_; }
    const std::string& ExposureText() const { return exposure_; }
    void SetExposureText(const std::string& text) { exposure_ = text; }
    bool ExposureEnabled() const { return exposureEnabled_; }
    const std::string& SerialCaption() const { return snCaption_; }
    const std::string& ExposureCaption() const { return exposureCaption_; }
    bool OkEnabled() const { return okEnabled_; }
    int16_t CameraCount() const { return cameraCount_; }
    int16_t HelpContext() const { return helpContext_; }

    // The form mirrors the state after every change.
    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void PrepareCameraTab(int16_t tab);
    void StoreCameraGeometry();
    // Marks an option as chosen; a changed mark runs its click.
    void MarkChannel(int index);
    void Notify();

    bool loaded_ = false;
    CameraDescriptionRecord saved_;
    std::string savedUserId_;
    int16_t cameraCount_ = 0;
    std::array<Option, kChannels> options_{};
    std::string serial_;
    std::string serialUnheld_;
    bool serialEnabled_ = true;
    std::string exposure_;
    bool exposureEnabled_ = true;
    std::string snCaption_ = "Apply";
    std::string exposureCaption_ = "Apply";
    bool okEnabled_ = true;
    int16_t helpContext_ = 0;
    std::function<void()> listener_;
};

// The program's one Cameras dialog.
SetupDialog& frmSetup();

// The texts of the exposure warnings (low and high, microseconds).
std::string OperatingRangeText(uint32_t low, uint32_t high);
std::string CalibratedRangeText(uint32_t low, uint32_t high);

}  // namespace Camera
