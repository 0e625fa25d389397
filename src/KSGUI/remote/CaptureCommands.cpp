// The helpers of the capture and camera commands, the commands tested
// before QUIT and EXIT (background, beam mode, trigger, interval), and the
// registration of the whole family.
#include "remote/CaptureCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <variant>

#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "camsetup/Camera.h"
#include "camsetup/TriggerDialog.h"
#include "camsetup/Wizard.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Setup.h"
#include "core/Units.h"
#include "remote/BufferCommands.h"
#include "remote/CommandHelpers.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteMode.h"
#include "core/ViewRecords.h"

namespace Remote {

// The camera library's own settings go into the program's main ini file. fgConfig takes the path
// as a plain char pointer, hence the cast. The library's status is passed on, and callers take 0
// as success.
int16_t StoreCameraLibrarySettings() {
    return int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str())));
}

// True means that the line belonged to this keyword, even when its argument was malformed and run
// was not called. A family therefore stops testing at the first keyword that matches, and the host
// gets the error of that command.
bool RunSetter(RemoteCommand& c, std::string_view keyword, const std::function<void(const std::string&)>& run,
               size_t minLength, size_t argStart) {
    std::string argument;
    switch (Match::SetterArgument(c.Line, keyword, argument, minLength, argStart)) {
        case Match::Setter::NoMatch: return false;
        case Match::Setter::Malformed: c.Answer(kInvalidCommand, ErrorReply); return true;
        case Match::Setter::Ok: run(argument); return true;
    }
    return false;
}

// Up to 15 significant digits, without trailing zeros: 12.5 gives "12.5". Very large and very
// small values come out with an exponent, which still fits the 32 characters.
std::string DoubleText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15G", value);
    return text;
}

namespace {

constexpr int16_t kBackgroundGroup = 256;
constexpr int32_t kMostBias = 1966;

}  // namespace

// ---- helpers ----

int16_t CaptureCommands::ReadTriggerTiming() {
    return int16_t(fgTiming(FGM_TRIGGER_TIMING, FG_GET, &copies.RemoteTriggerTiming));
}

// Starts from the program's configuration, then lets the library write its own values over the
// copy. All three reads are made even when an earlier one fails. The two kinds are cut from the
// one mode word: 0x23 gives trigger mode 3 and interval kind 0x20.
int16_t CaptureCommands::ReadCaptureSettings() {
    const int16_t program = Capture::GetCaptureConfig();
    copies.RemoteCaptureConfig = Capture::CurrentCaptureConfig;
    // The record tells the library how much of it to exchange, so this has to be set again after
    // each copy from the program and before the call.
    copies.RemoteCaptureConfig.RecordSize = kCaptureConfigExchanged;
    const int16_t library = int16_t(fgConfig(FGM_ACQ_CONFIG, FG_GET, &copies.RemoteCaptureConfig));
    copies.RemoteTriggerMode = int32_t(copies.RemoteCaptureConfig.ModeWord & kFgTimingModeMask);
    copies.RemoteIntervalKind = int32_t(copies.RemoteCaptureConfig.ModeWord & kFgIntervalMask);
    const int16_t timing = ReadTriggerTiming();
    return int16_t(program + library + timing);
}

// The resolution is read first because it goes into the record, with the record's size, before the
// region is asked for. When that first read fails, the region is not asked for at all.
bool CaptureCommands::ReadCaptureRegion(RemoteCommand& c) {
    CaptureRoi& roi = copies.RemoteCaptureRoi;
    int16_t resolution = 1;
    bool failed = fgConfig(FGM_RESOLUTION, FG_GET, &resolution) != 0;
    roi.RecordSize = int32_t(sizeof(CaptureRoi));
    roi.Resolution = uint16_t(resolution);
    if (!failed) failed = fgConfig(FGM_ROI_CONFIG, FG_GET, &roi) != 0;
    if (failed) c.Answer(kReadFailed, ErrorReply);
    return failed;
}

// The callers put the trigger source, level and interval into Capture's variables first, while the
// divider travels in RemoteTriggerTiming. That record is written whole, so it must have been read
// just before, as ReadCaptureSettings does. The first failure ends the sequence, so settings that
// could not be applied are not stored; steps already done are not undone.
int16_t CaptureCommands::ApplyTriggerSettings() {
    int16_t status = Capture::ApplyCaptureConfig();
    if (status != 0) return status;
    status = int16_t(fgTiming(FGM_TRIGGER_TIMING, FG_SET, &copies.RemoteTriggerTiming));
    if (status != 0) return status;
    return StoreCameraLibrarySettings();
}

// A capture that is already stopped is not given the state a second time.
void CaptureCommands::StopCapture() {
    if (Capture::gnCaptureState != Capture::Stop) Capture::SetCaptureState(Capture::Stop);
}

// Works from RemoteCaptureRoi, so the copy must already hold the new window. The background map is
// marked invalid before the samples are cleared and its region is updated, because it was
// collected for the old window.
void CaptureCommands::RefreshRegion() {
    Camera::SetPanPosition(copies.RemoteCaptureRoi);
    backgnd::InvalidateBackgroundMap();
    Sample::gBuffer.BufferFull = true;
    Capture::ClearAllSamples();
    backgnd::UpdateMapRegion();
    // The buffer is limited again for the new frame size.
    Sample::SetBufferSize(Sample::GetBufferSize());
}

// Both paths return 0, so a failure shows only in the reply. When the settings cannot be stored,
// the pan position, the sequence and the inclusion region stay as they were. RemotePrevResolution
// must hold the resolution from before the change, since the inclusion region is rescaled from it
// to the new one.
int16_t CaptureCommands::CommitCaptureRegion(RemoteCommand& c) {
    if (StoreCameraLibrarySettings() != 0) {
        c.Answer(kApplyFailed, ErrorReply);
        return 0;
    }
    Camera::SetPanPosition(copies.RemoteCaptureRoi);
    Camera::ApplySequence();
    Image::RescaleInclusionRegion(copies.RemotePrevResolution, int16_t(copies.RemoteCaptureRoi.Resolution),
                                  View::Inclusion);
    Sample::SetBufferSize(Sample::GetBufferSize());
    return 0;
}

// Shared by SCBS;CAP, which takes the measured noise as the bias, and SCBB;, which brings its own.
// The steps run between entering and leaving the adjustment mode, so a new early return would have
// to leave that mode first. Returns 0 when a map was collected, 1 when not.
int16_t CaptureCommands::CollectRemoteBackground(int32_t bias, bool keepBias) {
    Capture::EnterAdjustmentMode();
    VideoLevels levels{};
    // Read before the wizard's capture and measurement, so that the levels in use now can be put
    // back once the map has been collected.
    fgConfig(FGM_LEVELS, FG_GET, &levels);
    Wizard::CaptureAndMeasure(2);
    Capture::Links().PumpEvents();
    backgnd::CollectBackgroundMap();
    // The map is finished and its noise measured with a bias of 0; the final bias is set only
    // after that.
    backgnd::SetBias(0);
    // A collection that gathered no frame leaves the stored map and the
    // subtraction as they were, as the wizard does.
    const bool collected = backgnd::FinishBackgroundMap() == 0 && backgnd::CollectedFrameCount() > 0;
    calcs::RunCalculations(kBackgroundGroup, true, &backgnd::BackgroundImage);
    const int32_t noise = backgnd::MeasureBackgroundNoise();
    // The levels from before the collection are put back first and stored afterwards, so the ini
    // file keeps these levels.
    Camera::SetVideoLevels(levels);
    StoreCameraLibrarySettings();
    // Held to a 16-bit bias rather than ended half-way, which would leave
    // the adjustment mode on.
    if (!keepBias) bias = std::clamp(noise, int32_t(0), int32_t(32767));
    backgnd::SetBias(bias);
    // The map is saved, and the subtraction switched on, only when frames were gathered and the
    // bias could be applied to them.
    if (collected && backgnd::ApplyBias(bias) == 0) {
        backgnd::SaveBackgroundMap(backgnd::CurrentMapName());
        backgnd::SetBackgroundMap(true);
    }
    calcs::RunCalculations(kBackgroundGroup, true, &backgnd::BackgroundImage);
    Capture::ClearAllSamples();
    Capture::Links().SetStatusPanel(StatusBar::Bias, std::monostate{});
    Capture::LeaveAdjustmentMode();
    Sample::gBuffer.BufferFull = true;
    return collected ? 0 : 1;
}

// The conversion factors are renewed before the results and the polar statistics are brought up to
// date.
void CaptureCommands::ApplyOpticsChange() {
    Camera::SaveCameraSettings(Brixel::gsMainIniPath);
    Setup::UpdateConversionFactors();
    Capture::Links().ApplyCalcCatalogue();
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
}

// The category is checked before it is used as an index into RemoteUnits, where place 0 stays
// unused. Unit ids count from 1 within a category, so index 2 asks for unit 3. The selection is
// set and saved before the catalogue, the rows and their labels are rebuilt from it.
void CaptureCommands::SelectRemoteUnit(int16_t index, int16_t category) {
    if (category < 1 || category > Units::kCategoryCount) throw CommandFault(kFaultIndex);
    UnitRecord& unit = copies.RemoteUnits[size_t(category)];
    Units::GetGlobalUnit(category, unit);
    unit = Units::GetUnitRecord(Units::MakeUnitId(category, int16_t(index + 1)));
    Units::SetGlobalUnit(category, unit);
    Setup::SaveUnitSettings(Brixel::gsMainIniPath);
    Capture::Links().ApplyCalcCatalogue();
    Capture::Links().BuildResultRows();
    Capture::Links().FillRowLabels();
}

// Reads the settings afresh, so a mode changed in a dialog since the last command counts. Every
// mode other than CW is taken as pulsed.
bool CaptureCommands::InPulsedMode() {
    ReadCaptureSettings();
    return copies.RemoteTriggerMode != Capture::TrigCW;
}

// ---- background, beam mode, trigger and interval ----

void CaptureCommands::QueryBackgroundMap(RemoteCommand& c) {
    c.Answer(backgnd::IsBackgroundMapOn() ? "ON" : "OFF", NormalReply);
}

// The words are compared exactly, and "ON " with one trailing space is taken as well and echoed as
// it was sent. CAP collects a new map; the 0 it passes has no effect, because keepBias is false
// and the measured noise replaces it.
void CaptureCommands::SetBackgroundMap(RemoteCommand& c, const std::string& a) {
    if (a == "ON" || a == "ON " || a == "OFF") {
        backgnd::SetBackgroundMap(a != "OFF");
        Sample::gBuffer.BufferFull = true;
        return c.Answer(a, NormalReply);
    }
    if (a == "CAP") {
        const bool collected = CollectRemoteBackground(0, false) == 0;
        return c.Answer(collected ? "CAP" : kApplyFailed, collected ? NormalReply : ErrorReply);
    }
    c.Answer(kInvalidCommand, ErrorReply);
}

void CaptureCommands::QueryBackgroundBias(RemoteCommand& c) {
    c.Answer(std::to_string(backgnd::GetBias()), NormalReply);
}

void CaptureCommands::SetBackgroundBias(RemoteCommand& c, const std::string& a) {
    const double n = Match::NumberOf(a);
    // Written as a negated range so that a value that is not a number is refused too. The test
    // comes before the conversion to a whole number: 1966 is taken, 1966.4 is not. What passes
    // fits 16 bits.
    if (!(n > 0 && n <= kMostBias)) return c.Answer(ErrorText(Err::InvalidBias), ErrorReply);
    const bool collected = CollectRemoteBackground(Match::Whole16(n), true) == 0;
    // The reply repeats the argument as it was sent, not the whole number made from it.
    c.Answer(collected ? a : kApplyFailed, collected ? NormalReply : ErrorReply);
}

void CaptureCommands::QueryCaptureSource(RemoteCommand& c) {
    if (ReadCaptureSettings() != 0) return c.Answer(kReadFailed, NormalReply);
    c.Answer(copies.RemoteTriggerMode == Capture::TrigCW ? "CW" : "PULSE", NormalReply);
}

// An unknown word is refused before anything changes.
void CaptureCommands::SetCaptureSource(RemoteCommand& c, const std::string& a) {
    if (ReadCaptureSettings() != 0) return c.Answer(kReadFailed, ErrorReply);
    if (a != "CW" && a != "PULSE") return c.Answer(kBadArgument, ErrorReply);
    const bool cw = a == "CW";
    // Changes the copy only, and the next ReadCaptureSettings replaces it with the library's mode.
    // The program itself is switched by the two calls that follow.
    copies.RemoteTriggerMode = cw ? Capture::TrigCW : Capture::TrigSync;
    Capture::SetCWFlag(cw);
    Capture::SetCWMode(Analysis::IsCWMode());
    c.Answer(a, ErrorReply);
}

// CW and SYNC share one reply, the rate worked out from the divider, so a host cannot tell them
// apart here; SCCS? does that.
void CaptureCommands::QueryCaptureTrigger(RemoteCommand& c) {
    if (ReadCaptureSettings() != 0) return c.Answer(kReadFailed, NormalReply);
    switch (copies.RemoteTriggerMode) {
        case Capture::TrigCW:
        case Capture::TrigSync: {
            // A divider of 0 reads as the frame rate, as the dialog reads it.
            const float rate = Camera::TriggerDialog::ConvertTriggerValue(
                Camera::TriggerDialog::DividerToRate, float(copies.RemoteTriggerTiming.DivideBy));
            c.Answer("SYNC " + Globals::SingleGeneralText(rate), NormalReply);
            break;
        }
        case Capture::TrigExternal: c.Answer("ASYNC", NormalReply); break;
        case Capture::TrigAuto:
            // The level runs from 0 to 65535 and is told in percent. The text is cut to five
            // characters, not rounded: 21845 gives 33.3333333333333 and is sent as "33.33".
            c.Answer("AUTO " + DoubleText(Capture::gnAutoTriggerLevel / 65535.0 * 100.0).substr(0, 5),
                     NormalReply);
            break;
        default: c.Answer(ErrorText(Err::TriggerUnknown), NormalReply); break;
    }
}

// Refused in CW mode, where no trigger can be chosen. The number follows a four-letter word
// directly, so "SYNC 15" leaves " 15" with its space, and that is also what the reply repeats.
void CaptureCommands::SetCaptureTrigger(RemoteCommand& c, const std::string& a) {
    if (ReadCaptureSettings() != 0) return c.Answer(kReadFailed, ErrorReply);
    if (copies.RemoteTriggerMode == Capture::TrigCW) return c.Answer(kWrongTriggerMode, ErrorReply);
    // Has to be tested before SYNC, because the word ASYNC contains it.
    if (a == "ASYNC") {
        Capture::gnTriggerSource = Capture::SourceExternal;
        if (ApplyTriggerSettings() != 0) return c.Answer(kApplyFailed, ErrorReply);
        return c.Answer("ASYNC", NormalReply);
    }
    const bool sync = Match::Contains(a, "SYNC");
    if (!sync && !Match::Contains(a, "AUTO")) return c.Answer(kBadArgument, ErrorReply);
    const std::string value = a.substr(4);
    if (value.empty()) return c.Answer(kBadArgument, ErrorReply);
    // The echo is put in first; a refusal or failure further down replaces it.
    c.Answer(value, NormalReply);
    if (sync) {
        const double rate = Match::NumberOf(value);
        // Refused before the trigger source is changed, so a rate of 0 or below leaves the trigger
        // as it was.
        if (rate <= 0) return c.Answer(kBadArgument, ErrorReply);
        Capture::gnTriggerSource = Capture::SourceSync;
        // The rate is held to 1e30 because a double beyond the range of a float must not be
        // converted to one. The divider goes into the timing copy, which ApplyTriggerSettings
        // writes to the library.
        const float divider = Camera::TriggerDialog::ConvertTriggerValue(Camera::TriggerDialog::RateToDivider,
                                                                         float(std::min(rate, 1e30)));
        copies.RemoteTriggerTiming.DivideBy = uint16_t(Match::Whole32(divider));
    } else {
        // Converted before the source is changed, so a number that is refused with a fault leaves
        // the source alone.
        const double percent = Match::StrictNumber(value);
        Capture::gnTriggerSource = Capture::SourceAuto;
        // Percent becomes a level on the 16-bit scale: 20 gives 13107. Values below 0 or above 100
        // end at the limits.
        const double level = std::clamp(percent / 100.0 * 65535.0, 0.0, 65535.0);
        Capture::gnAutoTriggerLevel = Match::Whole32(level);
    }
    if (ApplyTriggerSettings() != 0) return c.Answer(kApplyFailed, ErrorReply);
    c.Result = NormalReply;
}

void CaptureCommands::QueryCaptureInterval(RemoteCommand& c) {
    if (ReadCaptureSettings() != 0) return c.Answer(kReadFailed, ErrorReply);
    const CaptureConfig& config = copies.RemoteCaptureConfig;
    switch (copies.RemoteIntervalKind) {
        case kFgIntervalContinuous: c.Answer("CONT", NormalReply); break;
        case kFgIntervalTime: {
            UnitRecord unit{};
            // The time is shown in the unit selected for the Time category, so the number in the
            // reply depends on that choice.
            Units::GetGlobalUnit(Units::Time, unit);
            c.Answer("TIME " + Units::FormatValueX(float(config.TimeInterval), unit), NormalReply);
            break;
        }
        case kFgIntervalPulseCount: c.Answer("PULSE " + std::to_string(config.PulseCount), NormalReply); break;
        case kFgIntervalKeyPress: c.Answer("KEY", NormalReply); break;
        default: c.Answer(ErrorText(Err::TriggerUnknown), ErrorReply); break;
    }
}

// Each branch sets Capture's variables and puts in its reply, then all of them meet at
// ApplyTriggerSettings, whose failure replaces that reply. The settings are read first because
// PULSE needs the trigger mode and the timing copy must be current.
void CaptureCommands::SetCaptureInterval(RemoteCommand& c, const std::string& a) {
    if (ReadCaptureSettings() != 0) return c.Answer(kReadFailed, ErrorReply);
    if (a == "CONT" || a == "KEY") {
        Capture::gnIntervalKind = a == "CONT" ? Capture::Continuous : Capture::OnKey;
        c.Answer(a, NormalReply);
    } else if (Match::Contains(a, "TIME")) {
        const std::string value = a.substr(4);
        if (value.empty()) return c.Answer(kBadArgument, ErrorReply);
        c.Answer(value, NormalReply);
        // The number as a single, in the unit it is shown in: one that a
        // single cannot hold is refused before anything changes.
        UnitRecord shown = Units::DefaultUnitRecord();
        const float typed = SentValue(value, shown, Units::Reading::Lenient, Units::Factor::X);
        Capture::gnIntervalKind = Capture::TimeInterval;
        UnitRecord unit{};
        Units::GetGlobalUnit(Units::Time, unit);
        // A unit without a positive factor counts as 1, which keeps the division below from
        // dividing by 0.
        const double factor = unit.FactorX > 0 ? double(unit.FactorX) : 1.0;
        // Dividing by the factor leads from the shown unit to the stored one: with a factor of
        // 0.001, 2 becomes 2000. Negative times become 0, and the upper limit keeps the quotient
        // within 32 bits.
        const double t = std::clamp(double(typed), 0.0, factor * 2147483647.0 - 1);
        Capture::gnIntervalMs = Match::Whole32(std::min(t / factor, 2147483647.0));
    } else if (Match::Contains(a, "PULSE")) {
        // Refused in CW mode, before the interval kind is touched.
        if (copies.RemoteTriggerMode == Capture::TrigCW) return c.Answer(kWrongTriggerMode, ErrorReply);
        const std::string value = a.substr(5);
        if (value.empty()) return c.Answer(kBadArgument, ErrorReply);
        // Echoes what was sent, not the limited count: 40000 is answered as 40000 but stored as
        // 32000.
        c.Answer(value, NormalReply);
        Capture::gnIntervalKind = Capture::PulseCount;
        // The count the dialog takes: 0 to 32000.
        Capture::gnPulseCount = int16_t(std::clamp(std::nearbyint(Match::NumberOf(value)), 0.0, 32000.0));
    } else {
        return c.Answer(kBadArgument, ErrorReply);
    }
    if (ApplyTriggerSettings() != 0) c.Answer(kApplyFailed, ErrorReply);
}

namespace {

// Each command of the row as a query and a setter, in the order they are
// tried.
struct CaptureFirstCommand {
    const char* Query;
    const char* Setter;
    // Pointers to members, so one constant table serves whichever object runs it. Neither is
    // tested for null, so a new row needs both a reader and a setter.
    void (CaptureCommands::*Read)(RemoteCommand&);
    void (CaptureCommands::*Set)(RemoteCommand&, const std::string&);
};
constexpr CaptureFirstCommand kCaptureFirstCommands[] = {
    {"SCBS?", "SCBS;", &CaptureCommands::QueryBackgroundMap, &CaptureCommands::SetBackgroundMap},
    {"SCBB?", "SCBB;", &CaptureCommands::QueryBackgroundBias, &CaptureCommands::SetBackgroundBias},
    {"SCCS?", "SCCS;", &CaptureCommands::QueryCaptureSource, &CaptureCommands::SetCaptureSource},
    {"SCCT?", "SCCT;", &CaptureCommands::QueryCaptureTrigger, &CaptureCommands::SetCaptureTrigger},
    {"SCCI?", "SCCI;", &CaptureCommands::QueryCaptureInterval, &CaptureCommands::SetCaptureInterval},
};

}  // namespace

// For each row the query is tried before the setter, and the first match ends the search. The
// lambda may hold references because RunSetter calls it before it returns.
bool CaptureCommands::RunCaptureFirst(RemoteCommand& c) {
    for (const CaptureFirstCommand& command : kCaptureFirstCommands) {
        if (Match::Query(c.Line, command.Query)) {
            (this->*command.Read)(c);
            return true;
        }
        if (RunSetter(c, command.Setter, [&](const std::string& a) { (this->*command.Set)(c, a); })) return true;
    }
    return false;
}

// The first family that takes the line ends the chain. The order matches the registration below.
bool CaptureCommands::RunAll(RemoteCommand& c) {
    return RunCaptureFirst(c) || RunCameraCommands(c) || RunAveragingCommand(c) || RunRegionCommands(c) ||
           RunBufferCommands(c) || RunOpticsAndPower(c) || RunUnitCommands(c);
}

// The handlers share one CaptureCommands object, and with it one set of copies. Each lambda holds
// a shared pointer, so the object lives as long as the last registered handler. The averaging and
// buffer commands are plain functions and do without it; they are registered between the others to
// keep the order of RunAll.
void RegisterCaptureCommands(RemoteMode& remote) {
    auto commands = std::make_shared<CaptureCommands>();
    Interpreter& in = remote.interpreter;
    in.Register(Row::CaptureFirst, "SCBS/SCBB/SCCS/SCCT/SCCI",
                [commands](RemoteCommand& c) { return commands->RunCaptureFirst(c); });
    in.Register(Row::Capture, "SCCD/CMEXT/SCAP/SCAN",
                [commands](RemoteCommand& c) { return commands->RunCameraCommands(c); });
    in.Register(Row::Capture, "IAVG", RunAveragingCommand);
    in.Register(Row::Capture, "SCCR/SCCP/SCYI", [commands](RemoteCommand& c) { return commands->RunRegionCommands(c); });
    in.Register(Row::Capture, "SCBZ/SCBL/SCBA", RunBufferCommands);
    in.Register(Row::Capture, "SCSF/SCFL/SCEC/SCPC",
                [commands](RemoteCommand& c) { return commands->RunOpticsAndPower(c); });
    in.Register(Row::Units, "SCUA/SCUL/SCUP/SCUE/SCUI/SCUT/SCFA",
                [commands](RemoteCommand& c) { return commands->RunUnitCommands(c); });
}

}  // namespace Remote
