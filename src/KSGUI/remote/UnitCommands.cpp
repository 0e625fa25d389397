// The unit commands (a four-letter code for each unit of the spatial,
// position, power or energy, intensity and time categories) and the fault
// actions of a failed sample.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/FaultActions.h"
#include "capture/Capture.h"
#include "core/Brixel.h"
#include "core/Units.h"
#include "remote/CaptureCommands.h"
#include "remote/CommandHelpers.h"

namespace Remote {
namespace {

// Answers given when power is asked for in pulsed mode or energy in CW. A query sends them as a
// normal reply, a setter as an error reply.
constexpr const char* kPowerInPulsed = ErrorText(Err::CwOnly);
constexpr const char* kEnergyInCw = ErrorText(Err::PulsedOnly);

// The codes of a category, by unit index (0-based).
const std::vector<std::string> kSpatial = {"UMRS", "MMRS", "CMRS", "MTRS", "INCS",
                                           "PIXS", "URDS", "MRDS", "RADS", "DEGS"};
// Kept in the same order as kSpatial, because LengthCode applies one index table to both lists.
const std::vector<std::string> kPosition = {"UMRP", "MMRP", "CMRP", "MTRP", "INCP",
                                            "PIXP", "URDP", "MRDP", "RADP", "DEGP"};
// Runs from the micro unit through milli, plain and kilo to giga. PowerCode counts on this order,
// and kEnergy follows it so that power and energy can share the index.
const std::vector<std::string> kPower = {"PUWT", "PMWT", "PWAT", "PKWT", "PGWT"};
const std::vector<std::string> kEnergy = {"PUJL", "PMJL", "PJUL", "PKJL", "PGJL"};
// The CW and pulsed lists pair up index by index, which lets IntensityCode choose the list first
// and then use the same index for either mode.
const std::vector<std::string> kIntensityCw = {"UWCM", "MWCM", "WCM2", "KWCM", "DIGI", "PRCT"};
const std::vector<std::string> kIntensityPulsed = {"UJCM", "MJCM", "JCM2", "KJCM", "DIGI", "PRCT"};
const std::vector<std::string> kTime = {"MSEC", "TSEC", "TMIN"};

// The first n bytes of the selected unit's name, cut at the first NUL or
// else trimmed.
std::string SelectedName(int16_t category, size_t n) {
    // Bounding the length by the size of the field keeps the copy inside the record whatever n a
    // caller passes. The n given fits the longest name to be recognised: 12 for "milliseconds", 7
    // for "digital".
    UnitRecord unit{};
    Units::GetGlobalUnit(category, unit);
    std::string name(unit.Name, std::min(n, sizeof unit.Name));
    const size_t nul = name.find('\0');
    if (nul != std::string::npos) return name.substr(0, nul);
    const size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
}

// From the second character on, the name is `rest` (the micro units).
bool MicroName(const std::string& name, std::string_view rest) { return name.size() > 1 && name.substr(1) == rest; }
// The search starts at the second character, so the micro sign itself is skipped whatever its byte
// value is.
bool MicroContains(const std::string& name, std::string_view part) {
    return name.size() > 1 && name.find(part, 1) != std::string::npos;
}

// Spatial and position names: the exact names by code, then the micro units.
// The spatial table names its degrees "deg", so that a unit chosen by its
// code is read back by the same code.
std::string LengthCode(const std::string& name, const std::vector<std::string>& codes) {
    // kNames and kIndex run in parallel. Index 0 and index 6, the micro units, are left out
    // because they are recognised by elimination: "mrad" has to be matched here first, or it would
    // pass the "rad" test below and be given code 6 instead of 7. A name that fits nothing gets
    // code 0, not an error.
    static const char* const kNames[] = {"mm", "cm", "m", "inch", "pixel", "mrad", "rad", "degree", "deg"};
    static const int kIndex[] = {1, 2, 3, 4, 5, 7, 8, 9, 9};
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (name == kNames[i]) return codes[size_t(kIndex[i])];
    return MicroContains(name, "rad") ? codes[6] : codes[0];
}

// Power or energy: "mW", "W", "KW", "GW" (or the joules), then the micro unit.
std::string PowerCode(const std::string& name, const std::vector<std::string>& codes, const std::string& unit) {
    // The names start at the milli unit, hence the i + 1 below: with unit "W", "KW" is found at i
    // = 2 and gives codes[3], PKWT. Unlike a length, an unrecognised name gives kBadArgument.
    const std::string names[] = {"m" + unit, unit, "K" + unit, "G" + unit};
    for (size_t i = 0; i < 4; ++i)
        if (name == names[i]) return codes[i + 1];
    return MicroName(name, unit) ? codes[0] : kBadArgument;
}

// The order of the tests matters, since "W/cm" is also part of the prefixed names. The m and K
// forms go first, then any other single character before the unit counts as micro, and what still
// contains the unit is the plain one. "KW/cm" would otherwise pass the micro test and be given
// code 0 instead of 3.
std::string IntensityCode(const std::string& name, bool cw) {
    const std::string u = cw ? "W/cm" : "J/cm";
    const std::vector<std::string>& codes = cw ? kIntensityCw : kIntensityPulsed;
    if (name.find("m" + u) != std::string::npos) return codes[1];
    if (name.find("K" + u) != std::string::npos) return codes[3];
    if (name.size() > 1 && name.compare(1, u.size(), u) == 0) return codes[0];
    if (name.find(u) != std::string::npos) return codes[2];
    if (name == "digital") return codes[4];
    if (name == "% resp.") return codes[5];
    return kBadArgument;
}

// The match is exact and case-sensitive. The position found is the unit index handed to
// SelectRemoteUnit, so reordering a list changes which unit a code selects.
int IndexOf(const std::vector<std::string>& codes, const std::string& code) {
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code) return int(i);
    return -1;
}

// Indexed by fault action number, the same number GetFaultAction and SetFaultAction take.
const char* const kFaultWords[calcs::kFaultActionCount] = {
    "BEEP", "STOP", "REVERSE BACKGROUND COLOR", "IMAGE", "SAVE", "DISCARD", "TTL PULSE"};

// "NONE" doubles as the mark of an empty list: the first active action replaces it, later ones are
// appended after a comma and a space. The text comes from the captions of the records, not from
// kFaultWords.
std::string FaultActionsText() {
    std::string text = "NONE";
    for (int16_t i = 0; i < calcs::kFaultActionCount; ++i) {
        calcs::FaultActionItem item;
        calcs::GetFaultAction(item, i);
        if (!item.Value) continue;
        text = text == "NONE" ? item.Caption : text + ", " + item.Caption;
    }
    return text;
}

// Changes just the actions that are named; the others keep their state. For "BEEP,~STOP" the first
// pass switches BEEP on and leaves "~STOP", whose tilde makes the second pass switch STOP off.
// Words must match exactly, spaces included, and an unknown word is skipped without an error.
void SetFaultActions(const std::string& list) {
    std::string rest = list;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        const bool off = !item.empty() && item[0] == '~';
        const std::string word = off ? item.substr(1) : item;
        for (int16_t i = 0; i < calcs::kFaultActionCount; ++i) {
            if (word != kFaultWords[i]) continue;
            calcs::FaultActionItem record;
            // The record is read before it is written so that its other fields go back unchanged.
            calcs::GetFaultAction(record, i);
            record.Value = !off;
            calcs::SetFaultAction(record, i);
        }
    }
    calcs::SaveFaultActions(Brixel::gsMainIniPath);
}

}  // namespace

// Returns true once a line has been handled. The beam mode is asked for while a command runs, so
// each answer follows the mode of that moment.
bool CaptureCommands::RunUnitCommands(RemoteCommand& c) {
    const std::string& line = c.Line;
    auto cw = [this] { return !InPulsedMode(); };

    // The queries.
    if (Match::Query(line, "SCUA?")) return c.Answer(LengthCode(SelectedName(Units::Spatial, 7), kSpatial), 1), true;
    if (Match::Query(line, "SCUL?")) return c.Answer(LengthCode(SelectedName(Units::Position, 7), kPosition), 1), true;
    if (Match::Query(line, "SCUP?")) {
        c.Answer(cw() ? PowerCode(SelectedName(Units::Power, 2), kPower, "W") : kPowerInPulsed, NormalReply);
        return true;
    }
    if (Match::Query(line, "SCUE?")) {
        // Energy has no category of its own: it reads the selected power unit and expects its name
        // in joules while in pulsed mode.
        c.Answer(cw() ? kEnergyInCw : PowerCode(SelectedName(Units::Power, 2), kEnergy, "J"), NormalReply);
        return true;
    }
    if (Match::Query(line, "SCUI?")) {
        const bool isCw = cw();
        c.Answer(IntensityCode(SelectedName(Units::Intensity, 7), isCw), NormalReply);
        return true;
    }
    if (Match::Query(line, "SCUT?")) {
        const std::string name = SelectedName(Units::Time, 12);
        // The names are compared in full, and any other name is answered with kBadArgument.
        const int i = name == "milliseconds" ? 0 : name == "seconds" ? 1 : name == "minutes" ? 2 : -1;
        c.Answer(i < 0 ? std::string(kBadArgument) : kTime[size_t(i)], NormalReply);
        return true;
    }

    // The setters: the code's index in the category's list of the current
    // beam mode; the reply is the argument, or the error.
    struct Setter {
        const char* keyword;
        int16_t category;
    };
    static const Setter kSetters[] = {{"SCUA;", Units::Spatial}, {"SCUL;", Units::Position},
                                      {"SCUP;", Units::Power},   {"SCUE;", Units::Power},
                                      {"SCUI;", Units::Intensity}, {"SCUT;", Units::Time}};
    for (const Setter& s : kSetters) {
        if (RunSetter(c, s.keyword, [&](const std::string& a) {
                c.Answer(a, ErrorReply);
                const std::string keyword = s.keyword;
                // The time list is the default and serves SCUT, the one keyword without a branch
                // below. A null list means the category does not exist in the current beam mode,
                // and notFound then carries the reason.
                const std::vector<std::string>* codes = &kTime;
                const char* notFound = kUnableToSet;
                if (keyword == "SCUA;") {
                    codes = &kSpatial;
                } else if (keyword == "SCUL;") {
                    codes = &kPosition;
                } else if (keyword == "SCUP;") {
                    const bool isCw = cw();
                    codes = isCw ? &kPower : nullptr;
                    if (!isCw) notFound = kPowerInPulsed;
                } else if (keyword == "SCUE;") {
                    const bool isCw = cw();
                    codes = isCw ? nullptr : &kEnergy;
                    if (isCw) notFound = kEnergyInCw;
                } else if (keyword == "SCUI;") {
                    codes = cw() ? &kIntensityCw : &kIntensityPulsed;
                }
                // With SCUE and the argument PMJL in pulsed mode, the list is kEnergy and the
                // index 1, which is then selected in the power category. In CW the list is null,
                // the index is -1 and nothing is selected.
                const int index = codes ? IndexOf(*codes, a) : -1;
                if (index < 0) return c.Answer(notFound, ErrorReply);
                SelectRemoteUnit(int16_t(index), s.category);
            }))
            return true;
    }

    if (Match::Query(line, "SCFA?")) {
        c.Answer(FaultActionsText(), NormalReply);
        return true;
    }
    return RunSetter(c, "SCFA;", [&](const std::string& a) {
        SetFaultActions(a);
        c.Answer(a, NormalReply);
    });
}

}  // namespace Remote
