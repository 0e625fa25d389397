// What happens when a sample fails its pass/fail tests: the table of fault
// actions, its [FaultAction] settings section, and the routine that performs
// the chosen actions. TtlPolarity is the level rule of the camera's
// pass/fail output line, which every shown sample drives (status message 10).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace calcs {

enum FaultActionIndex : int16_t {
    Beep = 0,
    Stop = 1,
    ColorChange = 2,
    Image = 3,
    SaveImage = 4,
    DiscardImage = 5,
    TTL = 6,
};
constexpr int kFaultActionCount = 7;

struct FaultActionItem {
    bool Value = false;
    // -1 a check box; 0 an option under the check box before it.
    int16_t Style = -1;
    std::string Caption;
    // Record index as text: an option's check box, the Image check box's
    // first option, or the record's own index.
    std::string Link;
};

// The output line's level rule: a passed sample sets the line with this
// value (-1 or 0), a failed one with its complement. Stored as [Misc]
// "LowOnPass".
extern bool TtlPolarity;

void InitFaultActions();
void LoadFaultActions(const std::string& path);
// Writes the seven keys; true when any write failed (the others are still
// written).
bool SaveFaultActions(const std::string& path);
// Copies record n (0-6) out or in; other indexes do nothing.
void GetFaultAction(FaultActionItem& out, int16_t n);
void SetFaultAction(const FaultActionItem& item, int16_t n);
bool IsFaultActionOn(FaultActionIndex n);

// Performs the selected actions for the current, failed sample. Returns 0.
int16_t RunFaultActions();

}  // namespace calcs
