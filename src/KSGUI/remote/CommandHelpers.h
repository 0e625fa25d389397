// What the capture, camera and sample buffer commands share: their error
// replies, the setter run, storing the camera library's settings and the
// text of a double; and what every setter that takes a value in a unit
// shares.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Units.h"
#include "remote/RemoteCommand.h"

namespace Remote {

// A capture or camera setter with an unknown word or a missing value.
constexpr const char* kBadArgument = ErrorText(Err::UnitsUnknown);
// The camera library refused to apply or store a change.
constexpr const char* kApplyFailed = ErrorText(Err::DllError);
// The camera library's settings or region could not be read.
constexpr const char* kReadFailed = ErrorText(Err::ReadFailed);
constexpr const char* kWrongTriggerMode = ErrorText(Err::WrongTriggerMode);
constexpr const char* kUnableToSet = ErrorText(Err::UnableToSet);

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

// A value the host sent in a unit, read as the command reads it (strict or
// lenient), in base units. Text that is no number (strict reading) and a
// number beyond a single end the command through the trap ("ERROR 019"),
// before anything is stored.
float SentValue(std::string_view text, UnitRecord& unit, Units::Reading reading, Units::Factor factor);

// The same value, held to the bounds when there are any and stored in
// target; the same refusals. True when the stored value changed.
bool SetSentValue(std::string_view text, UnitRecord& unit, Units::Reading reading, Units::Factor factor,
                      Units::Clamp clamp, float& target);

}  // namespace Remote
