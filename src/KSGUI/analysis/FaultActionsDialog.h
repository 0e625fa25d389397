// The Fault Actions dialog frmFaultActions: a check box for each fault action
// and an option button for each option under it, built from the table when
// the dialog opens, and the polarity of the pass/fail output line. Clicks
// change a working copy; OK stores it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/FaultActions.h"

class FaultActionsDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };

    static constexpr const char* kCaption = "Pass/Fail Fault Actions";
    static constexpr const char* kHelpTopic = "Fault_Actions_Command.htm";
    static constexpr int kHelpContext = 334;
    static constexpr const char* kDirections =
        "Select the desired Fault Actions that will occur when a calculation's value falls outside of the "
        "Pass/Fail range.";
    // Design layout, in twips.
    static constexpr int kFormWidth = 4050;
    static constexpr int kFirstRowTop = 990;
    static constexpr int kCheckLeft = 480, kCheckWidth = 2500, kCheckHeight = 400;
    static constexpr int kOptionLeft = 720, kOptionWidth = 2496, kOptionHeight = 396;
    static constexpr int kFrameLeft = 600, kFrameWidth = 1815, kFrameHeight = 735;
    static constexpr int kButtonWidth = 1200, kButtonHeight = 330;
    static constexpr int kButtonLeft[3] = {45, 1335, 2610};

    // One element of chkAction or optAction.
    struct Control {
        std::string Caption;
        int16_t Tag = 0;  // index of its record
        int Top = 0;      // twips
        int TabIndex = 0;
        bool Value = false;
        bool Visible = false;
        bool Enabled = true;
    };

    // Copies the table, builds the rows for the screen's twips per pixel and
    // selects the polarity.
    void Load(int twipsPerPixelY = 15);

    const std::vector<Control>& CheckBoxes() const { return checks_; }
    const std::vector<Control>& OptionButtons() const { return options_; }
    const calcs::FaultActionItem& Working(int index) const { return working_[size_t(index)]; }
    bool Ready() const { return ready_; }
    int HelpContext() const { return helpContext_; }

    // optTTL(0) "TTL High" and optTTL(1) "TTL Low".
    bool TtlHigh() const { return ttlHigh_; }
    bool TtlEnabled() const { return ttlEnabled_; }
    int FrameTop() const { return frameTop_; }
    int ButtonsTop() const { return buttonsTop_; }
    int FormHeight() const { return formHeight_; }

    // Check box element n now shows `checked`.
    void ClickCheck(int n, bool checked);
    // Option button element n was chosen.
    void ClickOption(int n);
    void ChooseTtl(bool high);
    void Click(int16_t button);
    bool Closed() const { return closed_; }

private:
    void BuildRows(int twipsPerPixelY);
    void EnableOptionsAfter(int record, bool enabled);

    std::array<calcs::FaultActionItem, calcs::kFaultActionCount> working_;
    std::vector<Control> checks_;
    std::vector<Control> options_;
    bool ready_ = false;
    int helpContext_ = 0;
    bool ttlHigh_ = false;
    bool ttlEnabled_ = false;
    int frameTop_ = 0;
    int buttonsTop_ = 0;
    int formHeight_ = 0;
    bool closed_ = false;
};
