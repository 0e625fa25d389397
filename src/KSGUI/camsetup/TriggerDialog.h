// The Capture Trigger dialog (frmTrigger): the beam mode, the trigger source
// of a pulsed beam with its parameter (qualify level, rep rate, edge and
// delay) and the capture interval with its parameter. Most choices reach the
// camera library at once; OK saves them there, Cancel applies again what was
// in force at Load.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "ksfg32.h"

namespace Camera {

// The five interval captions, by interval kind.
extern const std::array<const char*, 5> kIntervalCaptions;

class TriggerDialog : public Globals::SpinClient {
public:
    enum Command : int16_t { OK = 0, Cancel = 1, Help = 2 };
    enum Conversion : int16_t { RateToDivider = 0, DividerToRate = 1, LevelToPercent = 2, PercentToLevel = 3 };
    static constexpr int16_t kHelpContext = 330;
    // The unit of a qualify level.
    static constexpr int16_t kPercentRespUnit = 406;

    bool Loaded() const { return loaded_; }
    void Load();
    void Unload();
    // Every control from the capture settings; nothing while a refresh or a
    // spin step runs.
    void UpdateUI() override;

    // Single-precision conversions between rate and divider, level and
    // percent, on the current camera's frame rate and divider limits.
    static float ConvertTriggerValue(int16_t kind, float value);
    void SetIntervalKind(int16_t kind);

    void OptSourceClick(int index);
    void CboTrigModeClick(int index);
    void CboTrigIntClick(int index);
    void OptPolClick(int index);
    // Key filters of the two parameter boxes (the key becomes 0 when dropped).
    void TrigModeParamKeyPress(int16_t& key) const;
    void TrigIntParamKeyPress(int16_t& key) const;
    // The boxes' texts as typed; the commits read them.
    void SetTrigModeParamText(const std::string& text);
    void SetTrigIntParamText(const std::string& text);
    void SetTrigDelayText(const std::string& text) { delayText_ = text; }
    void CommitTrigModeParam();
    void CommitTrigIntParam();
    void SpinTrigModeParam(int16_t direction);
    void SpinTrigIntParam(int16_t direction);
    // OK, Cancel or Help; true when the dialog unloaded.
    bool CommandClick(int16_t index);

    // What the controls show.
    int SourceIndex() const { return sourceIndex_; }
    bool LaserLineSolid() const { return laserSolid_; }
    bool TriggerControlsEnabled() const { return triggerEnabled_; }
    // -1: no entry selected (the sync source has none in the list).
    int TrigModeIndex() const { return trigModeIndex_; }
    const std::vector<std::string>& TrigModeEntries() const { return trigModeEntries_; }
    bool ModeParamVisible() const { return modeParamVisible_; }
    const std::string& ModeParamLabel() const { return modeParamLabel_; }
    const std::string& ModeParamText() const { return modeParamText_; }
    const std::string& ModeParamUnits() const { return modeParamUnits_; }
    bool EdgeVisible() const { return edgeVisible_; }
    bool FallingVisible() const { return fallingVisible_; }
    int PolarityIndex() const { return polarityIndex_; }
    bool DelayVisible() const { return delayVisible_; }
    const std::string& DelayText() const { return delayText_; }
    const std::vector<std::string>& IntervalEntries() const { return intervalEntries_; }
    int IntervalIndex() const { return intervalIndex_; }
    bool IntParamVisible() const { return intParamVisible_; }
    const std::string& IntParamLabel() const { return intParamLabel_; }
    const std::string& IntParamText() const { return intParamText_; }
    const std::string& IntParamUnits() const { return intParamUnits_; }
    const TriggerTiming& WorkingTiming() const { return trigTiming_; }

    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void Notify();
    void Restore();
    void ApplyAndReport();
    void CommitModeValue();
    void CommitIntervalValue();
    void SetTiming();

    bool loaded_ = false;
    bool updating_ = false;
    std::array<int16_t, 5> intervalMap_{};
    int16_t intervalLast_ = -1;
    TriggerTiming trigTiming_{};
    TriggerTiming savedTrigTiming_{};
    int16_t savedSource_ = 0, savedKind_ = 0, savedCount_ = 0;
    bool savedCW_ = true;
    int32_t savedLevel_ = 0, savedInterval_ = 0;
    uint8_t savedPolarity_ = 0;

    int sourceIndex_ = 0;
    bool laserSolid_ = true;
    bool triggerEnabled_ = false;
    std::vector<std::string> trigModeEntries_;
    int trigModeIndex_ = -1;
    bool modeParamVisible_ = false;
    std::string modeParamLabel_, modeParamText_, modeParamUnits_;
    // What the dialog last showed in each parameter box: a box still
    // showing it commits nothing, so passing over it never rounds its value.
    std::string modeParamShown_, intParamShown_;
    bool edgeVisible_ = false;
    bool fallingVisible_ = true;
    int polarityIndex_ = 0;
    bool delayVisible_ = false;
    std::string delayText_ = "160";
    std::vector<std::string> intervalEntries_;
    int intervalIndex_ = -1;
    bool intParamVisible_ = false;
    std::string intParamLabel_, intParamText_, intParamUnits_;
    std::function<void()> listener_;
};

TriggerDialog& frmTrigger();

}  // namespace Camera
