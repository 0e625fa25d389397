// Common helpers of the program: number texts, clamps, stepping, paths and
// the byte fields of library records. No window code here; the helpers that
// show or place windows live beside the forms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "kscalc32.h"  // UnitRecord

namespace Globals {

// ---- Number texts -------------------------------------------------------
// Settings files and traces always use "." whatever the user's locale; none
// of these functions looks at the locale.

// The classic number-to-text conversion: a leading blank stands in for the
// sign of a value that is not negative (" 4", "-4", " 1.5", " 1E-05").
std::string Str(int32_t value);
std::string Str(float value);

// The shortest text that reads back as the same single ("0.5", "-12",
// "1E+20"): the form settings files keep, so a value survives a save and a
// load exactly.
std::string SingleText(float value);

// A single in its general text form, as replies show it: at most 7
// significant digits, shortest form, "." as decimal point, the exponent
// form for very large or very small magnitudes ("6.666667", "3",
// "1.234568E+07", "1E-05"). It need not read back as the same single.
std::string SingleGeneralText(float value);

// The classic leading-number conversion: blanks (space, tab, line feed) are
// skipped anywhere, then an optional sign, digits, "." and digits, and an
// exponent (E or D); the first character that cannot continue the number
// ends it. No number gives 0.
double Val(std::string_view text);

// The whole text, blanks around it aside, as one number with "." or "," as
// decimal point and an optional exponent. False (value untouched) for
// anything else, such as "1,2,3", "12 mm" or "", and for a number beyond
// what a double holds; tooLarge, when given, tells that last case apart.
bool ParseNumber(std::string_view text, double& value, bool* tooLarge = nullptr);

// ---- Clamps and stepping -------------------------------------------------

// Bring value into [min, max]; false when it had to be changed.
bool ClampSingle(float& value, float min, float max);
bool ClampInteger(int16_t& value, int16_t min, int16_t max);
bool ClampLong(int32_t& value, int32_t min, int32_t max);

float MaxSingle(float a, float b);  // a when a > b, else b
float MinSingle(float a, float b);  // b when a >= b, else a

// An odd positive width becomes the next even one (with q = 4), so that a
// row of 16-bit pixels holds a multiple of 4 bytes. A result beyond 32 bits
// or q <= 0 leaves v as it is.
int32_t AlignUp(int32_t v, int16_t q);

// One display step of the unit in base units: 0.1^(decimals - 1) / factor X
// in single precision. A factor of 0 counts as 1.
float UnitStep(const UnitRecord& unit);

// Ticks of the spin timer (10 ms each) since the last spin step, counted by
// the main window's timer, and the current spin acceleration.
extern int16_t gnSpinTicks;
extern float gfSpinAcceleration;

// One click of a spin button: a click within a quarter second of the last
// moves one display step further than the last did.
void SpinValue(int16_t direction, float& value, const UnitRecord& unit);

// The main window's spin timer tmrSpin: while a dialog with spin buttons is
// loaded it ticks every 10 ms and refreshes that dialog on the third tick
// after the last spin step (SpinValue sets the count back to 0), so a run
// of quick clicks shows once. The count is held at 101 at most.
class SpinClient {
public:
    virtual ~SpinClient() = default;
    virtual void UpdateUI() = 0;
};
constexpr int kSpinTimerIntervalMs = 10;

void StartSpinTimer(SpinClient* form);
void StopSpinTimer();
bool SpinTimerEnabled();
SpinClient* SpinTimerClient();
// One tick of the timer.
void tmrSpin_Timer();
// Runs a tick when the interval has passed since the last; the main
// window's timer calls it. True when a tick ran.
bool PollSpinTimer();
using SpinClock = std::function<std::chrono::steady_clock::time_point()>;
// The steady clock unless a test sets another; an empty function restores it.
void SetSpinClock(SpinClock clock);
// The main window follows the timer's state with its own window timer.
void SetSpinTimerListener(std::function<void(bool enabled)> listener);

// value + direction * 65.535, to the nearest integer (ties to even), kept
// inside the type.
void StepInteger(int16_t direction, int16_t& value);
void StepLong(int16_t direction, int32_t& value);

// ---- Files and strings ------------------------------------------------------

// 0 something exists at path, 2 its folder does not, 1 the folder is there
// but the file is not (or the test failed otherwise).
int16_t FileExists(const std::string& path);

// folder + "/" + name, with no doubled "/" and no leading one for an empty
// folder.
std::string JoinPath(std::string_view folder, std::string_view name);

// The name after the last "/", its first character kept and the rest in
// lower case (ASCII letters only, so UTF-8 names stay intact).
std::string GetFileTitle(std::string_view path);

// The text before the first occurrence of separator, letters compared
// without regard to case (callers pass the title GetFileTitle made of the
// same path); the whole text when separator does not occur.
std::string TextBefore(std::string_view text, std::string_view separator);

// The text before its first NUL; without one, the text with blanks trimmed.
std::string TrimAtNull(std::string_view text);

// Fixed byte fields of library records. Text stays single-byte (the
// records' code page) until it reaches a widget. Counts beyond a field are
// cut to the field.
std::string BytesToString(std::span<const char> bytes);
std::string BytesToText(std::span<const char> bytes, size_t n);
// Bytes 0..n-1: the text's characters, then zeros; a text of n or more
// characters fills all n bytes with no terminating zero.
void StringToBytes(std::span<char> bytes, std::string_view text, size_t n);
void CopyBytes(std::span<char> destination, std::span<const char> source, size_t n);

}  // namespace Globals
