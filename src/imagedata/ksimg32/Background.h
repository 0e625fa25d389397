// The background noise check: four corner windows of the subtracted image,
// graded into noise-level codes 0 to 5, with its [Background] settings.
#pragma once

#include <cstdint>

#include "ks_records.h"
#include "ksimg32.h"

namespace ksimg32 {

// Reads the [Background] keys, or writes them when the section is missing.
void LoadBackgroundSettings(const char* settingsPath);
int16_t MeasureNoise(const ImageRecord& img);
void SetCheckRegion(const BgmRegion& region);

}  // namespace ksimg32
