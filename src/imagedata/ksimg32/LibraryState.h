// What imgHandler and bgmHandler share for the life of the library.
#pragma once

#include <array>
#include <cstdint>

#include "ksimg32.h"

namespace ksimg32 {

// [Background] keys of the main settings file.
struct BackgroundSettings {
    int16_t HighZero = 100;
    int16_t MidZero = 90;
    int16_t LowZero = 25;
    int16_t HighMin = 20;
    int16_t LowMin = 1;
    int16_t AutoBiasPrcnt = 90;
    int16_t Width = 20;
    int16_t Height = 20;
};

struct LibraryState {
    bool rawSubtraction = false;  // set by every background subtraction
    // One entry more than the table holds: the vector look-up reads 32
    // bits at each entry, so the last entry needs 2 bytes after it.
    std::array<uint16_t, kLevelTableEntries + 1> levelTable{};
    bool levelTableIsIdentity = false;
    BackgroundSettings settings;
    bool regionSet = false;
    BgmRegion region{};
};

LibraryState& State();

// Replaces the level table (and notes whether it is the identity, which
// lets the subtraction skip the look-up).
void SetLevelTable(const uint16_t* table);

}  // namespace ksimg32
