// What the capture, camera and sample buffer commands share: their error
// replies, the setter run, storing the camera library's settings and the
// text of a double.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "remote/RemoteCommand.h"

namespace Remote {

// A capture or camera setter with an unknown word or a missing value.
constexpr const char* kBadArgument = "ERROR 020";
// The camera library refused to apply or store a change.
constexpr const char* kApplyFailed = "ERROR 024";
// The camera library's settings or region could not be read.
constexpr const char* kReadFailed = "ERROR 0024";
constexpr const char* kWrongTriggerMode = "ERROR 013";
constexpr const char* kUnableToSet = "ERROR 019";

// Runs the setter with its argument when the line holds the keyword; a
// malformed line is answered "ERROR 011". True when the command was taken.
bool RunSetter(RemoteCommand& c, std::string_view keyword, const std::function<void(const std::string&)>& run,
               size_t minLength = 6, size_t argStart = 6);

// The camera library writes its settings into the main settings file; its
// status.
int16_t StoreCameraLibrarySettings();

// A double as the classic conversion writes it: up to 15 significant
// digits, no leading blank ("80.0006103608759", "100").
std::string DoubleText(double value);

}  // namespace Remote
