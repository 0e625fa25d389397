/*
 * Turns the text of a command line into checked values and holds its cut-to-width replies. Command
 * handlers first match the line, take the argument out by position, then convert it. The strict
 * conversions throw a CommandFault on bad input, and the fault already carries the reply text for
 * the host, so handlers need no error path of their own for it.
 */
#include "remote/RemoteCommand.h"

#include <cmath>
#include <charconv>

#include "core/Globals.h"

namespace Remote {

void RemoteCommand::SetReply(std::string_view text) { reply_.assign(text.substr(0, kReplyWidth)); }

void RemoteCommand::SetBulk(std::string_view text) { bulk_.assign(text.substr(0, kReplyWidth)); }

// Picks the reply from the number alone: overflow (6) and type mismatch (13) share one text, and a
// number without a case, such as kFaultIndex (9), gives the invalid-command text.
CommandFault::CommandFault(int16_t number) : Number(number) {
    switch (number) {
        case kFaultOverflow:
        case kFaultTypeMismatch:
            Reply = ErrorText(Err::UnableToSet);  // Unable to Set this parameter.
            break;
        case kFaultBadFileName:
            Reply = ErrorText(Err::UnableToOpenFile);  // Unable to Open File.
            break;
        default:
            Reply = kInvalidCommand;
            break;
    }
}

namespace Match {

bool EndsWith(std::string_view line, std::string_view tail) {
    return line.size() >= tail.size() && line.substr(line.size() - tail.size()) == tail;
}

bool Contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

Setter SetterArgument(std::string_view line, std::string_view keyword, std::string& argument, size_t minLength,
                      size_t argStart) {
    if (!Contains(line, keyword)) return Setter::NoMatch;
    // The last test keeps the unsigned subtraction below from wrapping when a caller passes an
    // argStart beyond the line.
    if (line.size() < minLength || line.empty() || line.back() != ';' || line.size() < argStart)
        return Setter::Malformed;
    // For "TITL;ABC;" with argStart 6 this takes 9 - 6 = 3 characters from index 5, "ABC".
    // "TITL;;" passes the default minimum and gives an empty argument with Ok, so callers must
    // expect one.
    argument.assign(line.substr(argStart - 1, line.size() - argStart));
    return Setter::Ok;
}

double StrictNumber(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string s(text.substr(b, e - b));
    if (s.empty()) throw CommandFault(kFaultTypeMismatch);
    // Only the characters of a plain decimal number: strtod alone would also
    // take hexadecimal, "INF" and "NAN".
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e'))
            throw CommandFault(kFaultTypeMismatch);
    // from_chars reads "." whatever the locale, and takes no "+".
    const char* first = s.c_str();
    const char* last = first + s.size();
    if (*first == '+') ++first;
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) throw CommandFault(kFaultOverflow);
    // Requiring the parse to reach the end refuses texts that only begin as a number: "1.2.3"
    // stops at the second point and "1E" before the E.
    if (ec != std::errc() || end != last || first == last) throw CommandFault(kFaultTypeMismatch);
    if (!std::isfinite(v)) throw CommandFault(kFaultOverflow);
    return v;
}

double NumberOf(std::string_view text) { return Globals::Val(text); }

int16_t Whole16(double value) {
    const double v = std::nearbyint(value);
    // The range is tested after rounding: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768
    // and faults. Written as a negated test so that a NaN, which fails every comparison, faults
    // too instead of reaching the cast.
    if (!(v >= -32768.0 && v <= 32767.0)) throw CommandFault(kFaultOverflow);
    return int16_t(v);
}

int32_t Whole32(double value) {
    const double v = std::nearbyint(value);
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) throw CommandFault(kFaultOverflow);
    return int32_t(v);
}

// Fractions are accepted and rounded, not refused: "2.5" gives 2 and "3.5" gives 4.
int16_t StrictInteger(std::string_view text) { return Whole16(StrictNumber(text)); }

int32_t StrictLong(std::string_view text) { return Whole32(StrictNumber(text)); }

}  // namespace Match

}  // namespace Remote
