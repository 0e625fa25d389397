/*
 * Answers the remote text commands for calculation results (AR), pass/fail tests (PF) and
 * statistics (SR). A line such as "ARDWU;MMRS;" is taken apart by position: two letters of family,
 * two of calculation, one of subcommand, then "?" for a query or ";" for a setter. RunCalcFamilies
 * finds the family, and RunCalcCommand finds the catalogue item and checks the beam mode before a
 * handler runs. Setters change the shared catalogue item, reply, and then call ApplyCalcChanges to
 * save and redraw. Value, verdict and statistics queries calculate first through
 * CalculateItemResult, which leaves its record in RemoteCalcResults.
 */
#include "remote/ResultCommands.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "analysis/AnalysisLinks.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "core/Globals.h"
#include "core/Units.h"
#include "kscalc32_keys.h"
#include "ksfg32.h"
#include "remote/CommandFamilies.h"
#include "remote/CommandHelpers.h"
#include "remote/RemoteMode.h"

namespace Remote {

// Indexed by result kind, so each kind has its own slot, which the next calculation of that kind
// overwrites. CalculateItemResult checks the kind before it indexes.
CalcResult RemoteCalcResults[5]{};

namespace {

using namespace CalcKeys;

// Two codes can name one item and differ in the beam they need: TP and TE both mean RelativePower,
// TP in CW and TE in pulsed mode.
enum class BeamNeed { Any, CW, Pulsed };

struct CalcCode {
    const char* Code;
    int16_t GroupKey;
    int16_t ItemKey;
    BeamNeed Beam;
};

// In the order the codes are tried. A code names its calculation by the
// item's key; its place in the catalogue follows from the item counts the
// library declares for the groups before it.
constexpr CalcCode kCalcCodes[] = {
    {"DV", DivergenceGroup, DiamDiverg, BeamNeed::Any}, {"PX", BaseGroup, PeakLocation, BeamNeed::Any},
    {"CR", BaseGroup, Centroid, BeamNeed::Any}, {"PR", BaseGroup, PeakValue, BeamNeed::Any},
    {"TP", PowerGroup, RelativePower, BeamNeed::CW}, {"TE", PowerGroup, RelativePower, BeamNeed::Pulsed},
    {"EA", PowerGroup, EffectiveArea, BeamNeed::Any}, {"PD", PowerGroup, PeakPwrDensity, BeamNeed::CW},
    {"FL", PowerGroup, PeakPwrDensity, BeamNeed::Pulsed}, {"ED", DiametersGroup, DiamPeak, BeamNeed::Any},
    {"AD", DiametersGroup, DiamPower, BeamNeed::Any}, {"DW", DiametersGroup, DSigmaWidth, BeamNeed::Any},
    {"DD", DiametersGroup, DSigmaDiam, BeamNeed::Any}, {"KE", ProfileDiametersGroup, DiamKnife, BeamNeed::Any},
    {"SD", ProfileDiametersGroup, DiamSlit, BeamNeed::Any}, {"EM", EllipticityGroup, ElliptAxes, BeamNeed::Any},
    {"EN", EllipticityGroup, ElliptAngle, BeamNeed::Any}, {"EC", EllipticityGroup, ElliptCircularity, BeamNeed::Any},
    {"GO", GaussFitGroup, GaussCoef, BeamNeed::Any}, {"GC", GaussFitGroup, GaussCentroid, BeamNeed::Any},
    {"GP", GaussFitGroup, GaussPeak, BeamNeed::Any}, {"GD", GaussFitGroup, GaussDiameter, BeamNeed::Any},
    {"GR", GaussFitGroup, GaussRoughness, BeamNeed::Any}, {"PA", PeakToAvgGroup, PeakToAvg, BeamNeed::Any},
    {"AM", AperUniformityGroup, AperUniformity, BeamNeed::Any}, {"AS", AperUniformityGroup, AperSigma, BeamNeed::Any},
    {"AP", AperUniformityGroup, AperPower, BeamNeed::CW}, {"AE", AperUniformityGroup, AperPower, BeamNeed::Pulsed},
    {"IM", ImgUniformityGroup, ImgUniformity, BeamNeed::Any},
};

// The second character is part of the match: "?" marks the query and ";" the setter. A letter
// listed with "?" alone, such as V, therefore has no setter.
struct SubCode {
    const char* Letters;
    int16_t Number;
};

// Per family, in the order they are tried.
constexpr SubCode kResultSubs[] = {{"O?", SubOnOff},     {"O;", SubOnOff},        {"U?", SubUnits},
                                   {"U;", SubUnits},     {"P?", SubParameter},    {"P;", SubParameter},
                                   {"V?", SubValue},     {"F?", SubFluenceOn},    {"F;", SubFluenceOn},
                                   {"L?", SubFluenceLevel}, {"L;", SubFluenceLevel}};
constexpr SubCode kPassFailSubs[] = {{"O?", SubOnOff}, {"O;", SubOnOff}, {"R?", SubLimits}, {"R;", SubLimits},
                                     {"V?", SubValue}};
constexpr SubCode kStatisticsSubs[] = {{"M?", SubStatMin}, {"N?", SubStatMean}, {"X?", SubStatMax}, {"S?", SubStatSigma}};

// Says which calculations may take a unit; IsUnitCodeValid holds the rule for each class. Power
// and energy are separate classes because they share unit ids.
enum class UnitClass { Spatial, Position, Power, Energy, PowerDensity, EnergyDensity, Digital, Time, Area, Fixed };

struct UnitCode {
    const char* Code;
    int16_t UnitId;
    UnitClass Class;
};

// The codes are unique but the ids are not: 301 stands for both PUWT and PUJL. Going from id to
// code therefore needs the beam mode, as in UnitCodeOfId.
constexpr UnitCode kUnitCodes[] = {
    {"UMRS", 101, UnitClass::Spatial},       {"MMRS", 102, UnitClass::Spatial},
    {"CMRS", 103, UnitClass::Spatial},       {"MTRS", 104, UnitClass::Spatial},
    {"INCS", 105, UnitClass::Spatial},       {"PIXS", 106, UnitClass::Spatial},
    {"URDS", 107, UnitClass::Spatial},       {"MRDS", 108, UnitClass::Spatial},
    {"RADS", 109, UnitClass::Spatial},       {"DEGS", 110, UnitClass::Spatial},
    {"UMRP", 201, UnitClass::Position},      {"MMRP", 202, UnitClass::Position},
    {"CMRP", 203, UnitClass::Position},      {"MTRP", 204, UnitClass::Position},
    {"INCP", 205, UnitClass::Position},      {"PIXP", 206, UnitClass::Position},
    {"URDP", 207, UnitClass::Position},      {"MRDP", 208, UnitClass::Position},
    {"RADP", 209, UnitClass::Position},      {"DEGP", 210, UnitClass::Position},
    {"PUWT", 301, UnitClass::Power},         {"PMWT", 302, UnitClass::Power},
    {"PWAT", 303, UnitClass::Power},         {"PKWT", 304, UnitClass::Power},
    {"PGWT", 305, UnitClass::Power},         {"PUJL", 301, UnitClass::Energy},
    {"PMJL", 302, UnitClass::Energy},        {"PJUL", 303, UnitClass::Energy},
    {"PKJL", 304, UnitClass::Energy},        {"PGJL", 305, UnitClass::Energy},
    {"UWCM", 401, UnitClass::PowerDensity},  {"MWCM", 402, UnitClass::PowerDensity},
    {"WCM2", 403, UnitClass::PowerDensity},  {"KWCM", 404, UnitClass::PowerDensity},
    {"UJCM", 401, UnitClass::EnergyDensity}, {"MJCM", 402, UnitClass::EnergyDensity},
    {"JCM2", 403, UnitClass::EnergyDensity}, {"KJCM", 404, UnitClass::EnergyDensity},
    {"DIGI", 405, UnitClass::Digital},       {"PRCT", 406, UnitClass::Digital},
    {"MSEC", 501, UnitClass::Time},          {"TSEC", 502, UnitClass::Time},
    {"TMIN", 503, UnitClass::Time},          {"AUMT", 601, UnitClass::Area},
    {"AMMT", 602, UnitClass::Area},          {"ACMT", 603, UnitClass::Area},
    {"AMTR", 604, UnitClass::Area},          {"AINC", 605, UnitClass::Area},
    {"APIX", 606, UnitClass::Area},          {"UNIQ", 99, UnitClass::Fixed},
};

// Marks an item whose unit cannot be changed. Such an item answers with a name from FixedUnitName
// instead of a code.
constexpr int16_t kFixedUnitId = 99;

bool IsOneOf(int16_t key, std::initializer_list<int16_t> keys) {
    for (int16_t k : keys)
        if (k == key) return true;
    return false;
}

// The calculations whose values are power or energy densities or digital
// levels.
constexpr std::initializer_list<int16_t> kDensityItems = {PeakPwrDensity, GaussPeak, AperUniformity, AperSigma,
                                                          ImgUniformity};

// The key of the item at a catalogue position; 0 for none.
int16_t KeyAt(int16_t position) {
    const CalcItem* item = calcs::CalcCatalogue.Item(position);
    return item ? item->Key : int16_t(0);
}

// The links used until SetResultCommandLinks puts others in their place, and again after it is
// given null.
ResultCommandLinks gProgramLinks;
ResultCommandLinks* gLinks = &gProgramLinks;

// The beam mode, read from the camera library each time a command needs it.
bool IsCWBeam() { return gLinks->ReadTriggerMode() == Capture::TrigCW; }

// The name of a calculation's fixed unit.
const char* FixedUnitName(int16_t key) {
    // A key without a name here gives null, which the callers turn into the UnitsUnknown text.
    switch (key) {
        case CalcKeys::PeakValue:
        case CalcKeys::GaussRoughness:
        case CalcKeys::AperPower: return "PERCENT";
        case CalcKeys::ElliptAngle: return "DEGREES";
        case CalcKeys::ElliptCircularity:
        case CalcKeys::PeakToAvg: return "RATIO";
        case CalcKeys::GaussCoef: return "COEFFICIENT";
        default: return nullptr;
    }
}

// The comparison is exact, case included. The pointer leads into the constant table, so it stays
// valid.
const UnitCode* FindUnitCode(std::string_view code) {
    for (const auto& u : kUnitCodes)
        if (code == u.Code) return &u;
    return nullptr;
}

// The code a unit id answers with: the power and density ids name the
// power units in CW and the energy units in pulsed mode.
const char* UnitCodeOfId(int16_t id, bool cw) {
    // The first entry that suits the beam wins. Id 301 gives PUWT in CW; in pulsed mode PUWT is
    // passed over and PUJL is found. Ids 405 and 406 give the same code in both modes.
    for (const auto& u : kUnitCodes) {
        if (u.UnitId != id || u.Class == UnitClass::Fixed) continue;
        if ((u.Class == UnitClass::Power || u.Class == UnitClass::PowerDensity) && !cw) continue;
        if ((u.Class == UnitClass::Energy || u.Class == UnitClass::EnergyDensity) && cw) continue;
        return u.Code;
    }
    return nullptr;
}

using Units::Factor;
using Units::Reading;

// A double in up to 15 significant digits, "." as decimal point whatever the
// locale, the exponent form ("1.5E+20") for very large or small magnitudes.
std::string FluenceText(double value) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    std::string text(buffer, r.ptr);
    if (const size_t e = text.find('e'); e != std::string::npos) text[e] = 'E';
    return text;
}

// The three characters before the final ";" of an on/off setter: 1 on,
// 0 off, -1 neither.
int OnOffArgument(const std::string& line) {
    // Shorter lines cannot hold three characters and a final ";", and the subtraction below would
    // wrap around.
    if (line.size() < 4) return -1;
    const std::string three = line.substr(line.size() - 4, 3);
    if (three == "OFF") return 0;
    // "ON" is one character short of three, so the character before or after it comes along:
    // "ARDVO;ON;" yields ";ON" and "ARDVO;ON ;" yields "ON ".
    if (three == "ON " || three == ";ON") return 1;
    return -1;
}

// The setter's argument: from the seventh character to the next-to-last.
std::string SetterText(const std::string& line) { return line.size() > 7 ? line.substr(6, line.size() - 7) : ""; }

// Error texts sent through here also go out as normal replies.
void Reply(RemoteCommand& c, std::string_view text) { c.Answer(text, NormalReply); }

// Runs after the setter has replied, so a nonzero code from saving brings a further answer with
// the error text.
void ApplyAfterSetter(RemoteCommand& c) {
    if (ApplyCalcChanges() != 0) Reply(c, ErrorText(Err::ObjectValue));
}

// ---- AR ------------------------------------------------------------------------

void ResultOnOff(CalcItem& item, bool query, RemoteCommand& c) {
    // A nonzero CalcOn counts as on; the setter below writes -1 for it.
    if (query) return Reply(c, item.CalcOn != 0 ? "ON" : "OFF");
    switch (OnOffArgument(c.Line)) {
        case 0:
            item.CalcOn = 0;
            Reply(c, "OFF");
            break;
        case 1:
            item.CalcOn = -1;
            Reply(c, "ON");
            break;
        // An argument that is neither ON nor OFF leaves the switch as it was, yet the catalogue is
        // still applied and saved below.
        default: Reply(c, ErrorText(Err::ObjectValue)); break;
    }
    ApplyAfterSetter(c);
}

void ResultUnits(CalcItem& item, int16_t position, bool query, RemoteCommand& c) {
    const std::string& line = c.Line;
    if (query) {
        const bool cw = IsCWBeam();
        // Fixed units are dealt with first, because UnitCodeOfId passes over the Fixed class and
        // would find no code for them.
        if (item.Unit.UnitId == kFixedUnitId) {
            const char* name = FixedUnitName(item.Key);
            return Reply(c, name ? name : ErrorText(Err::UnitsUnknown));
        }
        const char* code = UnitCodeOfId(item.Unit.UnitId, cw);
        return Reply(c, code ? code : ErrorText(Err::UnitsUnknown));
    }
    // The code is the four characters before the final ";": the eleven characters of "ARDWU;MMRS;"
    // are cut at index 6 and give "MMRS". A line too short for that gives an empty code, which the
    // check below refuses.
    const std::string code = line.size() >= 5 ? line.substr(line.size() - 5, 4) : std::string();
    if (!IsUnitCodeValid(position, code)) return Reply(c, ErrorText(Err::UnitsInvalid));
    // An item with a fixed unit accepts a valid code but keeps its unit, and the reply is the
    // unit's name.
    if (item.Unit.UnitId == kFixedUnitId) {
        const char* name = FixedUnitName(item.Key);
        if (!name) return Reply(c, ErrorText(Err::UnitsUnknown));
        Reply(c, name);
    } else {
        // Cannot be null here, since IsUnitCodeValid has already found the code in the same table.
        const UnitCode* unit = FindUnitCode(code);
        // UNIQ says that the unit is fixed, so it cannot be stored in an item whose unit can
        // change.
        if (unit->Class == UnitClass::Fixed) return Reply(c, ErrorText(Err::UnitsUnknown));
        item.Unit.UnitId = unit->UnitId;
        Reply(c, code);
    }
    ApplyAfterSetter(c);
}

void ResultParameter(CalcItem& item, int16_t groupKey, bool query, RemoteCommand& c) {
    const std::string& line = c.Line;
    // The group number is the key divided by 256, so a key of 768 asks for group 3.
    CalcGroup* group = calcs::CalcCatalogue.Group(groupKey / 256);
    // A group parameter other than zero takes precedence over the item's own, so setting it
    // affects the whole group. At zero the item's parameter is tried instead.
    if (group && group->Param0.Value != 0) {
        CalcParam& p = group->Param0;
        if (query) return Reply(c, Units::FormatValueX(p.Value, p.Unit));
        // Six characters of command, at least one of argument and the final ";" make eight.
        if (line.size() < 8) return c.Answer(kInvalidCommand, ErrorReply);
        // A group parameter is read strictly.
        SetSentValue(SetterText(line), p.Unit, Reading::Strict, Factor::X, Units::Bounds{p.Min, p.Max}, p.Value);
        // The reply is formatted from the stored value, so the sender sees what was kept and not
        // merely what was sent.
        Reply(c, Units::FormatValueX(p.Value, p.Unit));
        return ApplyAfterSetter(c);
    }
    if (item.Param0.InUse != 0) {
        CalcParam& p = item.Param0;
        if (query) return Reply(c, Units::FormatValueX(p.Value, p.Unit));
        if (line.size() < 8) return c.Answer(kInvalidCommand, ErrorReply);
        // An item parameter is read leniently.
        const std::string text = SetterText(line);
        SetSentValue(text, p.Unit, Reading::Lenient, Factor::X, Units::Bounds{p.Min, p.Max}, p.Value);
        // While fluence is on, the number as sent is kept for ResultFluenceLevel to answer with.
        // Otherwise it is cleared, and that query falls back to the parameter.
        item.FluenceVal = item.FluenceOn == 1 ? Globals::Val(text) : 0.0;
        Reply(c, Units::FormatValueX(p.Value, p.Unit));
        return ApplyAfterSetter(c);
    }
    Reply(c, ErrorText(Err::CalcHasNoParameter));
}

void ResultValue(const CalcItem& item, int16_t groupKey, int16_t position, RemoteCommand& c) {
    // A missing image has its own answer, so that the sender can tell it from a calculation that
    // failed.
    switch (CalculateItemResult(groupKey, position, item.Key)) {
        case 0: break;
        case 2: return Reply(c, ErrorText(Err::NoImageProfileSent));
        default: return Reply(c, ErrorText(Err::CalculationFailedSent));
    }
    // The kind is within range here, because CalculateItemResult returns 0 for valid kinds alone.
    const CalcResult& r = RemoteCalcResults[item.ResultKind];
    // The length is bounded by the field size, so text that fills its field without a terminating
    // zero is not read past the end.
    auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
    switch (item.ResultKind) {
        case ResultScalar:
            // The marker is cast to float because the displayed value is a float; compared as a
            // wider type, the two could differ after rounding.
            if (r.Scalar.Display == float(kInvalidValue)) return Reply(c, "INVALID");
            return Reply(c, Globals::SingleGeneralText(r.Scalar.Display));
        case ResultPair:
            // Pairs and triples are answered from their text just while the calculation is
            // switched on; scalars and positions do not look at the switch.
            if (item.CalcOn == 0) return Reply(c, ErrorText(Err::CalculationOff));
            return Reply(c, text(r.Pair.Text, sizeof r.Pair.Text));
        case ResultTriple:
            if (item.CalcOn == 0) return Reply(c, ErrorText(Err::CalculationOff));
            return Reply(c, text(r.Triple.Text, sizeof r.Triple.Text));
        default: return Reply(c, text(r.Position.Text, sizeof r.Position.Text));
    }
}

void ResultFluenceOn(CalcItem& item, bool query, RemoteCommand& c) {
    if (query) return Reply(c, item.FluenceOn != 0 ? "ON" : "OFF");
    switch (OnOffArgument(c.Line)) {
        case 1:
            // Going from off to on starts from zero, since the clip level held until now is not a
            // fluence. A repeated ON keeps the level already set.
            if (item.FluenceOn == 0) {
                item.Param0.Value = 0;
                item.FluenceVal = 0;
            }
            // This switch uses 1 where CalcOn and PFOn use -1, and ResultParameter tests for
            // exactly 1.
            item.FluenceOn = 1;
            Reply(c, "ON");
            break;
        case 0:
            // The clip level is restored just when fluence was on, so a repeated OFF does not
            // overwrite a clip level set in the meantime.
            if (item.FluenceOn != 0) {
                item.FluenceVal = 0;
                // Back to the clip level of 86.5 %.
                item.Param0.Value = Units::ParseValueX("86.5", item.Param0.Unit);
            }
            item.FluenceOn = 0;
            Reply(c, "OFF");
            break;
        default: Reply(c, ErrorText(Err::ObjectValue)); break;
    }
    ApplyAfterSetter(c);
}

void ResultFluenceLevel(CalcItem& item, bool query, RemoteCommand& c) {
    const std::string& line = c.Line;
    CalcParam& p = item.Param0;
    if (query) {
        if (item.FluenceOn == 0) return Reply(c, "0.0");
        // The number last sent is answered in full, without unit conversion; zero means that none
        // is kept, and the parameter is formatted instead.
        if (item.FluenceVal != 0) return Reply(c, FluenceText(item.FluenceVal));
        return Reply(c, Units::FormatValueX(p.Value, p.Unit));
    }
    // While fluence is off the parameter holds a clip level, so a fluence level is refused.
    if (item.FluenceOn == 0) return Reply(c, ErrorText(Err::FluenceOff));
    if (line.size() < 8) return c.Answer(kInvalidCommand, ErrorReply);
    const std::string text = SetterText(line);
    SetSentValue(text, p.Unit, Reading::Lenient, Factor::X, Units::Bounds{p.Min, p.Max}, p.Value);
    item.FluenceVal = Globals::Val(text);
    // Echoes the argument as sent, unlike ResultParameter, which answers with the stored value.
    Reply(c, text);
    ApplyAfterSetter(c);
}

// ---- PF ------------------------------------------------------------------------

void PassFailOnOff(CalcItem& item, bool query, RemoteCommand& c) {
    // Follows the same pattern as ResultOnOff, but for the switch of the pass/fail test.
    if (query) return Reply(c, item.PFOn != 0 ? "ON" : "OFF");
    switch (OnOffArgument(c.Line)) {
        case 0:
            item.PFOn = 0;
            Reply(c, "OFF");
            break;
        case 1:
            item.PFOn = -1;
            Reply(c, "ON");
            break;
        default: Reply(c, ErrorText(Err::ObjectValue)); break;
    }
    ApplyAfterSetter(c);
}

std::string Joined(std::initializer_list<std::string> parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        // The separator goes in once something has been written, so empty parts at the front leave
        // none behind: "" and "5" give "5".
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// PFKind decides the shape: 1, 2 or 3 pairs of minimum and maximum, or for 4 a centre and one
// maximum. The second value of kind 2 and the centre's second coordinate use the Y factor; the
// others use X. Other kinds answer with an empty text.
void PassFailLimitsQuery(CalcItem& item, RemoteCommand& c) {
    UnitRecord& u = item.Unit;
    auto x = [&](float v) { return Units::FormatValueX(v, u); };
    auto y = [&](float v) { return Units::FormatValueY(v, u); };
    switch (item.PFKind) {
        case 1: return Reply(c, Joined({x(item.PFMin[0]), x(item.PFMax[0])}, ", "));
        case 2: return Reply(c, Joined({x(item.PFMin[0]), x(item.PFMax[0]), y(item.PFMin[1]), y(item.PFMax[1])}, ":"));
        case 3:
            return Reply(c, Joined({x(item.PFMin[0]), x(item.PFMax[0]), x(item.PFMin[1]), x(item.PFMax[1]),
                                    x(item.PFMin[2]), x(item.PFMax[2])},
                                   ":"));
        case 4: return Reply(c, Joined({x(item.PFCenterX), y(item.PFCenterY), x(item.PFMax[0])}, ":"));
        default: return Reply(c, "");
    }
}

void PassFailLimitsSetter(CalcItem& item, RemoteCommand& c) {
    const std::string& line = c.Line;
    // As in the other setters, eight characters are the shortest line that holds an argument.
    if (line.size() < 8) return c.Answer(kInvalidCommand, ErrorReply);
    const std::string argument = SetterText(line);
    UnitRecord& u = item.Unit;
    auto x = [&](float v) { return Units::FormatValueX(v, u); };
    auto y = [&](float v) { return Units::FormatValueY(v, u); };

    // The values in list order, each with its reading and where it goes:
    // a limit is held to the bounds of its value, the centre of a position
    // test is not held at all.
    struct Target {
        Reading Read;
        Factor Axis;
        Units::Clamp Range;
        float* Field;
    };
    // Value numbers count from zero and pick the bounds. Number 1 is the Y coordinate for kind 2,
    // but for kind 3 it is simply the second of three and keeps the X factor.
    auto limit = [&](int value, float& field) {
        return Target{Reading::Strict, value == 1 && item.PFKind == 2 ? Factor::Y : Factor::X,
                      Units::Bounds{item.PFLow[value], item.PFHigh[value]}, &field};
    };
    // The order of the targets is the order of the values in the command, and the three loops
    // below match texts, values and targets by index.
    std::vector<Target> targets;
    switch (item.PFKind) {
        case 1: targets = {limit(0, item.PFMin[0]), limit(0, item.PFMax[0])}; break;
        case 2:
            targets = {limit(0, item.PFMin[0]), limit(0, item.PFMax[0]), limit(1, item.PFMin[1]),
                       limit(1, item.PFMax[1])};
            break;
        case 3:
            targets = {limit(0, item.PFMin[0]), limit(0, item.PFMax[0]), limit(1, item.PFMin[1]),
                       limit(1, item.PFMax[1]), limit(2, item.PFMin[2]), limit(2, item.PFMax[2])};
            break;
        case 4:
            targets = {{Reading::Strict, Factor::X, std::nullopt, &item.PFCenterX},
                       {Reading::Strict, Factor::Y, std::nullopt, &item.PFCenterY},
                       limit(0, item.PFMax[0])};
            break;
        default: return Reply(c, "");
    }
    // The last value is read leniently; so is the minimum of a single range,
    // whose maximum is the whole rest of the list.
    targets.back().Read = Reading::Lenient;
    if (item.PFKind == 1) targets.front().Read = Reading::Lenient;

    // The whole list is cut and read before anything is stored, so a list
    // with a value missing, a value that is no number or one beyond a
    // single leaves every limit as it was.
    std::vector<std::string> texts;
    size_t at = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const bool last = i + 1 == targets.size();
        const size_t comma = argument.find(',', at);
        // Each value but the last needs a comma behind it. For kind 2, "1,5,2" runs out at the
        // third value and is refused with nothing stored.
        if (!last && comma == std::string::npos) return Reply(c, ErrorText(Err::UnableToSet));
        // The maximum of a single range is the whole rest of the list.
        const size_t end = last && item.PFKind == 1 ? std::string::npos : comma;
        texts.push_back(argument.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // Two commas in a row, or a comma at the end with a value still due, give an empty text.
        if (texts.back().empty()) return Reply(c, ErrorText(Err::UnableToSet));
        at = comma == std::string::npos ? argument.size() : comma + 1;
    }
    std::vector<float> values;
    for (size_t i = 0; i < targets.size(); ++i)
        values.push_back(SentValue(texts[i], u, targets[i].Read, targets[i].Axis));
    // Bounds apply at this point, so the reply below shows the limits as they were kept.
    for (size_t i = 0; i < targets.size(); ++i) Units::StoreValue(values[i], targets[i].Range, *targets[i].Field);

    // Kinds 2 and 4 are joined with ", " here but with ":" in PassFailLimitsQuery, so a program
    // reading both replies has to accept both forms.
    switch (item.PFKind) {
        case 1: Reply(c, Joined({x(item.PFMin[0]), x(item.PFMax[0])}, ", ")); break;
        case 2: Reply(c, Joined({x(item.PFMin[0]), x(item.PFMax[0]), y(item.PFMin[1]), y(item.PFMax[1])}, ", ")); break;
        case 3:
            Reply(c, Joined({x(item.PFMin[0]), x(item.PFMax[0]), x(item.PFMin[1]), x(item.PFMax[1]), x(item.PFMin[2]),
                             x(item.PFMax[2])},
                            ":"));
            break;
        // Just kind 4 gets here, because the first switch has already returned for unknown kinds.
        default: Reply(c, Joined({x(item.PFCenterX), y(item.PFCenterY), x(item.PFMax[0])}, ", ")); break;
    }
    ApplyAfterSetter(c);
}

void PassFailVerdict(const CalcItem& item, int16_t groupKey, int16_t position, RemoteCommand& c) {
    // Any failure gives the same text, a missing image included; ResultValue keeps the two apart.
    if (CalculateItemResult(groupKey, position, item.Key) != 0) return Reply(c, ErrorText(Err::CalculationFailedSent));
    // The library's pass flags as they stand; the item's own switch is not
    // looked at.
    bool pass = false;
    // The slot is chosen by PFKind, while CalculateItemResult fills the one for the item's
    // ResultKind. Both must name the same shape, or the flags belong to an earlier calculation.
    switch (item.PFKind) {
        case 1: pass = RemoteCalcResults[ResultScalar].Scalar.Pass != 0; break;
        case 2: {
            const CalcResultPair& r = RemoteCalcResults[ResultPair].Pair;
            // Both values must pass; one outside its limits fails the whole test.
            pass = r.Pass[0] != 0 && r.Pass[1] != 0;
            break;
        }
        case 3: {
            const CalcResultTriple& r = RemoteCalcResults[ResultTriple].Triple;
            pass = r.Pass[0] != 0 && r.Pass[1] != 0 && r.Pass[2] != 0;
            break;
        }
        case 4: pass = RemoteCalcResults[ResultPosition].Position.Pass != 0; break;
        default: return Reply(c, ErrorText(Err::CalculationFailedSent));
    }
    Reply(c, pass ? "PASS" : "FAIL");
}

// The letters must stand at index 4, right after family and calculation. No match gives
// SubUnknown, which the family handlers answer as an invalid command.
int16_t FindSubCommand(const std::string& line, int16_t family) {
    const SubCode* first = kResultSubs;
    size_t n = std::size(kResultSubs);
    if (family == FamilyPF) first = kPassFailSubs, n = std::size(kPassFailSubs);
    if (family == FamilySR) first = kStatisticsSubs, n = std::size(kStatisticsSubs);
    for (size_t i = 0; i < n; ++i)
        if (line.find(first[i].Letters) == 4) return first[i].Number;
    return SubUnknown;
}

// Returns false for a line that begins with none of the three families and leaves the command
// untouched. Otherwise the command counts as handled, even if the answer is an error text.
bool RunCalcFamilies(RemoteCommand& c) {
    const std::string& line = c.Line;
    int16_t family = 0;
    if (line.rfind("AR", 0) == 0) family = FamilyAR;
    else if (line.rfind("PF", 0) == 0) family = FamilyPF;
    else if (line.rfind("SR", 0) == 0) family = FamilySR;
    if (family == 0) return false;
    // The return code is not needed, since the handler has already put its answer into the
    // command. An ErrorReply it set is replaced below.
    RunCalcCommand(family, c);
    // Whatever the handler found, its answer is a reply.
    c.Result = NormalReply;
    return true;
}

}  // namespace

int32_t ResultCommandLinks::ReadTriggerMode() {
    // The configuration is fetched first, so that the mode word is current; the mask then leaves
    // the timing mode bits alone.
    Capture::GetCaptureConfig();
    return int32_t(Capture::CurrentCaptureConfig.ModeWord & kFgTimingModeMask);
}

ResultCommandLinks& ResultCommandProgram() { return *gLinks; }

// The pointer is kept without ownership, so the object must live until other links are set.
void SetResultCommandLinks(ResultCommandLinks* services) { gLinks = services ? services : &gProgramLinks; }

// Returns 1 once a family handler has run, whatever that handler answered, and 0 when the
// calculation or the beam mode was refused.
int16_t RunCalcCommand(int16_t family, RemoteCommand& c) {
    const std::string& line = c.Line;
    const CalcCode* code = nullptr;
    // The code must stand at index 2. "ARTEV?" matches TE, which means RelativePower and needs a
    // pulsed beam.
    for (const auto& k : kCalcCodes)
        if (line.find(k.Code) == 2) {
            code = &k;
            break;
        }
    if (!code) {
        c.Answer(kInvalidCommand, ErrorReply);
        return 0;
    }
    // The beam mode is read from the camera just for codes that depend on it.
    if (code->Beam != BeamNeed::Any) {
        const bool cw = IsCWBeam();
        if (code->Beam == BeamNeed::CW && !cw) {
            c.Answer(ErrorText(Err::CwOnly), ErrorReply);
            return 0;
        }
        if (code->Beam == BeamNeed::Pulsed && cw) {
            c.Answer(ErrorText(Err::PulsedOnly), ErrorReply);
            return 0;
        }
    }
    const int16_t position = calcs::CalcIndexFromKey(code->ItemKey);
    const CalcItem* item = calcs::CalcCatalogue.Item(position);
    // The position is computed from item counts, so the key found there is compared with the one
    // wanted. The family handlers dereference the item without a test of their own and rely on
    // this check.
    if (!item || item->Key != code->ItemKey) {
        c.Answer(ErrorText(Err::CalculationFailedSent), ErrorReply);
        return 0;
    }
    const int16_t sub = FindSubCommand(line, family);
    // The sixth character separates query from setter; anything but "?" is treated as a setter.
    const bool query = line.size() >= 6 && line[5] == '?';
    switch (family) {
        case FamilyAR: RunResultCommand(code->GroupKey, position, item->Key, sub, query, c); break;
        case FamilyPF: RunPassFailCommand(code->GroupKey, position, item->Key, sub, query, c); break;
        default: RunStatisticsCommand(code->GroupKey, position, item->Key, sub, c); break;
    }
    return 1;
}

// Needs a position that holds an item, as RunCalcCommand has checked; a direct caller must do the
// same.
void RunResultCommand(int16_t groupKey, int16_t position, int16_t, int16_t sub, bool query, RemoteCommand& c) {
    CalcItem& item = *calcs::CalcCatalogue.Item(position);
    switch (sub) {
        case SubOnOff: return ResultOnOff(item, query, c);
        case SubUnits: return ResultUnits(item, position, query, c);
        case SubParameter: return ResultParameter(item, groupKey, query, c);
        case SubValue: return ResultValue(item, groupKey, position, c);
        case SubFluenceOn: return ResultFluenceOn(item, query, c);
        case SubFluenceLevel: return ResultFluenceLevel(item, query, c);
        default: return c.Answer(kInvalidCommand, ErrorReply);
    }
}

void RunPassFailCommand(int16_t groupKey, int16_t position, int16_t, int16_t sub, bool query, RemoteCommand& c) {
    CalcItem& item = *calcs::CalcCatalogue.Item(position);
    switch (sub) {
        case SubOnOff: return PassFailOnOff(item, query, c);
        case SubLimits: return query ? PassFailLimitsQuery(item, c) : PassFailLimitsSetter(item, c);
        case SubValue: return PassFailVerdict(item, groupKey, position, c);
        default: return c.Answer(kInvalidCommand, ErrorReply);
    }
}

void RunStatisticsCommand(int16_t groupKey, int16_t position, int16_t itemKey, int16_t sub, RemoteCommand& c) {
    // Also turns away SubUnknown, and guarantees that the offset computed below starts at zero for
    // the minimum.
    if (sub < SubStatMin || sub > SubStatSigma) return c.Answer(kInvalidCommand, ErrorReply);
    // The calculation must succeed first, although the reply is then formatted from the statistics
    // and not from this result.
    if (CalculateItemResult(groupKey, position, itemKey) != 0) return Reply(c, ErrorText(Err::CalculationFailedSent));
    Reply(c, Results::FormatStatistic(position, int16_t(sub - SubStatMin)));
}

// Depends on the item and, for power and energy units, on the current beam. PMWT suits
// RelativePower in CW, while PMJL, with the same id 302, suits it in pulsed mode.
bool IsUnitCodeValid(int16_t position, std::string_view code) {
    const UnitCode* unit = FindUnitCode(code);
    if (!unit) return false;
    const int16_t key = KeyAt(position);
    switch (unit->Class) {
        case UnitClass::Spatial:
            return IsOneOf(key, {DiamPeak, DiamPower, DSigmaWidth, DSigmaDiam, DiamKnife, DiamSlit, ElliptAxes,
                                 GaussCentroid, GaussDiameter});
        case UnitClass::Position: return IsOneOf(key, {PeakLocation, Centroid, DiamDiverg});
        case UnitClass::Power: return key == RelativePower && IsCWBeam();
        case UnitClass::Energy: return key == RelativePower && !IsCWBeam();
        case UnitClass::PowerDensity: return IsOneOf(key, kDensityItems) && IsCWBeam();
        case UnitClass::EnergyDensity: return IsOneOf(key, kDensityItems) && !IsCWBeam();
        // Digital levels and percent do not depend on the beam, so both modes accept them.
        case UnitClass::Digital: return IsOneOf(key, kDensityItems);
        // No calculation takes a time unit, so these codes are known but refused.
        case UnitClass::Time: return false;
        case UnitClass::Area: return key == EffectiveArea;
        case UnitClass::Fixed:
            return IsOneOf(key, {PeakValue, ElliptAngle, ElliptCircularity, GaussCoef, GaussRoughness, PeakToAvg,
                                 AperPower});
    }
    return false;
}

// The catalogue is applied and saved first, and the grid is rebuilt before the results are shown
// in it. A nonzero code from saving does not stop the refresh; it is returned at the end for the
// caller to report.
int16_t ApplyCalcChanges() {
    calcs::ApplyCalcCatalogue();
    Links::AnalysisLinks& links = Links::Analysis();
    const int16_t saved = calcs::SaveCalcSettings(links.MainIniPath());
    links.SetResetSampleBuffer();
    Results::RebuildResultsGrid();
    Results::ShowSampleResults();
    Results::UpdatePolarStatistics();
    links.SetPolarPlotTarget();
    return saved;
}

// Returns 0 with the record in RemoteCalcResults, 2 when there is no image or it lacks its column
// or row sums, and 1 for every other failure.
int16_t CalculateItemResult(int16_t groupKey, int16_t position, int16_t itemKey) {
    ImageRecord* image = Links::Analysis().CurrentImage();
    if (!image || !image->ColumnSums || !image->RowSums) return 2;
    // The whole group is calculated first; the item's own result is then fetched from it by key.
    if (calcs::CallCalc(gnCM_GROUP_CALC_FIXED, 0, groupKey, image) != CalcOk) return 1;
    const CalcItem* item = calcs::CalcCatalogue.Item(position);
    const int16_t kind = item ? item->ResultKind : int16_t(0);
    // Guards the index into RemoteCalcResults. A missing item counts as kind 0.
    if (kind < ResultScalar || kind > ResultPosition) return 1;
    CalcResult& r = RemoteCalcResults[kind];
    r.Kind = kind;
    return calcs::CallCalc(gnCM_GET_RESULT, 0, itemKey, &r) != CalcOk ? 1 : 0;
}

void RegisterResultCommands(RemoteMode& remote) {
    // One handler serves all three families and tells them apart by the first two letters.
    remote.interpreter.Register(Row::CalculationResults, "AR/PF/SR", RunCalcFamilies);
}

}  // namespace Remote
