// Names and pixel pitches of the camera models by model code, served with or
// without a camera (fgConfig 121 and 122).
#pragma once

#include <cstdint>
#include <string>

#include "ksfg32.h"

namespace ksfg {

constexpr int32_t kInfraredModelCode = kFgInfraredModel;

// Model codes of the maker's USB cameras: 170 to 173 and 186 to 191.
bool IsUsbCameraModel(int32_t code);
// The USB camera and the infrared camera models.
bool IsSupportedModel(int32_t code);

// The model name of a USB camera code; empty outside the table.
std::string UsbModelNameByCode(int32_t code);
// The pixel pitch of a USB camera code in micrometres (6.45 outside the table).
float UsbPixelPitchByCode(int32_t code);

std::string InfraredModelName();
float InfraredPixelPitch();

}  // namespace ksfg
