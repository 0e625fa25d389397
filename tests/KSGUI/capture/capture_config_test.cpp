// The acquisition record and its decoded copy, the beam mode with its unit
// names, and the adjustment mode.
#include <gtest/gtest.h>

#include <cstring>

#include "CaptureFixture.h"
#include "core/Setup.h"
#include "core/Units.h"
#include "core/ViewRecords.h"

namespace test {
namespace {

// The three globals that decoding derives from ModeWord. One type serves for the state before the
// call and the state expected after it.
struct Decoded {
    bool Cw;
    int16_t Source;
    int16_t Kind;
};

// Before matters as much as After: fields that a word must leave alone show up as values carried
// over from Before, so those cases start from a value the decoder would not set by default.
struct DecodeCase {
    uint32_t ModeWord;
    Decoded Before;
    Decoded After;
};

class CaptureConfigTest : public CaptureFixture {};

// The low hex digit carries the trigger and the next one the interval. In 0x1022 the trigger digit
// 2 gives source 2 and the interval digit 2 gives kind 1; in 0x1033 trigger 3 gives source 0 and
// interval 3 gives kind 2. Trigger 5 overrides the interval digit, so 0x1015 and 0x1025 both end
// as source 2, kind 4.
TEST_F(CaptureConfigTest, ModeWordDecodes) {
    const DecodeCase cases[] = {
        // CW leaves the trigger source as it was.
        {0x00001011, {false, 1, 3}, {true, 1, 0}},
        {0x00001022, {true, 0, 0}, {false, 2, 1}},
        {0x00001033, {true, 2, 0}, {false, 0, 2}},
        {0x00001044, {true, 0, 0}, {false, 1, 3}},
        // One shot on a key press, whatever the interval bits say.
        {0x00001015, {true, 0, 1}, {false, 2, 4}},
        {0x00001025, {true, 1, 0}, {false, 2, 4}},
        // Unknown trigger mode and interval bits change neither.
        {0x00000050, {true, 1, 2}, {false, 1, 2}},
        {0x00000F07, {true, 0, 3}, {false, 0, 3}},
    };
    for (const auto& c : cases) {
        Capture::gbCWMode = c.Before.Cw;
        Capture::gnTriggerSource = c.Before.Source;
        Capture::gnIntervalKind = c.Before.Kind;
        CaptureConfig config{};
        config.ModeWord = c.ModeWord;
        Capture::DecodeCaptureConfig(config);
        EXPECT_EQ(Capture::gbCWMode, c.After.Cw) << std::hex << c.ModeWord;
        EXPECT_EQ(Capture::gnTriggerSource, c.After.Source) << std::hex << c.ModeWord;
        EXPECT_EQ(Capture::gnIntervalKind, c.After.Kind) << std::hex << c.ModeWord;
    }
}

// The numbers are copied whatever the mode: 0x11 is CW and continuous, yet interval and pulse
// count arrive. 150000 and 40000 do not fit a signed 16-bit integer, so a narrowed copy would fail
// here, and -3 checks that the sign is kept.
TEST_F(CaptureConfigTest, DecodingMirrorsTheNumbers) {
    CaptureConfig config{};
    config.ModeWord = 0x11;
    config.TimeInterval = 150000;
    config.PulseCount = 7;
    config.TriggerLevel = 40000;
    config.Reserved2 = -3;
    Capture::DecodeCaptureConfig(config);
    EXPECT_EQ(Capture::gnIntervalMs, 150000);
    EXPECT_EQ(Capture::gnPulseCount, 7);
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 40000);
    EXPECT_EQ(Capture::gnReservedMirror, -3);
}

// Before is the mode word already in the record when encoding starts. Of it only the digit under
// 0x0F00 survives; the rest is built anew from the other fields.
struct EncodeCase {
    bool Cw;
    int16_t Source;
    int16_t Kind;
    int16_t VideoType;
    int16_t VideoInput;
    uint32_t Before;
    uint32_t After;
};

// First case traced: 0x00050A00 keeps A00 and loses the old channel 5, video type 2 adds 0x3000,
// kind 0 adds 0x10 and CW adds 1, which makes 0x00003A11. The channel sits at 0x10000, so video
// input 2 in the sixth case gives 0x00020000.
TEST_F(CaptureConfigTest, ModeWordEncodes) {
    const EncodeCase cases[] = {
        // CW whatever the source; the field alignment stays, the channel is
        // the current one.
        {true, 0, 0, 2, 0, 0x00050A00, 0x00003A11},
        {true, 2, 1, 0, 1, 0x00000000, 0x00011021},
        // One shot on a key press: trigger 5 and the key-press bits.
        {false, 0, 4, 1, 0, 0xFFFFFFFF, 0x00002F45},
        {false, 2, 1, 2, 0, 0, 0x00003022},
        {false, 0, 2, 2, 0, 0, 0x00003033},
        {false, 1, 3, 2, 2, 0, 0x00023044},
        // Nothing known: no trigger, no interval, no video bits.
        {false, 7, 9, 5, 0, 0x00000300, 0x00000300},
    };
    for (const auto& c : cases) {
        Capture::gbCWMode = c.Cw;
        Capture::gnTriggerSource = c.Source;
        Capture::gnIntervalKind = c.Kind;
        Capture::gnVideoInput = c.VideoInput;
        CaptureConfig config{};
        config.ModeWord = c.Before;
        // Serial and Reserved0 are no part of the mode, so encoding into a live record must leave
        // them as they are. The eight characters go in without a terminator, hence the explicit
        // length when they are read back.
        std::memcpy(config.Serial, "SER12345", 8);
        config.Reserved0 = 529;
        Capture::EncodeCaptureConfig(config, c.VideoType);
        EXPECT_EQ(config.ModeWord, c.After) << std::hex << c.Before;
        EXPECT_EQ(std::string(config.Serial, 8), "SER12345");
        EXPECT_EQ(config.Reserved0, 529);
    }
}

TEST_F(CaptureConfigTest, ApplyAndGetRoundTripThroughTheCameraLibrary) {
    ScriptedUi ui;
    StartPipeline();
    EXPECT_EQ(std::string(Capture::CurrentCaptureConfig.Serial, 8), "DEMO0001");
    EXPECT_EQ(Capture::CurrentCaptureConfig.RecordSize, 44);
    Capture::gbCWMode = false;
    Capture::gnTriggerSource = Capture::SourceAuto;
    Capture::gnIntervalKind = Capture::TimeInterval;
    Capture::gnIntervalMs = 2500;
    Capture::gnAutoTriggerLevel = 1234;
    ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    // CW, kind and interval are changed only in the globals, not applied, so the checks below can
    // pass only if GetCaptureConfig fetches the library's record and decodes it over them.
    Capture::gbCWMode = true;
    Capture::gnIntervalKind = Capture::Continuous;
    Capture::gnIntervalMs = 0;
    ASSERT_EQ(Capture::GetCaptureConfig(), 0);
    EXPECT_FALSE(Capture::gbCWMode);
    EXPECT_EQ(Capture::gnTriggerSource, Capture::SourceAuto);
    EXPECT_EQ(Capture::gnIntervalKind, Capture::TimeInterval);
    EXPECT_EQ(Capture::gnIntervalMs, 2500);
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 1234);
    EXPECT_EQ(std::string(Capture::CurrentCaptureConfig.Serial, 8), "DEMO0001");
    // Reading refreshes the status and the CW and Pulsed marks.
    EXPECT_FALSE(Services.IsChecked("mnuCaptureItem", 4));
    EXPECT_TRUE(Services.IsChecked("mnuCaptureItem", 5));
    // ASSERT ends the test before a null message would be dereferenced on the next line.
    ASSERT_NE(Services.LastMessage(5), nullptr);
    EXPECT_EQ(std::get<double>(*Services.LastMessage(5)), Capture::SourceAuto);
}

TEST_F(CaptureConfigTest, PulsedModeNamesEnergyUnitsAndCwNamesPowerUnits) {
    ScriptedUi ui;
    StartPipeline();
    Setup::LoadUnitSettings(Brixel::gsMainIniPath);
    // The selected power unit is the table's second row, "mW".
    UnitRecord mw = Units::GetUnitRecord(Units::MakeUnitId(Units::Power, 2));
    // Rows 2 and 3 are selected so that the loop below can tell a renamed selection from one that
    // was reset to the first row.
    Units::SetGlobalUnit(Units::Power, mw);
    UnitRecord intensity = Units::GetUnitRecord(Units::MakeUnitId(Units::Intensity, 3));
    Units::SetGlobalUnit(Units::Intensity, intensity);

    // The name arrays count from 0 while the unit table's rows count from 1, so row i is compared
    // with element i - 1. The names are Latin-1 bytes; a hex escape runs on over any hex digit, so
    // a unit letter from A to F right after one would need a split literal.
    struct Expected {
        bool Cw;
        const char* Category;
        const char* Power[5];
        const char* Intensity[4];
        const char* Caption;
        int16_t LibraryFlag;
    };
    // Pulsed comes first, so the CW row also proves that the energy names are turned back into
    // power names.
    const Expected modes[] = {
        {false, "Energy", {"\xB5J", "mJ", "J", "KJ", "GJ"},
         {"\xB5J/cm\xB2", "mJ/cm\xB2", "J/cm\xB2", "KJ/cm\xB2"}, "Calibrate Energy", 0},
        {true, "Power", {"\xB5W", "mW", "W", "KW", "GW"},
         {"\xB5W/cm\xB2", "mW/cm\xB2", "W/cm\xB2", "KW/cm\xB2"}, "Calibrate Power", -1},
    };
    for (const auto& m : modes) {
        Capture::SetCWMode(m.Cw);
        EXPECT_EQ(Capture::gbCWMode, m.Cw);
        EXPECT_EQ(Units::gsUnitCategoryNames[Units::Power], m.Category);
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(Units::UnitName(Units::UnitTable[Units::Power][i]), m.Power[i - 1]);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(Units::UnitName(Units::UnitTable[Units::Intensity][i]), m.Intensity[i - 1]);
        // The selected units keep their index and take the new names.
        EXPECT_EQ(Units::UnitName(Units::GlobalUnits[Units::Power]), m.Power[1]);
        EXPECT_EQ(Units::UnitName(Units::GlobalUnits[Units::Intensity]), m.Intensity[2]);
        EXPECT_EQ(Services.Captions[std::make_pair(std::string("mnuSetupItem"), 5)], m.Caption);
        // Starting from 7 means the 0 expected in pulsed mode must have been written by the
        // handler. The flag is compared only as zero or nonzero, not for the exact -1.
        int16_t flag = 7;
        ASSERT_EQ(calcHandler(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&flag), nullptr), 0);
        EXPECT_EQ(flag != 0, m.LibraryFlag != 0);
        EXPECT_EQ(Services.IsChecked("mnuCaptureItem", 4), m.Cw);
        EXPECT_EQ(Services.IsChecked("mnuCaptureItem", 5), !m.Cw);
        // The camera library holds the mode too.
        CaptureConfig held{};
        ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &held), 0);
        EXPECT_EQ((held.ModeWord & kFgTimingModeMask) == 1, m.Cw);
    }
}

TEST_F(CaptureConfigTest, AdjustmentModeEnteredTwiceAndLeftOnceRestoresTheFirstEntry) {
    ScriptedUi ui;
    StartPipeline();
    Setup::LoadUnitSettings(Brixel::gsMainIniPath);
    // Each value set here is the opposite of what entering adjustment mode produces, so every
    // later check sees a real change.
    Capture::SetCWMode(false);
    View::FitProfile.On = kFalse16;
    View::Crosshair.PosTrack = CalcKeys::PeakLocation;
    Capture::SetCaptureState(Capture::Run);

    Capture::EnterAdjustmentMode();
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_TRUE(Capture::gbAdjustmentMode);
    EXPECT_TRUE(Capture::gbCWMode);
    EXPECT_TRUE(FromBool16(View::FitProfile.On));
    EXPECT_EQ(View::Crosshair.PosTrack, CalcKeys::Centroid);
    // Entering turns CW on without the renaming that SetCWMode(true) does, which would have made
    // this "Power".
    EXPECT_EQ(Units::gsUnitCategoryNames[Units::Power], "Energy") << "the unit names stay";

    // A second entry that saved again would store this 0 over the value from the first one, and
    // PeakLocation would be lost.
    View::Crosshair.PosTrack = 0;
    Capture::EnterAdjustmentMode();
    EXPECT_EQ(Capture::gnAdjustSavedPosTrack, CalcKeys::PeakLocation);

    // One leave undoes both entries; the entries are not counted.
    Capture::LeaveAdjustmentMode();
    EXPECT_FALSE(Capture::gbAdjustmentMode);
    EXPECT_FALSE(Capture::gbCWMode);
    EXPECT_FALSE(FromBool16(View::FitProfile.On));
    EXPECT_EQ(View::Crosshair.PosTrack, CalcKeys::PeakLocation);
    // Leaving again changes nothing.
    View::Crosshair.PosTrack = 0;
    // A second restore would write PeakLocation over the 0 set above.
    Capture::LeaveAdjustmentMode();
    EXPECT_EQ(View::Crosshair.PosTrack, 0);
}

}  // namespace
}  // namespace test
