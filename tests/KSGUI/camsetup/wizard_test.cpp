// The wizard engine and the background collection wizard over the demo
// camera: the page road 1 -> 4 -> 5 -> Finish with its stores, the bias
// entry, Back after the jump, Cancel with the map off and on, the history's
// limit, the levels-capable road, and a collection that got no frame.
#include <filesystem>

#include "CameraFixture.h"
#include "KSGUI/units/ScriptedUi.h"
#include "camsetup/Wizard.h"
#include "capture/Capture.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Setup.h"
#include "core/Units.h"

namespace test {
namespace {

using Wizard::frmWizard;
using Wizard::State;

// Walks the background wizard from page to page over the demo camera and checks what each road
// stores. SetUp installs a pump handler that presses Next in page 1's live loop, so OpenAndCollect
// returns with the collection made and the next page on screen. From there a test calls NextClick,
// BackClick or CancelClick directly, passing the text of the entry box along with Next. The
// wizard's state, the map and the subtraction flags are shared, so the order of opening, finishing
// and unloading matters within a test.
class WizardTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
        Setup::LoadUnitSettings(Brixel::gsMainIniPath);
        State() = Wizard::WizardState{};
        State().Id = Wizard::CollectBackground;
        mapPath = backgnd::GetBackgroundMapPath(backgnd::CurrentMapName());
        // No map file may be left from before, or finding one after Finish would prove nothing.
        std::filesystem::remove(mapPath);
        events.OnPump = [this](int) {
            // Counts only passes of page 1's live loop, so pumps made by the collection itself
            // cannot press Next. The count is not reset when the wizard is opened again.
            if (State().CurrentPage == 1 && State().PageShown && frmWizard().LoopRunning() && ++loopPumps % 3 == 0)
                frmWizard().NextClick("");
        };
    }
    void TearDown() override {
        frmWizard().SetListener(nullptr);
        if (frmWizard().Loaded()) frmWizard().Unload();
        CameraFixture::TearDown();
    }

    // Opens the dialog and runs page 1's live loop; every third pump of a
    // page-1 loop presses Next, as the operator would with the beam blocked.
    void OpenAndCollect(const std::string& bias = "") {
        // A Cancel earlier in the same test leaves this set.
        State().Aborted = false;
        frmWizard().Load();
        ASSERT_EQ(State().CurrentPage, 1);
        const int before = events.Pumps;
        // Runs the live loop, the Next and the collection, and returns after all three. A failed
        // check in this helper ends only the helper, so the tests check the page again themselves.
        frmWizard().Activate();
        EXPECT_GE(events.Pumps - before, 3);
        (void)bias;
    }
    const Wizard::Controls& View() { return frmWizard().View(); }

    testing_support::ScriptedUi ui;
    std::string mapPath;
    ScriptedDispatcher events;
    int loopPumps = 0;
};

TEST_F(WizardTest, CollectBiasAndFinishStoreTheMapAndSwitchSubtractionOn) {
    // Switched off first, so that finding it on at the end shows that Finish took it from the
    // checked box on page 5.
    backgnd::SetLevelMonitor(false);
    OpenAndCollect();
    EXPECT_EQ(View().Title, "Collect New Background");
    EXPECT_EQ(View().HelpContext, 326);
    // Demo has no software levels: the collection goes straight to the bias.
    ASSERT_EQ(State().CurrentPage, 4);
    EXPECT_TRUE(View().Text.Visible);
    EXPECT_EQ(View().Label[0].Caption, "Bias Value:");
    EXPECT_EQ(View().Label[1].Caption, "digital");
    EXPECT_TRUE(View().Directions.ends_with("The Bias value must be 0 to 1966.")) << View().Directions;
    EXPECT_TRUE(View().Back.Enabled);
    EXPECT_EQ(View().Next.Caption, "&Next ->");

    frmWizard().NextClick("12");
    ASSERT_EQ(State().CurrentPage, 5);
    EXPECT_EQ(View().Label[0].Caption, "Bias factor set to: 12");
    EXPECT_EQ(View().Next.Caption, "&Finish");
    EXPECT_TRUE(View().Check.Visible && View().Check.Value);
    EXPECT_FALSE(View().Text.Visible);
    // Emptied so that the last message below can only come from Finish.
    Services.Messages.clear();
    frmWizard().NextClick("");
    EXPECT_TRUE(frmWizard().CloseRequested());
    EXPECT_TRUE(std::filesystem::exists(mapPath));
    EXPECT_TRUE(backgnd::IsSubtractionOn());
    EXPECT_TRUE(backgnd::IsBackgroundMapOn());
    EXPECT_TRUE(backgnd::gbLevelMonitor);
    EXPECT_EQ(backgnd::GetBias(), 12);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    ASSERT_FALSE(Services.Messages.empty());
    EXPECT_EQ(Services.Messages.back().first, StatusBar::Bias);
    EXPECT_TRUE(ui.Shown.empty());
}

TEST_F(WizardTest, BiasEntryIsCheckedAndTruncated) {
    OpenAndCollect();
    ASSERT_EQ(State().CurrentPage, 4);
    // The collection has already proposed a bias, and a refused entry must leave that value alone.
    const float measured = State().BiasValue;

    ui.ExpectBox("Bias value was not a valid number", "Input Validation Error");
    frmWizard().NextClick("");
    EXPECT_EQ(State().CurrentPage, 4);
    EXPECT_EQ(State().BiasValue, measured);

    ui.ExpectBox("Bias value was out of range and was truncated", "Input Validation Error");
    // 2500 is cut to 1966 and put back into the box, but the page stays: the operator has to
    // accept the new value with another Next.
    frmWizard().NextClick("2500");
    EXPECT_EQ(State().CurrentPage, 4);
    EXPECT_EQ(View().Text.Caption, "1966");
    frmWizard().NextClick(View().Text.Caption);
    EXPECT_EQ(State().CurrentPage, 5);
    EXPECT_EQ(View().Label[0].Caption, "Bias factor set to: 1966");
    EXPECT_TRUE(ui.AllShown());

    // Only digits and Backspace reach the box.
    EXPECT_EQ(frmWizard().TextKeyPress('7'), '7');
    // 8 is the Backspace character. A rejected key comes back as 0 and beeps once, so the two
    // below add two beeps.
    EXPECT_EQ(frmWizard().TextKeyPress(8), 8);
    const int beeps = ui.Beeps;
    EXPECT_EQ(frmWizard().TextKeyPress('a'), 0);
    EXPECT_EQ(frmWizard().TextKeyPress('-'), 0);
    EXPECT_EQ(ui.Beeps, beeps + 2);
}

TEST_F(WizardTest, BackAfterTheJumpReturnsToPageOneWhichHasNoBack) {
    OpenAndCollect();
    ASSERT_EQ(State().CurrentPage, 4);
    // The jump from page 1 to page 4 is a single entry in the history, so one Back undoes it and
    // leaves the history empty.
    frmWizard().BackClick();
    EXPECT_EQ(State().CurrentPage, 1);
    EXPECT_FALSE(View().Back.Enabled);
    EXPECT_EQ(State().HistoryDepth, 0);
    // A refused Back changes nothing.
    frmWizard().BackClick();
    EXPECT_EQ(State().CurrentPage, 1);
}

TEST_F(WizardTest, TheNextAfterNineEntriesFinishes) {
    OpenAndCollect();
    ASSERT_EQ(State().CurrentPage, 4);
    // One entry short of the limit: the Next below makes it ten and finishes from page 4, storing
    // the map without showing page 5.
    State().HistoryDepth = 9;
    frmWizard().NextClick("5");
    EXPECT_TRUE(frmWizard().CloseRequested());
    EXPECT_EQ(State().HistoryDepth, 10);
    EXPECT_TRUE(std::filesystem::exists(mapPath));
}

TEST_F(WizardTest, CancelRestoresTheMapStateItFound) {
    for (const bool mapOn : {false, true}) {
        SCOPED_TRACE(mapOn);
        std::filesystem::remove(mapPath);
        if (mapOn) {
            // A stored map to come back to.
            OpenAndCollect();
            // Enters the bias on page 4; the Next after it is Finish, which writes the map that
            // Cancel must later leave untouched.
            frmWizard().NextClick("3");
            frmWizard().NextClick("");
            frmWizard().Unload();
            ASSERT_TRUE(backgnd::IsBackgroundMapOn());
        } else {
            backgnd::SetBackgroundMap(false);
        }
        // The whole file is kept for comparison, so a map rewritten with other contents is noticed
        // too.
        const std::string stored = mapOn ? ReadFile(mapPath) : std::string();
        State().Aborted = false;
        OpenAndCollect();
        ASSERT_EQ(State().CurrentPage, 4);
        frmWizard().CancelClick();
        EXPECT_TRUE(frmWizard().CloseRequested());
        EXPECT_TRUE(State().Aborted);
        EXPECT_EQ(State().CurrentPage, Wizard::kFinishPage);
        frmWizard().Unload();
        // Cancel brings back the state found at the opening: with no map before, subtraction stays
        // off and no file appears.
        EXPECT_EQ(backgnd::IsSubtractionOn(), mapOn);
        EXPECT_EQ(std::filesystem::exists(mapPath), mapOn);
        if (mapOn) {
            EXPECT_EQ(ReadFile(mapPath), stored);
            EXPECT_EQ(backgnd::gMapHeader.State, backgnd::MapLoaded);
        }
    }
}

TEST_F(WizardTest, SupportedLevelsOutOfAdjustmentOfferTheBlackLevelRoad) {
    scripted::OnConfig = [](int32_t command, intptr_t mode, void*) -> int32_t {
        // Answers 0 to this single levels call and -1 to everything else, which is enough for the
        // wizard to take the black-level road instead of going straight to page 4.
        return command == FGM_LEVELS && mode == 0x8000 ? 0 : -1;
    };
    // A background with a high black level.
    backgnd::SetBias(0);
    OpenAndCollect();
    const ImageRecord& map = backgnd::BackgroundImage;
    // One sign is enough, and they cover both directions. For 1000 pixels a total below 50 is too
    // dark and one above 4500 too bright; a minimum above 1 or more than 5 bias levels also
    // counts.
    const bool outOfAdjustment = map.MinLevel > 1 || State().BiasLevels > 5 ||
                                 double(map.RoiPixelCount) * 0.05 > map.TotalCounts ||
                                 (map.RoiPixelCount > 0 && map.TotalCounts / map.RoiPixelCount > 4.5);
    // Checked before the page, so that a change in the demo image is not mistaken for a wrong turn
    // of the wizard.
    ASSERT_TRUE(outOfAdjustment) << "the demo background is expected to show a raised black level";
    ASSERT_EQ(State().CurrentPage, 2);
    EXPECT_TRUE(View().Option[0].Visible && View().Option[0].Value);
    EXPECT_EQ(View().Option[1].Caption, "Skip Black level adjustment");
    frmWizard().NextClick("");
    EXPECT_EQ(State().CurrentPage, 3);
    EXPECT_EQ(View().Label[0].Caption, "Black level:");
    // Page 3 leads back to page 1, whose live loop runs again until its
    // Next collects anew: out of adjustment still, so page 2.
    const int collected = loopPumps;
    frmWizard().NextClick("");
    EXPECT_GT(loopPumps, collected);
    ASSERT_EQ(State().CurrentPage, 2);
    // Skip goes to the bias.
    frmWizard().OptionClick(1);
    frmWizard().NextClick("");
    EXPECT_EQ(State().CurrentPage, 4);
}

TEST_F(WizardTest, ACollectionWithoutFramesKeepsTheStoredMap) {
    // The first run stores a good map, which the failed collection below must not replace.
    OpenAndCollect();
    frmWizard().NextClick("3");
    frmWizard().NextClick("");
    frmWizard().Unload();
    ASSERT_TRUE(std::filesystem::exists(mapPath));
    const std::string stored = ReadFile(mapPath);

    // Every line transfer fails: no frame is summed.
    scripted::OnXfr = [](int32_t command, intptr_t, void*) -> int32_t { return command == FGM_XFR_LINE ? 1 : -1; };
    State().Aborted = false;
    OpenAndCollect();
    // Taken out once the collection is over, so the failure touches nothing after it.
    scripted::OnXfr = nullptr;
    EXPECT_TRUE(Wizard::CollectionFailed());
    // A collection without frames does not stop the wizard here: the bias is still asked for, and
    // the message comes only with Finish.
    ASSERT_EQ(State().CurrentPage, 4);
    frmWizard().NextClick("3");
    ui.ExpectBox("No frame was collected for the background map; the previous map is kept.",
                 "Background Map Collection Error");
    frmWizard().NextClick("");
    EXPECT_TRUE(ui.AllShown());
    EXPECT_EQ(ReadFile(mapPath), stored);
    EXPECT_TRUE(backgnd::IsSubtractionOn());
}

TEST_F(WizardTest, UnknownWizardsGoOnlyToTheTrace) {
    // Has to exist before Load, since the line is written during it.
    testing_support::TraceLog trace;
    State().Id = 7;
    frmWizard().Load();
    // The title is still the form's own, because no page was set up for an Id of 7.
    EXPECT_EQ(frmWizard().View().Title, "Wizard Title");
    bool traced = false;
    for (const auto& line : trace.Lines) traced |= line.find("No Such Wizard exists:7") != std::string::npos;
    EXPECT_TRUE(traced);
}

}  // namespace
}  // namespace test
