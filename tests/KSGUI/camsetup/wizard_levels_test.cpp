// The automatic A/D level loops over a scripted levels-capable camera whose
// frames are one level throughout, made from the registers last sent; the
// A/D adjustment wizard's roads, Cancel inside a loop, the relative
// calibration wizard, and the Manual A to D dialog.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "CameraFixture.h"
#include "KSGUI/units/ScriptedUi.h"
#include "camsetup/AtoDManual.h"
#include "camsetup/Wizard.h"
#include "capture/Capture.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/IniFiles.h"
#include "core/PasswordDialog.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/Units.h"

namespace test {
namespace {

using Wizard::frmWizard;
using Wizard::State;

// Closes a circle between the code under test and its camera: the registers a loop sends decide
// the brightness of the next frame it grabs, so a loop comes to a predictable end. LevelsCamera
// holds the registers and fills the frames, LevelsTest hooks it in and resets the shared wizard
// state, and the derived fixtures drive one dialog each. Live loops block inside Activate or
// NextClick, so a test sets events.OnPump first and presses its buttons from there. Registers run
// from 0 to 255, and the dialogs show 255 minus the register.
constexpr int32_t kSaturated = 65535;
const char* const kOffsetMinimum =
    "The Offset level has reached its minimum level. Either the camera was not covered, or the Frame Grabber card "
    "is out of adjustment. Verify the camera is covered and try again, or call Marquell Technical Support.";
const char* const kOffsetMaximum =
    "The Offset level has reached its maximum level. The Frame Grabber card must be out of adjustment. Please "
    "call Marquell Technical Support.";
const char* const kLevelsTitle = "A/D Adjustment Error";

// A camera library with software levels: the registers it was last sent
// make every frame's one level.
struct LevelsCamera {
    VideoLevels Levels{};
    // Called anew for every frame with the registers then in force, so a test describes its whole
    // scene as a function of them. The default is a black image.
    std::function<int32_t(const VideoLevels&)> Level = [](const VideoLevels&) { return 0; };
    int Frames = 0;
    // Returned by FG_GET after the record has been filled. A test sets it nonzero to have the
    // levels refused although FG_QUERY has answered 0.
    uint16_t GetAnswer = 0;

    // Both hooks keep this object's address, so it must stay alive and in place for as long as
    // they can be called.
    void Install() {
        scripted::OnConfig = [this](int32_t command, intptr_t mode, void* record) -> int32_t {
            if (command != FGM_LEVELS) return -1;
            if (mode == FG_QUERY) return 0;
            if (mode == FG_SET) {
                auto& l = *static_cast<VideoLevels*>(record);
                // Holds the registers in 0 to 255 whatever is sent: a request for 256 leaves 255,
                // so a loop that overshoots sees the frame of the end register.
                Levels = {std::clamp<int16_t>(l.BlackLevel, 0, 255), std::clamp<int16_t>(l.WhiteLevel, 0, 255)};
                return 0;
            }
            if (mode == FG_GET) {
                *static_cast<VideoLevels*>(record) = Levels;
                return GetAnswer;
            }
            return -1;
        };
        scripted::OnXfr = [this](int32_t command, intptr_t, void* record) -> int32_t {
            if (command != FGM_XFR_FRAME) return -1;
            auto* transfer = static_cast<FrameTransfer*>(record);
            // The clamp comes before the cast because a negative level would wrap: 40 - 45 = -5
            // would turn into 65531, a nearly saturated frame instead of a dark one.
            std::fill_n(transfer->Buffer, transfer->Capacity, uint16_t(std::clamp(Level(Levels), 0, 65535)));
            ++Frames;
            return 0;
        };
    }
    // Reads the recorded calls in the order they were made, so clearing scripted::Calls starts the
    // list afresh.
    std::vector<VideoLevels> Sent() const {
        return scripted::Records<VideoLevels>("fgConfig", FGM_LEVELS, FG_SET);
    }
};

class LevelsTest : public CameraFixture {
protected:
    // The wizard's state is shared by all tests and is put back to its defaults here. The camera's
    // hooks go in last, after the demo camera has been started and the settings have been read.
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
        Setup::LoadUnitSettings(Brixel::gsMainIniPath);
        State() = Wizard::WizardState{};
        // The level loops act on a live camera only.
        Brixel::gnSystemMode = Brixel::LiveCapture;
        camera.Install();
    }
    // The wizard and the dialog outlive a test, so one that stops halfway must not leave them
    // loaded, listened to or locked for the next. Listeners are taken off before the unloading.
    void TearDown() override {
        frmWizard().SetListener(nullptr);
        if (frmWizard().Loaded()) frmWizard().Unload();
        AtoDManual::Dialog().SetListener(nullptr);
        AtoDManual::Dialog().Unload();
        frmPassword::SetModalView(nullptr);
        gbSettingsLocked = false;
        CameraFixture::TearDown();
    }
    // Opens the wizard as its form does: loaded, then on screen.
    void OpenWizard(int16_t id) {
        // The Id has to be set before Load, which picks the wizard by it, and Aborted may be left
        // over from an earlier Cancel. Activate is left to the test, because that call can run a
        // live loop and return only when the loop has ended.
        State().Id = id;
        State().Aborted = false;
        frmWizard().Load();
        frmWizard().SetVisible(true);
    }
    const Wizard::Controls& View() { return frmWizard().View(); }

    // Runs `body` as a menu's handler runs in the program: inside the
    // control loop's pump, with the dialog it opens running its own event
    // loop above the program's. Nothing the body pumps may be refused.
    void FromTheControlLoop(const std::function<void()>& body) {
        // Only the addresses of these two matter: they stand for the two event loops, and their
        // equal values are never compared.
        const int programLoop = 0, dialogLoop = 0;
        events.Active = &programLoop;
        // The body pumps events itself, which can call this poller again. The flag is set before
        // the body starts, so a second call returns at once instead of starting the body inside
        // itself.
        bool ran = false;
        // Counted before the body, so that only refusals made during this run fail the test.
        const long refused = EventPump::RefusedCount();
        const int id = EventPump::AddPoller([&] {
            if (ran) return;
            ran = true;
            events.Active = &dialogLoop;
            body();
            events.Active = &programLoop;
        });
        EventPump::Pump();
        // The poller refers to locals of this function and must be gone before they are.
        EventPump::RemovePoller(id);
        events.Active = nullptr;
        // Without this a poller that was never called would let the checks inside the body pass
        // unmade.
        EXPECT_TRUE(ran);
        EXPECT_EQ(EventPump::RefusedCount(), refused) << "a pump of the dialog's loop was refused";
    }

    testing_support::ScriptedUi ui;
    ScriptedDispatcher events;
    LevelsCamera camera;
};

// ---- the loops ----

TEST_F(LevelsTest, TheGainLoopLeavesSaturationAStepAFrameAndKeepsItsMargin) {
    // {the first register that no longer saturates, the register after the margin}
    for (const auto& [firstClear, final] : {std::pair{20, 18}, {100, 94}, {90, 85}}) {
        const int edge = firstClear;
        SCOPED_TRACE(edge);
        // Each round starts from no frames and no recorded calls, so the indexes into the sent
        // list below count from this round's first step.
        camera.Frames = 0;
        scripted::Calls.clear();
        // Starts twelve registers below the first clear one. For an edge of 20 that is 8, so the
        // sends 9, 10 and so on reach 20 with the twelfth.
        camera.Levels = {0, int16_t(edge - 12)};
        camera.Level = [edge](const VideoLevels& l) { return l.WhiteLevel < edge ? kSaturated : 65000; };
        VideoLevels levels = camera.Levels;
        EXPECT_EQ(Wizard::AdjustGain(levels), 0);
        // The loop does not stay at the edge: it ends 2, 6 and 5 registers below it for 20, 100
        // and 90. The caller's record and the camera must agree on that last value.
        EXPECT_EQ(levels.WhiteLevel, final);
        EXPECT_EQ(camera.Levels.WhiteLevel, final);
        // Out of saturation: one step for each saturated frame.
        const std::vector<VideoLevels> sent = camera.Sent();
        // The twelve steps out of saturation are followed by what the margin needs, so the exact
        // count is left open. The check must stop the test, since the next line indexes twelve
        // entries.
        ASSERT_GE(sent.size(), 12u);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(sent[size_t(i)].WhiteLevel, edge - 11 + i);
    }
    EXPECT_TRUE(ui.Shown.empty());
}

TEST_F(LevelsTest, TheBlackLoopEndsOneStepBeforeTheImageGoesDark) {
    camera.Levels = {30, 0};
    // Each register takes one count off the image: 30 gives 10, 39 gives 1 and 40 gives 0. The
    // loop has to see the dark frame at 40 and then settle on 39, the last register with light in
    // it.
    camera.Level = [](const VideoLevels& l) { return std::max(0, 40 - l.BlackLevel); };
    VideoLevels levels = camera.Levels;
    EXPECT_EQ(Wizard::AdjustBlackLevel(levels), 0);
    EXPECT_EQ(levels.BlackLevel, 39);
    EXPECT_EQ(camera.Levels.BlackLevel, 39);
    // The black loop passes the white register through unchanged.
    EXPECT_EQ(levels.WhiteLevel, 0);
}

TEST_F(LevelsTest, TheBlackLoopsLimitsShowTheirMessages) {
    // Never dark: the offset climbs to its end and stays there.
    camera.Levels = {250, 0};
    camera.Level = [](const VideoLevels&) { return 50; };
    VideoLevels levels = camera.Levels;
    ui.ExpectBox(kOffsetMinimum, kLevelsTitle);
    // The answer tells the two limits apart: 1 for the minimum, 2 for the maximum. Register 255
    // counts as the minimum because the operator sees 255 - 255 = 0.
    EXPECT_EQ(Wizard::AdjustBlackLevel(levels), 1);
    EXPECT_EQ(levels.BlackLevel, 255);
    EXPECT_TRUE(ui.AllShown());

    // Dark already at register 0 and through the back-off.
    camera.Levels = {0, 0};
    camera.Level = [](const VideoLevels&) { return 0; };
    levels = camera.Levels;
    ui.ExpectBox(kOffsetMaximum, kLevelsTitle);
    // Register 0 is shown as 255, hence the maximum message. With nothing below it to back off to,
    // the register stays 0.
    EXPECT_EQ(Wizard::AdjustBlackLevel(levels), 2);
    EXPECT_EQ(levels.BlackLevel, 0);
    EXPECT_TRUE(ui.AllShown());
    // Shown holds the boxes of both halves of the test, so this checks the style of each.
    for (const auto& box : ui.Shown) EXPECT_EQ(box.Style, Ports::vbOKOnly | Ports::vbExclamation);
}

TEST_F(LevelsTest, OutsideLiveModeTheBlackLoopReturnsAtOnce) {
    for (const int16_t mode : {Brixel::Demo, Brixel::AnalysisOnly}) {
        Brixel::gnSystemMode = mode;
        camera.Levels = {30, 7};
        // The return value 0 is also what a completed adjustment gives. That nothing was done
        // shows only in the unchanged register and in the absence of frames and sends.
        VideoLevels levels = camera.Levels;
        EXPECT_EQ(Wizard::AdjustBlackLevel(levels), 0);
        EXPECT_EQ(levels.BlackLevel, 30);
        EXPECT_EQ(camera.Frames, 0);
        EXPECT_TRUE(camera.Sent().empty());
    }
}

TEST_F(LevelsTest, TheLevelLabelsShowTheRegistersFromTheTop) {
    OpenWizard(Wizard::ADAdjustment);
    // The labels turn the registers round: black register 5 reads 255 - 5 = 250 and white register
    // 250 reads 5.
    Wizard::ShowVideoLevels({5, 250});
    // 65207 of 65535 is 99.4995 percent, which rounds to the 99.5 expected below.
    Wizard::ShowResponse("Peak", 65207);
    EXPECT_EQ(View().Label[0].Caption, "Black: 250");
    EXPECT_EQ(View().Label[1].Caption, "White: 5");
    EXPECT_EQ(View().Label[2].Caption, "Peak % Response: 99.5%");
    // Once the wizard is aborted the labels are frozen. Registers of 0 would otherwise have
    // changed the black label to 255.
    State().Aborted = true;
    Wizard::ShowVideoLevels({0, 0});
    EXPECT_EQ(View().Label[0].Caption, "Black: 250");
}

// ---- the A/D adjustment wizard ----

class ADWizardTest : public LevelsTest {
protected:
    // Presses Next every third pass of a live loop on pages 2 and 3, as the
    // operator does once the camera is covered or saturated.
    void PressNextInLiveLoops() {
        // The black and gain loops pump too, on the same pages but with PageShown false, and a
        // Next pressed there would disturb them. The count stands last in the condition, so it
        // rises only for passes of a live loop.
        events.OnPump = [this](int) {
            const int16_t page = State().CurrentPage;
            if ((page == 2 || page == 3) && State().PageShown && frmWizard().LoopRunning() && ++livePumps % 3 == 0)
                frmWizard().NextClick("");
        };
    }
    void AdjustBlackAndGainToTheEnd();
    // Runs on across both pages: the third pass leaves page 2 and the sixth leaves page 3.
    int livePumps = 0;
};

// The whole wizard, opened on its own and as the program opens it from a
// menu inside the control loop's pump: the live loops and the black and
// gain loops pump the dialog's own event loop, where the operator's Next
// comes from.
TEST_F(ADWizardTest, BlackAndGainAreAdjustedAndStoredWithTheCamera) {
    AdjustBlackAndGainToTheEnd();
}

TEST_F(ADWizardTest, OpenedFromAMenuInsideTheControlLoopItRunsToItsEnd) {
    FromTheControlLoop([this] { AdjustBlackAndGainToTheEnd(); });
    EXPECT_GE(livePumps, 6) << "both live loops ran until their Next";
}

// Shared by both tests above, so it must not depend on which event loop is active. A failed ASSERT
// leaves only this function, not the test that called it.
void ADWizardTest::AdjustBlackAndGainToTheEnd() {
    camera.Levels = {30, 10};
    // Covered for the black level, saturated for the gain.
    camera.Level = [](const VideoLevels& l) {
        // The page stands in for what the operator does to the beam. Up to page 2 the image
        // follows the black register and goes dark at 40; from page 3 on only the white register
        // counts, with 20 as the first clear one.
        if (State().CurrentPage <= 2) return std::max(0, 40 - l.BlackLevel);
        return l.WhiteLevel < 20 ? kSaturated : 65000;
    };
    backgnd::SetBackgroundMap(false);
    OpenWizard(Wizard::ADAdjustment);
    frmWizard().Activate();
    ASSERT_EQ(State().CurrentPage, 1);
    EXPECT_TRUE(View().Option[0].Visible && View().Option[1].Visible);
    EXPECT_FALSE(View().Back.Enabled);
    // The second option asks for the gain as well; with the first, page 3 is skipped.
    frmWizard().OptionClick(1);
    EXPECT_TRUE(State().GainStep);
    PressNextInLiveLoops();
    // Next on page 1 shows page 2 and runs its live loop; its Next runs the
    // black loop, then page 3's loop, whose Next runs the gain loop.
    frmWizard().NextClick("");
    // The one NextClick above returns only after everything nested in it has ended, so the wizard
    // is already on its last page.
    ASSERT_EQ(State().CurrentPage, 4);
    EXPECT_EQ(View().Next.Caption, "&Finish");
    // 39 is one step short of the dark frame at 40, and 18 is the gain loop's result for an edge
    // of 20. The labels below show 255 - 39 = 216 and 255 - 18 = 237.
    EXPECT_EQ(State().WorkingLevels.BlackLevel, 39);
    EXPECT_EQ(State().WorkingLevels.WhiteLevel, 18);
    EXPECT_EQ(View().Label[0].Caption, "Black: 216");
    EXPECT_EQ(View().Label[1].Caption, "White: 237");
    // Cleared so that finding it set afterwards proves that Finish did it.
    Sample::gBuffer.BufferFull = false;
    frmWizard().NextClick("");
    EXPECT_TRUE(frmWizard().CloseRequested());
    const std::string settings = ReadFile(Brixel::gsMainIniPath);
    // The registers are stored, not the numbers shown on the labels: 39, not 216.
    EXPECT_NE(settings.find("BlackLevel=39"), std::string::npos);
    EXPECT_NE(settings.find("WhiteLevel=18"), std::string::npos);
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    EXPECT_FALSE(Capture::gbAdjustmentMode);
}

TEST_F(ADWizardTest, BlackOnlySkipsTheGainPage) {
    camera.Levels = {30, 10};
    camera.Level = [](const VideoLevels& l) { return std::max(0, 40 - l.BlackLevel); };
    OpenWizard(Wizard::ADAdjustment);
    frmWizard().Activate();
    frmWizard().OptionClick(0);
    PressNextInLiveLoops();
    frmWizard().NextClick("");
    EXPECT_EQ(State().CurrentPage, 4);
    // Still the starting value, as the gain loop never ran.
    EXPECT_EQ(State().WorkingLevels.WhiteLevel, 10);
    // Back from page 4 returns to the page the jump was made from.
    frmWizard().BackClick();
    // Back follows the pages visited, not the page numbers, so it passes over page 3.
    EXPECT_EQ(State().CurrentPage, 2);
}

TEST_F(ADWizardTest, CancelInsideTheBlackLoopEndsItAndSendsTheSavedLevels) {
    camera.Levels = {30, 10};
    // Dark only at register 200, which is 170 steps from the start, so the fifth pump is sure to
    // fall inside the black loop.
    camera.Level = [](const VideoLevels& l) { return std::max(0, 200 - l.BlackLevel); };
    OpenWizard(Wizard::ADAdjustment);
    frmWizard().Activate();
    int adjustPumps = 0;
    size_t sentAtCancel = 0;
    events.OnPump = [&](int) {
        if (State().CurrentPage == 2 && State().PageShown && frmWizard().LoopRunning()) {
            frmWizard().NextClick("");
        } else if (State().CurrentPage == 2 && !State().PageShown && ++adjustPumps == 5) {
            frmWizard().CancelClick();
            // Taken after CancelClick has returned, so the send that puts the saved levels back is
            // included and only later ones would differ.
            sentAtCancel = camera.Sent().size();
        }
    };
    frmWizard().NextClick("");
    EXPECT_EQ(adjustPumps, 5) << "the loop ends at its next test";
    EXPECT_TRUE(frmWizard().CloseRequested());
    EXPECT_TRUE(State().Aborted);
    const std::vector<VideoLevels> sent = camera.Sent();
    ASSERT_EQ(sent.size(), sentAtCancel) << "nothing is sent after the cancel step";
    EXPECT_EQ(sent.back().BlackLevel, 30);
    EXPECT_EQ(sent.back().WhiteLevel, 10);
    EXPECT_FALSE(Capture::gbAdjustmentMode);
}

TEST_F(ADWizardTest, ClosingOrExitingEndsAWizardLoop) {
    camera.Levels = {30, 10};
    // A constant 9 is neither dark nor saturated, so the black loop cannot finish by itself within
    // the few passes allowed here.
    camera.Level = [](const VideoLevels&) { return 9; };
    OpenWizard(Wizard::ADAdjustment);
    auto loops = [&] {
        // Pumps may already have been counted when this runs, above all in the second round, so
        // both limits are measured from here.
        const int first = events.Pumps;
        events.OnPump = [&](int n) {
            if (n - first == 4) Capture::gnCaptureState = Capture::Exit;
        };
        VideoLevels levels = camera.Levels;
        EXPECT_EQ(Wizard::AdjustBlackLevel(levels), 0);
        EXPECT_EQ(events.Pumps - first, 4);
        // The exit state must be taken back, or the gain loop would end because of it and not
        // because of the close request.
        Capture::gnCaptureState = Capture::Stop;
        events.OnPump = [&](int n) {
            if (n - first == 7) frmWizard().RequestClose();
        };
        EXPECT_EQ(Wizard::AdjustGain(levels), 0);
        // Seven from the start, of which four belong to the black loop, so the gain loop made
        // three passes.
        EXPECT_EQ(events.Pumps - first, 7);
        // The handler refers to the local count above and must not outlive this call.
        events.OnPump = nullptr;
    };
    {
        SCOPED_TRACE("on its own");
        loops();
    }
    {
        SCOPED_TRACE("from a menu inside the control loop");
        // The first round left a close request on the wizard, so the second starts from a newly
        // loaded one.
        frmWizard().Unload();
        OpenWizard(Wizard::ADAdjustment);
        FromTheControlLoop(loops);
    }
}

// ---- the background wizard's black-level page ----

TEST_F(ADWizardTest, TheBackgroundWizardsBlackLevelPageAdjustsAndCollectsAgain) {
    camera.Levels = {30, 10};
    camera.Level = [](const VideoLevels& l) { return std::max(0, 40 - l.BlackLevel); };
    backgnd::SetBias(0);
    OpenWizard(Wizard::CollectBackground);
    int collectNext = 0;
    events.OnPump = [&](int) {
        // Every second pass of page 1's live loop presses Next, which makes the collection. The
        // count serves below as proof that the loop ran again.
        if (State().CurrentPage == 1 && State().PageShown && frmWizard().LoopRunning() && ++collectNext % 2 == 0)
            frmWizard().NextClick("");
    };
    frmWizard().Activate();
    ASSERT_EQ(State().CurrentPage, 2) << "a raised black level offers the adjustment";
    frmWizard().NextClick("");
    ASSERT_EQ(State().CurrentPage, 3);
    // Page 3's Next runs the black loop and then goes back to page 1, so the count must rise
    // beyond this value.
    const int collections = collectNext;
    frmWizard().NextClick("");
    EXPECT_EQ(State().WorkingLevels.BlackLevel, 39);
    EXPECT_EQ(View().Label[0].Caption, "Black: 216");
    EXPECT_GT(collectNext, collections) << "page 1 collects again";
}

// ---- the relative calibration wizard ----

class CalibrationTest : public LevelsTest {};

TEST_F(CalibrationTest, AValueAboveZeroIsStoredAndCalibratesTheNextTrackedFrame) {
    OpenWizard(Wizard::RelativeCalibration);
    frmWizard().Activate();
    EXPECT_EQ(View().Title, "Calibrate Relative Power");
    EXPECT_EQ(View().HelpContext, 350);
    EXPECT_EQ(View().Next.Caption, "&Finish");
    EXPECT_FALSE(View().Back.Enabled);
    EXPECT_EQ(View().Label[0].Caption, "Power value:");
    EXPECT_EQ(View().Directions,
              "Please enter the Power value and press \"Finish\". The next time you press \"Run\" the first image "
              "captured will be set to this value. All subsequent images will have Power readings relative to "
              "that image.");
    const float before = Image::CurrentImage.PowerCal;
    const std::string settings = ReadFile(Brixel::gsMainIniPath);

    // Zero is refused: the wizard stays on its page with the box open, and neither the record nor
    // the settings file changes.
    frmWizard().NextClick("0");
    EXPECT_FALSE(frmWizard().CloseRequested());
    EXPECT_EQ(State().CurrentPage, 1);
    EXPECT_TRUE(View().Text.Visible);
    EXPECT_EQ(Image::CurrentImage.PowerCal, before);
    EXPECT_EQ(ReadFile(Brixel::gsMainIniPath), settings) << "nothing stored";

    Sample::gBuffer.BufferFull = false;
    frmWizard().NextClick("3.5");
    EXPECT_TRUE(frmWizard().CloseRequested());
    EXPECT_FLOAT_EQ(Image::CurrentImage.PowerCal, 3.5f);
    EXPECT_TRUE(FromBool16(Image::CurrentImage.Recalibrate));
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    // The default is 0, so a missing entry fails the check as well as a wrong one.
    EXPECT_FLOAT_EQ(IniFiles::ReadSingle("Power", "PowerCal", 0, Brixel::gsMainIniPath, 0, 0), 3.5f);
    EXPECT_TRUE(IniFiles::ReadOnOff("Power", "Recalibrate", false, Brixel::gsMainIniPath));
    frmWizard().Unload();

    // The first frame analysed with tracking reads the entered value.
    // (The demo camera paces its frames: a grab may find none yet, and the
    // analysis of an empty image leaves the calibration pending.)
    camera.Level = [](const VideoLevels&) { return 1000; };
    const ImageRecord& image = Image::CurrentImage;
    // Waits for the first frame only, giving up after 200 tries with 5 ms between them, about a
    // second in all.
    for (int i = 0; i < 200 && camera.Frames == 0; ++i) {
        Wizard::CaptureAndMeasure(2);
        if (camera.Frames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(camera.Frames, 1);
    EXPECT_FALSE(FromBool16(image.Recalibrate));
    EXPECT_GT(image.TotalCounts, 0);
    // The power per count is set so that this frame's total reads as the entered value: 3.5
    // divided by its counts, times the same counts, is 3.5 again.
    EXPECT_NEAR(image.PowerPerCount * image.TotalCounts, 3.5f, 1e-4);
}

TEST_F(CalibrationTest, PulsedModeAsksForEnergy) {
    Capture::SetBeamModeUnits(false);
    OpenWizard(Wizard::RelativeCalibration);
    frmWizard().Activate();
    EXPECT_EQ(View().Title, "Calibrate Relative Energy");
    EXPECT_EQ(View().Label[0].Caption, "Energy value:");
    // Puts back the continuous mode's units, which are kept outside the wizard.
    Capture::SetBeamModeUnits(true);
}

TEST_F(CalibrationTest, AValueTypedInAnotherUnitIsStoredInTheBaseUnit) {
    UnitRecord micro{};
    for (int i = 1; i <= Units::kRowsPerCategory; ++i)
        if (Units::UnitName(Units::UnitTable[Units::Power][i]).rfind("\xB5", 0) == 0)
            micro = Units::UnitTable[Units::Power][i];
    // Stops the test if no such unit was found: the factor would still be 0, and the expected
    // value below is divided by it.
    ASSERT_GT(micro.FactorX, 1.0f);
    Units::SetGlobalUnit(Units::Power, micro);
    OpenWizard(Wizard::RelativeCalibration);
    frmWizard().Activate();
    EXPECT_EQ(View().Label[1].Caption, Units::UnitName(micro));
    frmWizard().NextClick("500");
    // The entry is divided by the unit's factor: with a factor of 1000000, 500 would be stored as
    // 0.0005. Opening the wizard again multiplies it back to 500.
    EXPECT_FLOAT_EQ(Image::CurrentImage.PowerCal, 500.0f / micro.FactorX);
    frmWizard().Unload();
    OpenWizard(Wizard::RelativeCalibration);
    frmWizard().Activate();
    EXPECT_FLOAT_EQ(std::stof(View().Text.Caption), 500.0f);
    // Letters never reach the box.
    EXPECT_EQ(frmWizard().TextKeyPress('x'), 0);
    EXPECT_EQ(frmWizard().TextKeyPress('5'), '5');
}

TEST_F(CalibrationTest, TheSettingsLockAsksForThePasswordFirst) {
    int asked = 0;
    // Stands in for the password window: it counts the question and enters nothing, which amounts
    // to a refusal.
    frmPassword::SetModalView([&](PasswordDialog&) { ++asked; });
    const float before = Image::CurrentImage.PowerCal;
    // Lock off: no password.
    OpenWizard(Wizard::RelativeCalibration);
    EXPECT_EQ(asked, 0);
    frmWizard().Unload();
    // Lock on, the password refused: the wizard closes at its activation.
    gbSettingsLocked = true;
    OpenWizard(Wizard::RelativeCalibration);
    // The question comes while the wizard is being opened, before Activate, which then only acts
    // on the refusal.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(State().Authorized);
    frmWizard().Activate();
    EXPECT_TRUE(frmWizard().CloseRequested());
    // A Next that still arrives after the refusal must not store its value.
    frmWizard().NextClick("9");
    EXPECT_EQ(Image::CurrentImage.PowerCal, before);
    EXPECT_FALSE(FromBool16(Image::CurrentImage.Recalibrate) && Image::CurrentImage.PowerCal == 9.0f);
}

// ---- the Manual A to D dialog ----

class ManualTest : public LevelsTest {
protected:
    AtoDManual::AtoDManualDialog& Dialog() { return AtoDManual::Dialog(); }
};

TEST_F(ManualTest, InDemoItOpensWithBothLevelsAtTheirTop) {
    // Without the hooks nothing answers for software levels, so the dialog has to open on its own
    // starting values.
    scripted::OnConfig = nullptr;
    scripted::OnXfr = nullptr;
    Brixel::gnSystemMode = Brixel::Demo;
    ASSERT_TRUE(Dialog().Load());
    EXPECT_EQ(Dialog().LevelText(0), "255");
    EXPECT_EQ(Dialog().LevelText(1), "255");
    EXPECT_TRUE(Capture::gbAdjustmentMode);
    // The live loop: frames until Cancel.
    events.OnPump = [&](int n) {
        if (n == 3) Dialog().CancelClick();
    };
    // Returns only when the live loop has ended, here with the Cancel on the third pump.
    Dialog().Activate();
    EXPECT_EQ(events.Pumps, 3);
    EXPECT_EQ(Dialog().Directions(), AtoDManual::kDirections);
    EXPECT_TRUE(Dialog().Statistics().starts_with("Minimum     ")) << Dialog().Statistics();
    Dialog().Unload();
    // Adjustment mode lasts from Load to Unload; Cancel alone is not what is checked here.
    EXPECT_FALSE(Capture::gbAdjustmentMode);
}

// As the program opens it, from a menu inside the control loop's pump: its
// live loop pumps the dialog's own event loop, where Cancel comes from.
TEST_F(ManualTest, OpenedFromAMenuInsideTheControlLoopItsLiveLoopRunsUntilCancel) {
    FromTheControlLoop([&] {
        ASSERT_TRUE(Dialog().Load());
        // The control loop's own pump may have been counted already, so the three passes are
        // measured from here.
        const int first = events.Pumps;
        events.OnPump = [&](int n) {
            if (n - first == 3) Dialog().CancelClick();
        };
        Dialog().Activate();
        EXPECT_EQ(events.Pumps - first, 3);
        EXPECT_TRUE(Dialog().Statistics().starts_with("Minimum     ")) << Dialog().Statistics();
        events.OnPump = nullptr;
    });
    EXPECT_FALSE(AtoDManual::InAdjustLoop());
    Dialog().Unload();
}

TEST_F(ManualTest, ALevelsGetAnsweringNotSupportedKeepsTheDialogClosed) {
    // The query still answers 0, so the refusal comes only from reading the levels. Load has to
    // give up without leaving adjustment mode on.
    camera.GetAnswer = 3;
    ui.ExpectBox("Software controlled A/D converter adjustment \r\nis not supported by this frame grabber",
                 "Not Supported");
    EXPECT_FALSE(Dialog().Load());
    EXPECT_EQ(ui.Shown.back().Style, Ports::vbOKOnly | Ports::vbInformation);
    EXPECT_FALSE(Dialog().Loaded());
    EXPECT_FALSE(Capture::gbAdjustmentMode);
}

TEST_F(ManualTest, TypedLevelsAreClampedAndSentOnlyWhenChanged) {
    camera.Levels = {100, 40};
    ASSERT_TRUE(Dialog().Load());
    // Registers 100 and 40 are shown as 255 - 100 = 155 and 255 - 40 = 215. Index 0 is the black
    // level and index 1 the white.
    EXPECT_EQ(Dialog().LevelText(0), "155");
    EXPECT_EQ(Dialog().LevelText(1), "215");
    // 300 is cut to 255 and sent as register 0. The white register goes with it unchanged, since
    // both travel in one record.
    Dialog().TextLostFocus(0, "300");
    EXPECT_EQ(Dialog().LevelText(0), "255");
    EXPECT_EQ(camera.Levels.BlackLevel, 0);
    EXPECT_EQ(camera.Levels.WhiteLevel, 40);
    const size_t sent = camera.Sent().size();
    Dialog().TextLostFocus(0, "255");
    Dialog().TextLostFocus(1, "215");
    EXPECT_EQ(camera.Sent().size(), sent) << "the level shown is not sent again";
    // An empty box keeps its level.
    Dialog().TextLostFocus(1, "");
    EXPECT_EQ(Dialog().LevelText(1), "215");
    EXPECT_EQ(camera.Sent().size(), sent);
    // The arrows step one level and stop at the ends.
    Dialog().SpinClick(1, 1);
    EXPECT_EQ(Dialog().LevelText(1), "216");
    EXPECT_EQ(camera.Levels.WhiteLevel, 39);
    // Already at 255, so the step has no effect.
    Dialog().SpinClick(0, 1);
    EXPECT_EQ(Dialog().ShownLevel(0), 255);
    const int beeps = ui.Beeps;
    EXPECT_EQ(Dialog().TextKeyPress('a'), 0);
    EXPECT_EQ(Dialog().TextKeyPress('7'), '7');
    EXPECT_EQ(ui.Beeps, beeps + 1);
}

TEST_F(ManualTest, CancelSendsTheSavedLevelsAndOkStoresThem) {
    // Cancel has to come first: OK writes BlackLevel=245 into the settings file, and the Cancel
    // round checks that it is not there.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        camera.Levels = {100, 40};
        // A valid map with subtraction on, so that the OK round can show it being made invalid by
        // the new levels.
        backgnd::gbSubtractionOn = true;
        backgnd::gbMapInvalid = false;
        ASSERT_TRUE(Dialog().Load());
        Dialog().TextLostFocus(0, "10");
        Dialog().TextLostFocus(1, "20");
        // The typed 10 is register 255 - 10 = 245, and the typed 20 is register 235.
        EXPECT_EQ(camera.Levels.BlackLevel, 245);
        Sample::gBuffer.BufferFull = false;
        if (ok)
            Dialog().OkClick();
        else
            Dialog().CancelClick();
        EXPECT_TRUE(Dialog().CloseRequested());
        EXPECT_FALSE(Dialog().LiveUpdate());
        Dialog().Unload();
        const std::string settings = ReadFile(Brixel::gsMainIniPath);
        if (ok) {
            EXPECT_EQ(camera.Levels.BlackLevel, 245);
            EXPECT_NE(settings.find("BlackLevel=245"), std::string::npos);
            EXPECT_NE(settings.find("WhiteLevel=235"), std::string::npos);
            EXPECT_TRUE(backgnd::IsMapInvalid()) << "the map is to be collected again";
            EXPECT_TRUE(Sample::gBuffer.BufferFull);
        } else {
            // The levels had already been sent while typing, so Cancel has to send the saved ones
            // back.
            EXPECT_EQ(camera.Levels.BlackLevel, 100);
            EXPECT_EQ(camera.Levels.WhiteLevel, 40);
            EXPECT_EQ(settings.find("BlackLevel=245"), std::string::npos);
            EXPECT_FALSE(backgnd::IsMapInvalid());
            EXPECT_FALSE(Sample::gBuffer.BufferFull);
        }
    }
}

TEST_F(ManualTest, TheStatisticsTextIsExact) {
    ImageRecord image{};
    image.MinLevel = 12;
    image.MaxLevel = 60000;
    image.TotalCounts = 2500.0f;
    image.RoiPixelCount = 8;
    // The mean is 2500 / 8 = 312.5 and the ratio 60000 / 312.5 = 192, which keeps its bare decimal
    // point. The percentages are of full scale: 60000 of 65535 is 91.6.
    EXPECT_EQ(AtoDManual::StatisticsText(image),
              "Minimum     12\t(0.0%)\r\n"
              "Mean         312.5\t(0.5%)\r\n"
              "Maximum    60000\t(91.6%)\r\n"
              "Max/Mean 192.\t(0.3%)\r\n");
    // With no pixels and a mean of 0, both quotients are shown as 0 instead of being divided out.
    image = ImageRecord{};
    EXPECT_EQ(AtoDManual::StatisticsText(image),
              "Minimum     0\t(0.0%)\r\nMean         0.\t(0.0%)\r\nMaximum    0\t(0.0%)\r\nMax/Mean 0.\t(0.0%)\r\n");
}

TEST_F(ManualTest, OneLoopRunsAtATimeAndEndsWithTheDialogOrTheProgram) {
    testing_support::TraceLog trace;
    ASSERT_TRUE(Dialog().Load());
    int frames = 0;
    events.OnPump = [&](int n) {
        if (n == 2) {
            frames = camera.Frames;
            // Called from inside the running loop, this has to return without grabbing a frame,
            // leaving only a line in the trace.
            Dialog().Activate();
            EXPECT_EQ(camera.Frames, frames) << "no nested loop";
        }
        if (n == 4) Dialog().OkClick();
    };
    Dialog().Activate();
    EXPECT_EQ(events.Pumps, 4);
    EXPECT_FALSE(AtoDManual::InAdjustLoop());
    EXPECT_NE(std::find(trace.Lines.begin(), trace.Lines.end(), "<<<Preventing Adjust Loop Entry!>>>"),
              trace.Lines.end());

    // The program's exit ends the loop as well.
    Dialog().Unload();
    ASSERT_TRUE(Dialog().Load());
    // Counting starts again at zero, so the handler's 3 means the third pass of this second loop.
    events.Pumps = 0;
    events.OnPump = [&](int n) {
        if (n == 3) Capture::gnCaptureState = Capture::Exit;
    };
    Dialog().Activate();
    EXPECT_EQ(events.Pumps, 3);
    EXPECT_FALSE(AtoDManual::InAdjustLoop());
    // Left at Exit, the state would end the live loops of later tests at once.
    Capture::gnCaptureState = Capture::Stop;
}

}  // namespace
}  // namespace test
