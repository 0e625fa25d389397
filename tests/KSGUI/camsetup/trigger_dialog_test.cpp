// The Capture Trigger dialog's presenter over the demo camera, the spin
// timer on a fake clock, the camera type dialog and the capture prompt.
#include <chrono>

#include "CameraFixture.h"
#include "camsetup/CameraTypeDialog.h"
#include "camsetup/CapturePrompt.h"
#include "camsetup/TriggerDialog.h"
#include "capture/Capture.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "program/BrixelMain.h"
#include "core/IniFiles.h"
#include "core/PasswordDialog.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/Units.h"
#include "core/Version.h"

namespace test {
namespace {

using Camera::CameraDescription;
using Camera::TriggerDialog;

// Works the trigger dialog against the demo camera and compares three places: the Capture globals,
// the texts the dialog shows, and the library's own state, read back through Library() and
// Timing(). SetUp fixes the frame rate at 60 Hz with dividers from 1 in steps of 1, so a divider n
// gives 60 / n Hz and expected values can be worked by hand. Edits reach the library as they are
// made, so Cancel has to undo them there too. The same fixture serves the camera type dialog and
// the capture prompt, and the last test runs the control loop with the prompt answered by script.
class TriggerDialogTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
        CameraDescription.FrameRate = 60;
        CameraDescription.MinDivideBy = 1;
        CameraDescription.DivideIncrement = 1;
        Setup::LoadUnitSettings(Brixel::gsMainIniPath);
    }
    void TearDown() override {
        if (dialog.Loaded()) dialog.Unload();
        // A test's clock reads a local variable of that test, so it is taken out before the next
        // one runs.
        Globals::SetSpinClock(nullptr);
        gbSettingsLocked = false;
        CameraFixture::TearDown();
    }
    static CaptureConfig Library() {
        CaptureConfig c{};
        // The size goes in before the call, as the library is told how much of the record is
        // exchanged.
        c.RecordSize = kCaptureConfigExchanged;
        fgConfig(FGM_ACQ_CONFIG, FG_GET, &c);
        return c;
    }
    static TriggerTiming Timing() {
        TriggerTiming t{};
        fgTiming(FGM_TRIGGER_TIMING, FG_GET, &t);
        return t;
    }
    // The beam is switched to pulsed first, because the trigger controls are disabled in CW mode.
    void Pulsed(int16_t source) {
        dialog.OptSourceClick(1);
        dialog.CboTrigModeClick(source);
    }
    TriggerDialog& dialog = Camera::frmTrigger();
};

TEST_F(TriggerDialogTest, TheModeWordTableIsThePipelines) {
    // The low four bits of the mode word hold the trigger and the next four the interval. External
    // on a pulse count gives 0x33. On Key Press and One Shot share 0x40 and differ only in the
    // trigger, 4 against 5, so 0x44 and 0x45.
    struct Case {
        bool cw;
        int16_t source, kind;
        uint32_t trigger, interval;
    } cases[] = {
        {true, Capture::SourceAuto, Capture::TimeInterval, 1, 0x20},
        {false, Capture::SourceSync, Capture::Continuous, 2, 0x10},
        {false, Capture::SourceExternal, Capture::PulseCount, 3, 0x30},
        {false, Capture::SourceAuto, Capture::OnKey, 4, 0x40},
        {false, Capture::SourceSync, Capture::OneShot, 5, 0x40},
    };
    for (const Case& c : cases) {
        Capture::gbCWMode = c.cw;
        Capture::gnTriggerSource = c.source;
        Capture::gnIntervalKind = c.kind;
        CaptureConfig config{};
        Capture::EncodeCaptureConfig(config, 2);
        EXPECT_EQ(config.ModeWord & 0x0F, c.trigger);
        EXPECT_EQ(config.ModeWord & 0xF0, c.interval);
        // The globals are set to values the case does not have, so decoding must fill them in;
        // otherwise leftovers from encoding would pass.
        Capture::gnTriggerSource = -1;
        Capture::gnIntervalKind = -1;
        Capture::gbCWMode = !c.cw;
        Capture::DecodeCaptureConfig(config);
        EXPECT_EQ(Capture::gbCWMode, c.cw);
        // In CW mode the trigger bits are 1 and the source is not expected back from the word.
        if (!c.cw) {
            EXPECT_EQ(Capture::gnTriggerSource, c.source);
        }
        EXPECT_EQ(Capture::gnIntervalKind, c.kind);
    }
}

TEST_F(TriggerDialogTest, TheControlsFollowBeamModeAndSource) {
    Capture::SetCWMode(true);
    dialog.Load();
    EXPECT_FALSE(dialog.TriggerControlsEnabled());
    EXPECT_FALSE(dialog.EdgeVisible());
    EXPECT_FALSE(dialog.DelayVisible());
    EXPECT_TRUE(dialog.LaserLineSolid());
    // CW, External and Auto all offer these three entries; only the sync source adds the pulse
    // count and One Shot.
    const std::vector<std::string> three = {"Continuously", "On Time Interval of", "On Key Press"};
    EXPECT_EQ(dialog.IntervalEntries(), three);

    Pulsed(Capture::SourceExternal);
    EXPECT_TRUE(dialog.TriggerControlsEnabled());
    EXPECT_TRUE(dialog.EdgeVisible());
    EXPECT_TRUE(dialog.DelayVisible());
    EXPECT_FALSE(dialog.ModeParamVisible());
    EXPECT_EQ(dialog.IntervalEntries(), three);
    // Read from the library without an OK: a click on the source is applied at once.
    EXPECT_EQ(Library().ModeWord & 0x0F, 3u);

    dialog.CboTrigModeClick(Capture::SourceAuto);
    EXPECT_EQ(dialog.ModeParamLabel(), "Qualify Level");
    EXPECT_EQ(dialog.ModeParamUnits(), "% resp.");
    EXPECT_FALSE(dialog.DelayVisible());
    EXPECT_EQ(dialog.IntervalEntries(), three);

    // The sync source has no entry of its own: nothing is selected.
    Capture::gnTriggerSource = Capture::SourceSync;
    // The global was set directly, so the controls only follow after this refresh.
    dialog.UpdateUI();
    EXPECT_EQ(dialog.TrigModeIndex(), -1);
    EXPECT_EQ(dialog.ModeParamLabel(), "Rep Rate");
    EXPECT_EQ(dialog.ModeParamUnits(), "Hz");
    EXPECT_EQ(dialog.IntervalEntries(), (std::vector<std::string>{"Continuously", "On Time Interval of",
                                                                  "On Pulse Count of", "On Key Press",
                                                                  "One Shot on Key Press"}));
    // Index 4 is One Shot, the last of the five sync entries. It has no place in the three-entry
    // list used for External below.
    dialog.CboTrigIntClick(4);
    EXPECT_EQ(Capture::gnIntervalKind, Capture::OneShot);
    EXPECT_EQ(Capture::CurrentCaptureConfig.ModeWord & 0x0F, 5u);
    // One Shot is not offered for External: Continuously, applied.
    dialog.CboTrigModeClick(Capture::SourceExternal);
    EXPECT_EQ(Capture::gnIntervalKind, Capture::Continuous);
    EXPECT_EQ(dialog.IntervalIndex(), 0);
    // The fallback to Continuously must reach the library as well as the list, or the camera would
    // keep the old interval kind.
    EXPECT_EQ(Library().ModeWord & 0xF0, 0x10u);
}

TEST_F(TriggerDialogTest, TheInGaAsCameraTakesTheRisingEdgeOnly) {
    // The falling edge is applied first, so the 1 checked at the end can only come from the dialog
    // correcting it.
    Capture::CurrentCaptureConfig.TriggerPolarity = 0;
    Capture::ApplyCaptureConfig();
    CameraDescription.ModelCode = 202;
    dialog.Load();
    Pulsed(Capture::SourceExternal);
    EXPECT_FALSE(dialog.FallingVisible());
    // List index and stored polarity run opposite ways: the rising edge is index 0 but is stored
    // as 1.
    EXPECT_EQ(dialog.PolarityIndex(), 0);
    EXPECT_EQ(Capture::CurrentCaptureConfig.TriggerPolarity, 1);
}

TEST_F(TriggerDialogTest, LevelsAndRatesConvertAndClamp) {
    dialog.Load();
    Pulsed(Capture::SourceAuto);
    // Levels are kept on a 16-bit scale, so 50 percent is stored as 32768 and shown again with one
    // decimal.
    dialog.SetTrigModeParamText("50");
    dialog.CommitTrigModeParam();
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 32768);
    EXPECT_EQ(Library().TriggerLevel, 32768);
    EXPECT_EQ(dialog.ModeParamText(), "50.0");

    Capture::gnTriggerSource = Capture::SourceSync;
    dialog.UpdateUI();
    // 60 / 30 gives divider 2. 70 Hz is faster than the camera's 60, so the divider stays at its
    // minimum of 1 and the box is corrected to 60.000.
    struct Case {
        const char* typed;
        uint16_t divider;
        const char* shown;
    } cases[] = {{"30", 2, "30.000"}, {"70", 1, "60.000"}};
    for (const Case& c : cases) {
        dialog.SetTrigModeParamText(c.typed);
        dialog.CommitTrigModeParam();
        EXPECT_EQ(Timing().DivideBy, c.divider) << c.typed;
        EXPECT_EQ(dialog.ModeParamText(), c.shown) << c.typed;
    }
    // 0 Hz is 0.001 Hz: the largest divider the library takes.
    EXPECT_FLOAT_EQ(TriggerDialog::ConvertTriggerValue(TriggerDialog::RateToDivider, 0.001f), 32000.0f);
    // Text without a number counts as 0, which is taken as 0.001 Hz. 60 / 0.001 would be 60000, so
    // the divider is held at the library's maximum.
    for (const char* typed : {"0", "abc"}) {
        dialog.SetTrigModeParamText(typed);
        dialog.CommitTrigModeParam();
        EXPECT_EQ(Timing().DivideBy, Timing().DivideByMax) << typed;
    }
    // Divider 0 gives the full frame rate rather than a division by zero, and a level above the
    // scale is held at 100 percent.
    EXPECT_FLOAT_EQ(TriggerDialog::ConvertTriggerValue(TriggerDialog::DividerToRate, 0), 60.0f);
    EXPECT_FLOAT_EQ(TriggerDialog::ConvertTriggerValue(TriggerDialog::LevelToPercent, 70000), 100.0f);
}

// A parameter box left as it was shown commits nothing: its one-decimal
// text, read back, would move the level it came from.
TEST_F(TriggerDialogTest, AnUntouchedParameterBoxKeepsItsExactValue) {
    dialog.Load();
    Pulsed(Capture::SourceAuto);
    // 1000 is about 1.53 percent and is shown as 1.5; read back, 1.5 would become 983.
    Capture::gnAutoTriggerLevel = 1000;
    dialog.UpdateUI();
    const std::string shown = dialog.ModeParamText();
    EXPECT_EQ(shown, "1.5");
    dialog.SetTrigModeParamText(shown);
    dialog.CommitTrigModeParam();
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 1000) << "passed over";
    // Typed, the box commits; a spin then steps from the typed level.
    dialog.SetTrigModeParamText("10");
    dialog.SpinTrigModeParam(1);
    // 10 percent is 6554 and one step is 0.1 percent, 66. The two are rounded separately; 10.1
    // percent converted in one go would be 6619.
    EXPECT_EQ(Capture::gnAutoTriggerLevel, 6554 + 66);
    // The interval, shown in a coarser unit, likewise.
    dialog.CboTrigIntClick(1);
    Capture::gnIntervalMs = 1234;
    dialog.UpdateUI();
    const std::string interval = dialog.IntParamText();
    // Setting the box to the text it already shows does not count as an edit, so the 1234 ms
    // survive whatever rounding the shown unit brings.
    dialog.SetTrigIntParamText(interval);
    dialog.CommitTrigIntParam();
    EXPECT_EQ(Capture::gnIntervalMs, 1234) << interval;
    EXPECT_TRUE(dialog.CommandClick(TriggerDialog::Cancel));
}

TEST_F(TriggerDialogTest, OkChecksIntervalAndDelay) {
    ScriptedUi ui;
    ui.Expect("Zero interval is not valid. A value of 10msec. will be used.");
    ui.Expect("Please enter a valid trigger delay");
    dialog.Load();
    Pulsed(Capture::SourceExternal);
    Capture::gnIntervalMs = 0;
    dialog.SetTrigDelayText("");
    // One click runs both checks. The zero interval is replaced by 10 and the checks go on, but
    // the empty delay stops OK and leaves the dialog open.
    EXPECT_FALSE(dialog.CommandClick(TriggerDialog::OK));
    EXPECT_TRUE(dialog.Loaded());
    EXPECT_EQ(Capture::gnIntervalMs, 10);
    ASSERT_EQ(ui.Boxes.size(), 2u);
    EXPECT_EQ(ui.Boxes[0].Text, "Zero interval is not valid. A value of 10msec. will be used.");
    EXPECT_EQ(ui.Boxes[1].Text, "Please enter a valid trigger delay");
    EXPECT_EQ(ui.Boxes[1].Title, "Parameter Error");

    // A negative delay is held at 0, a huge one at the largest signed 32-bit value, and 12.7 is
    // rounded to 13.
    for (const auto& [typed, stored] : {std::pair<const char*, uint32_t>{"-5", 0}, {"1e12", 2147483647u},
                                        {"12.7", 13}}) {
        // The first round uses the dialog left open by the refused OK; each accepted OK closes it,
        // so later rounds load it again.
        if (!dialog.Loaded()) dialog.Load();
        dialog.SetTrigDelayText(typed);
        EXPECT_TRUE(dialog.CommandClick(TriggerDialog::OK));
        EXPECT_EQ(Library().TriggerDelay, stored) << typed;
    }
    // The replacement interval of 10 also went to the library, not just to the global.
    EXPECT_EQ(Library().TimeInterval, 10);
    EXPECT_NE(ReadFile(Brixel::gsMainIniPath).find("[FG Config]"), std::string::npos);
}

TEST_F(TriggerDialogTest, CancelAndTheLockPutEverythingBack) {
    ScriptedUi ui;
    int asked = 0;
    frmPassword::SetModalView([&](PasswordDialog& d) {
        ++asked;
        d.Click(PasswordDialog::Cancel);
    });
    // The first round leaves through Cancel, the second through OK with the settings locked and
    // the password declined. Both must undo the same edits.
    for (const bool locked : {false, true}) {
        // Both snapshots are taken from the library before Load, since the dialog's edits are
        // applied at once.
        const CaptureConfig before = Library();
        const TriggerTiming timingBefore = Timing();
        dialog.Load();
        Pulsed(Capture::SourceAuto);
        dialog.SetTrigModeParamText("80");
        dialog.CommitTrigModeParam();
        // The sync source cannot be picked from the list, so it is set directly. This lets one
        // pass change both the level and the divider.
        Capture::gnTriggerSource = Capture::SourceSync;
        dialog.UpdateUI();
        // 15 Hz out of 60 is divider 4.
        dialog.SetTrigModeParamText("15");
        dialog.CommitTrigModeParam();
        dialog.CboTrigIntClick(1);
        dialog.SetTrigIntParamText("1234");
        dialog.CommitTrigIntParam();
        // The inner expression is the list index of the current polarity, and 1 minus it is the
        // other one. A stored 1 is index 0, so index 1 is clicked.
        dialog.OptPolClick(1 - (before.TriggerPolarity ? 0 : 1));
        // These two assertions prove that the edits reached the library; without them the checks
        // after closing could pass with nothing to restore.
        ASSERT_NE(Library().ModeWord, before.ModeWord);
        ASSERT_NE(Timing().DivideBy, timingBefore.DivideBy);
        gbSettingsLocked = locked;
        EXPECT_TRUE(dialog.CommandClick(locked ? TriggerDialog::OK : TriggerDialog::Cancel));
        const CaptureConfig after = Library();
        EXPECT_EQ(after.ModeWord, before.ModeWord);
        EXPECT_EQ(after.TimeInterval, before.TimeInterval);
        EXPECT_EQ(after.TriggerLevel, before.TriggerLevel);
        EXPECT_EQ(after.TriggerPolarity, before.TriggerPolarity);
        EXPECT_EQ(Timing().DivideBy, timingBefore.DivideBy);
        gbSettingsLocked = false;
    }
    // Only the locked round asks for the password.
    EXPECT_EQ(asked, 1);
    // This fixture's TearDown does not remove the view, which refers to the local counter.
    frmPassword::SetModalView(nullptr);
}

TEST_F(TriggerDialogTest, SpinStepsAccelerateAndRefreshOnTheThirdTick) {
    using namespace std::chrono;
    // Time stands still except in tick, which moves the clock on by one timer interval and polls
    // once.
    steady_clock::time_point now{};
    Globals::SetSpinClock([&] { return now; });
    UnitRecord seconds = Units::GetUnitRecord(Units::MakeUnitId(Units::Time, 2));
    // The unit is set before Load so that the dialog shows the interval in seconds from the start.
    Units::SetGlobalUnit(Units::Time, seconds);
    Capture::gnIntervalMs = 2000;
    Capture::gnIntervalKind = Capture::TimeInterval;
    Capture::ApplyCaptureConfig();
    dialog.Load();
    EXPECT_TRUE(Globals::SpinTimerEnabled());
    EXPECT_EQ(dialog.IntParamUnits(), "seconds");
    const std::string shown = dialog.IntParamText();
    int refreshes = 0;
    dialog.SetListener([&] { ++refreshes; });
    auto tick = [&] {
        now += milliseconds(Globals::kSpinTimerIntervalMs);
        return Globals::PollSpinTimer();
    };
    // Idle ticks put any earlier spin far in the past, so the next step is a first step and not an
    // accelerated one.
    for (int i = 0; i < 30; ++i) tick();  // long past the last step
    const int32_t start = Capture::gnIntervalMs;
    dialog.SpinTrigIntParam(1);
    const int32_t first = Capture::gnIntervalMs - start;
    EXPECT_GT(first, 0);
    // No tick has passed since the first step, so this counts as a continued spin and moves twice
    // as far. The two steps together make three times the first.
    dialog.SpinTrigIntParam(1);
    EXPECT_EQ(Capture::gnIntervalMs - start - first, 2 * first);  // the second step is twice the first
    // Counting starts afresh: two ticks refresh nothing, the third refreshes once, and 200 idle
    // ticks add no more. The tick count also stops growing instead of running on.
    refreshes = 0;
    tick();
    tick();
    EXPECT_EQ(refreshes, 0);
    tick();
    EXPECT_EQ(refreshes, 1);
    for (int i = 0; i < 200; ++i) tick();
    EXPECT_EQ(refreshes, 1);
    EXPECT_LE(Globals::gnSpinTicks, 101);
    EXPECT_NE(dialog.IntParamText(), shown);

    UnitRecord minutes = Units::GetUnitRecord(Units::MakeUnitId(Units::Time, 3));
    Units::SetGlobalUnit(Units::Time, minutes);
    dialog.SetTrigIntParamText("2");
    // The unit changed while the dialog was open, and the typed 2 is read in the new unit: 2
    // minutes are 120000 ms.
    dialog.CommitTrigIntParam();
    EXPECT_EQ(Capture::gnIntervalMs, 120000);
    EXPECT_EQ(dialog.IntParamUnits(), "minutes");
    // The listener refers to the local counter and is removed before the dialog unloads.
    dialog.SetListener(nullptr);
    dialog.Unload();
    EXPECT_FALSE(Globals::SpinTimerEnabled());
}

TEST_F(TriggerDialogTest, CameraTypeKeepsItsChoiceAndItsDefault) {
    Camera::CameraTypeDialog& types = Camera::frmCameraTypeSelection();
    EXPECT_EQ(std::string(Camera::kCameraTypeOptions[0].Caption), " Zentacam-QX");
    Camera::gnImportCameraType = 173;
    types.Load();
    EXPECT_EQ(types.Chosen(), 2);
    EXPECT_TRUE(types.CommandClick(Camera::CameraTypeDialog::Cancel));
    // 187 selects the same option as 173 did, so several type codes can share one option.
    Camera::gnImportCameraType = 187;
    types.Load();
    EXPECT_EQ(types.Chosen(), 2);
    types.OptCamTypeClick(6);
    EXPECT_TRUE(types.CommandClick(Camera::CameraTypeDialog::OK));
    EXPECT_EQ(Camera::gnImportCameraType, 202);

    types.Load();
    // The default box takes effect at the click. Cancel then drops option 1 but keeps the default
    // flag and the earlier 202.
    types.CheckDefaultClick(true);
    types.OptCamTypeClick(1);
    EXPECT_TRUE(types.CommandClick(Camera::CameraTypeDialog::Cancel));
    EXPECT_TRUE(Camera::gbImportTypeDefault);
    EXPECT_EQ(Camera::gnImportCameraType, 202);
    // With the default on, 171 is replaced by the chosen 202, while 186 is kept.
    EXPECT_EQ(Camera::ResolveImportCameraType(171), 202);
    EXPECT_EQ(Camera::ResolveImportCameraType(186), 186);
    // The flag is a global that TearDown does not reset.
    Camera::gbImportTypeDefault = false;

    ScriptedUi ui;
    ui.Expect("This window appears");
    types.Load();
    EXPECT_FALSE(types.CommandClick(Camera::CameraTypeDialog::Help));
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Text,
              "This window appears because Kestrova cannot determine the camera type with which imported images or "
              "files were recorded.  It is also used to select default camera type for unrecognized images.");
    EXPECT_EQ(ui.Boxes[0].Title, Version::kProgramTitle);
}

TEST_F(TriggerDialogTest, ThePromptReturnsWhereItWasLeft) {
    Camera::CapturePrompt& prompt = Camera::frmMsgBoxPos();
    // The prompt can still be loaded from before, since Ok only hides it; unloading gives this
    // test a fresh start.
    prompt.Unload();
    prompt.Load(Image::gnPromptX, Image::gnPromptY);
    prompt.MoveTo(3000, 1500);
    // Ok stores the position and hides the prompt but keeps it loaded, while Cancel below unloads
    // it.
    prompt.CommandClick(Camera::CapturePrompt::Ok);
    EXPECT_TRUE(prompt.Loaded());
    EXPECT_FALSE(prompt.Visible());
    EXPECT_EQ(IniFiles::ReadString("OVTWIN", "CaptureWindow", "", Brixel::gsEnvIniPath), "3000,0,1500,0");
    // The globals are zeroed so that the 3000 and 1500 checked next must come from the settings
    // file.
    Image::gnPromptX = Image::gnPromptY = 0;
    Image::LoadCapturePromptPosition();
    EXPECT_EQ(Image::gnPromptX, 3000);
    EXPECT_EQ(Image::gnPromptY, 1500);

    // A typed letter on Cancel is Cancel; the prompt unloads.
    prompt.CommandKeyPress(Camera::CapturePrompt::Cancel, 'x');
    EXPECT_EQ(Camera::gnCapturePromptButton, 1);
    EXPECT_FALSE(prompt.Loaded());

    // Places beyond 16 bits stay at the edge; a malformed key centres.
    struct Case {
        const char* stored;
        int16_t x, y;
        bool centred;
    } cases[] = {{"70000,0,-90000,0", 32767, -32768, false}, {"12,0,abc,0", 32767, -32768, true},
                 {"100,0,200,0", 100, 200, false}};
    for (const Case& c : cases) {
        IniFiles::WriteString("OVTWIN", "CaptureWindow", c.stored, Brixel::gsEnvIniPath);
        Image::LoadCapturePromptPosition();
        EXPECT_EQ(Image::gbPromptCentred, c.centred) << c.stored;
        // The malformed row checks only the centring; its x and y are not compared.
        if (!c.centred) {
            EXPECT_EQ(Image::gnPromptX, c.x) << c.stored;
            EXPECT_EQ(Image::gnPromptY, c.y) << c.stored;
        }
    }
}

// The capture prompt's window, answered by script.
class PromptWindows : public Camera::SetupWindows {
public:
    void ShowCameras() override {}
    void ShowResolution() override {}
    // Answers are used in order, and once they run out the answer is Cancel, so a loop that asks
    // too often still ends. The click goes to the real prompt object, so its own button handling
    // runs.
    void ShowCapturePrompt() override {
        ++Shown;
        const int16_t answer = Answers.empty() ? int16_t(Camera::CapturePrompt::Cancel) : Answers.front();
        if (!Answers.empty()) Answers.erase(Answers.begin());
        Camera::frmMsgBoxPos().CommandClick(answer);
    }
    std::vector<int16_t> Answers;
    int Shown = 0;
};

TEST_F(TriggerDialogTest, KeyPressCaptureAsksThePromptUntilCancel) {
    ScriptedUi ui;
    PromptWindows windows;
    windows.Answers = {Camera::CapturePrompt::Ok, Camera::CapturePrompt::Ok, Camera::CapturePrompt::Cancel};
    // The dialog code is lent a pointer to a local object, so it is taken back at the end of the
    // test.
    Camera::SetSetupWindows(&windows);
    Camera::InstallCameraLinks();
    // The program's own prompt path, past the recording stand-in.
    Services.OnPrompt = [&] {
        Services.PromptAnswer = Services.CaptureLinks::ShowMessageAt("Capture Next Sample", "Capture Image", 0, 0);
    };
    Capture::gnIntervalKind = Capture::OnKey;
    ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    ScriptedDispatcher events;
    // The first pump starts a run, and the first Stop after it ends the loop. The limit of 20000
    // pumps keeps a run that does not stop from hanging the test.
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
        if ((n > 1 && Capture::gnCaptureState == Capture::Stop) || n > 20000) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop();
    // Three prompts give two samples: each Ok takes one, and the closing Cancel takes none.
    EXPECT_EQ(windows.Shown, 3);
    EXPECT_EQ(Sample::GetSampleCount(), 2);
    EXPECT_EQ(Camera::gnCapturePromptButton, Camera::CapturePrompt::Cancel);
    EXPECT_FALSE(Camera::frmMsgBoxPos().Loaded());
    // The handler and the installed links are removed here because they refer to objects that end
    // with this test or would change the next one.
    Services.OnPrompt = nullptr;
    Camera::RemoveCameraLinks();
    Camera::SetSetupWindows(nullptr);
}

}  // namespace
}  // namespace test
