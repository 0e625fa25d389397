// The fault-action table, its settings section, and what a failed sample
// sets off.
#include "AnalysisFixture.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Sample.h"

namespace antest {
namespace {

using calcs::FaultActionItem;

// Reads the entry before writing it back, so Caption, Style and Link return as they were and just
// Value changes.
void SetAction(calcs::FaultActionIndex n, bool on) {
    FaultActionItem item;
    calcs::GetFaultAction(item, n);
    item.Value = on;
    calcs::SetFaultAction(item, n);
}

// The catalogue holds one scalar, key 257, with an upper limit of 10: RunPass(5) stores a passing
// sample, RunPass(20) a failing one.
class FaultActions : public FakeLibraryTest {
protected:
    void SetUp() override {
        FakeLibraryTest::SetUp();
        lib.AddGroup("Base");
        lib.AddItem(1, "Value", ResultScalar);
        // The limit goes into the library's item before InitCatalogue runs, so it is in place when
        // the catalogue is set up.
        lib.Item(257).PFOn = -1;
        lib.Item(257).PFMax[0] = 10;
        InitCatalogue();
    }
    // The control loop's steps for one captured frame in Run.
    void RunPass(float value) {
        // The value has to be queued before StoreAndShow, whose calculation picks it up.
        lib.SetNext(257, {value});
        StoreAndShow(image, ++tag_);
        Results::AccumulateStatistics();
        Results::UpdatePolarStatistics();
        if (calcs::gbStatsOn) Results::ShowStatistics();
        // Asked last, with the number StoreAndShow left in the record, so the statistics steps
        // have run before an action can discard the sample.
        if (Sample::IsSampleFailed(image.rec.SampleNumber)) calcs::RunFaultActions();
    }
    int32_t tag_ = 0;
};

TEST_F(FaultActions, InitialTable) {
    struct Row {
        const char* caption;
        int16_t style;
        const char* link;
    };
    // The position in this array is the index handed to GetFaultAction, so a reordered table fails
    // here. Save and Discard share one Link and are the two entries with Style 0.
    const Row rows[] = {{"Beep", -1, "0"},  {"Stop", -1, "1"},   {"Reverse Background Color", -1, "2"},
                        {"Image", -1, "4"}, {"Save", 0, "3"},    {"Discard", 0, "3"},
                        {"TTL Pulse", -1, "6"}};
    for (int16_t i = 0; i < 7; ++i) {
        FaultActionItem item;
        // Starts as true, so the check for false below proves that the call wrote Value.
        item.Value = true;
        calcs::GetFaultAction(item, i);
        EXPECT_EQ(item.Caption, rows[i].caption);
        EXPECT_EQ(item.Style, rows[i].style);
        EXPECT_EQ(item.Link, rows[i].link);
        EXPECT_FALSE(item.Value);
    }
    // 7 and -1 lie just outside the indices 0 to 6; the caption has to survive both reads.
    FaultActionItem untouched;
    untouched.Caption = "mine";
    calcs::GetFaultAction(untouched, 7);
    calcs::GetFaultAction(untouched, -1);
    EXPECT_EQ(untouched.Caption, "mine");
    // A write past the end must not spill into the last entry, which is read back to prove it.
    calcs::SetFaultAction(untouched, 7);
    FaultActionItem last;
    calcs::GetFaultAction(last, 6);
    EXPECT_EQ(last.Caption, "TTL Pulse");
}

TEST_F(FaultActions, LoadSaveWinsOverDiscardAndMissingKeysKeepTheirValue) {
    // The spellings On, on and on between blanks all have to count as on.
    testfiles::Put(settings, "[FaultAction]\r\nBeep=On\r\nSaveImage=on\r\nDiscardImage=on\r\nImage= on \r\n");
    SetAction(calcs::TTL, true);
    calcs::LoadFaultActions(settings);
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::Beep));
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::Stop));
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::Image));
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::SaveImage));
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::DiscardImage));
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::TTL)) << "missing key";

    // SaveImage is missing this time and stays on from the first load, so it beats DiscardImage=on
    // even though the file names just the latter.
    testfiles::Put(settings, "[FaultAction]\r\nTTL=off\r\nDiscardImage=on\r\n");
    calcs::LoadFaultActions(settings);
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::TTL));
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::SaveImage));
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::DiscardImage)) << "save still wins";
}

TEST_F(FaultActions, SaveWritesTheSevenKeysInOrder) {
    testfiles::Put(settings, "");
    SetAction(calcs::Stop, true);
    SetAction(calcs::DiscardImage, true);
    SetAction(calcs::TTL, true);
    EXPECT_FALSE(calcs::SaveFaultActions(settings));
    // The order in the file is not the table's: TTL is written fourth but has the last index, 6.
    EXPECT_EQ(testfiles::Get(settings),
              "[FaultAction]\r\nBeep=off\r\nStop=on\r\nColorChange=off\r\nTTL=on\r\nImage=off\r\nSaveImage=off\r\n"
              "DiscardImage=on\r\n");
    EXPECT_TRUE(calcs::SaveFaultActions(dir / "missing/ovtwin.ini")) << "a failed write is reported";
}

TEST_F(FaultActions, OrderBeepStopColoursImageThenPulse) {
    for (auto n : {calcs::Beep, calcs::Stop, calcs::ColorChange, calcs::TTL}) SetAction(n, true);
    links.State = 1;
    RunPass(20);
    // The pass logs other calls too, so the three of interest are picked out; rfind with position
    // 0 tests for a prefix.
    std::vector<std::string> actions;
    for (const std::string& e : links.Log)
        if (e == "Beep" || e == "Pulse" || e.rfind("CaptureState", 0) == 0) actions.push_back(e);
    EXPECT_EQ(actions, (std::vector<std::string>{"Beep", "CaptureState 0", "Pulse"}));
    EXPECT_TRUE(Results::Grid().Reversed());
    EXPECT_EQ(ui.Beeps, 1);
}

TEST_F(FaultActions, NothingForAPassingSampleOrWithNoActionSelected) {
    // First the actions are on and the sample passes, then the sample fails and the actions are
    // off.
    for (auto n : {calcs::Beep, calcs::Stop, calcs::TTL}) SetAction(n, true);
    RunPass(5);
    EXPECT_EQ(ui.Beeps, 0);
    EXPECT_FALSE(links.Has("Pulse"));
    for (auto n : {calcs::Beep, calcs::Stop, calcs::TTL}) SetAction(n, false);
    RunPass(20);
    EXPECT_EQ(ui.Beeps, 0);
    EXPECT_FALSE(links.Has("Pulse"));
    EXPECT_FALSE(links.Has("CaptureState 0"));
    EXPECT_EQ(Sample::GetSampleCount(), 2);
}

TEST_F(FaultActions, SaveKeepsTheImageAndDiscardDropsIt) {
    SetAction(calcs::Image, true);
    SetAction(calcs::SaveImage, true);
    RunPass(20);
    EXPECT_TRUE(Sample::IsSampleSaved(1));
    EXPECT_EQ(Sample::GetSampleCount(), 1);

    SetAction(calcs::SaveImage, false);
    SetAction(calcs::DiscardImage, true);
    // Stored as sample 2 and dropped again by the action, which brings the count back to 1.
    RunPass(20);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    EXPECT_FALSE(Sample::ImageExists(2));
    RunPass(5);
    EXPECT_EQ(image.rec.SampleNumber, 2) << "the next sample takes the discarded slot";
}

TEST_F(FaultActions, SaveOrDiscardWithoutImageDoNothing) {
    SetAction(calcs::SaveImage, true);
    RunPass(20);
    SetAction(calcs::SaveImage, false);
    SetAction(calcs::DiscardImage, true);
    RunPass(20);
    EXPECT_FALSE(Sample::IsSampleSaved(1));
    // Image was off throughout, so the discard removed nothing and both failed samples remain.
    EXPECT_EQ(Sample::GetSampleCount(), 2);
}

TEST_F(FaultActions, TenSamplesThreeFailingUnderImageAndDiscard) {
    SetAction(calcs::Image, true);
    SetAction(calcs::DiscardImage, true);
    calcs::gbStatsOn = true;
    // 20, 30 and 40 exceed the limit of 10. The seven others add up to 1+2+3+4+5+6+7 = 28.
    const float values[10] = {1, 20, 2, 3, 30, 4, 5, 6, 40, 7};
    for (float v : values) RunPass(v);
    // The pass/fail counters include discarded samples, while the store and the library's sums
    // hold the seven kept ones.
    EXPECT_EQ(Results::GetStatsSampleCount(), 10);
    EXPECT_EQ(Results::GetStatsFailCount(), 3);
    EXPECT_EQ(Sample::GetSampleCount(), 7);
    EXPECT_EQ(lib.Latest(257).Scalar.Count, 7) << "the discarded ones never reach the sums";
    EXPECT_DOUBLE_EQ(lib.Latest(257).Scalar.Sum, 28.0);
    StatusBar::SetStatusPanel(StatusBar::StatusLine);
    EXPECT_EQ(StatusBar::Bar().Get(5).Text, "Samples: 7");
    EXPECT_EQ(StatusBar::Bar().Get(6).Text, "Fail: 3/10 (30%)");
    // The last value, 7, passes, so the earlier failures no longer show here.
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "Pass");
}

}  // namespace
}  // namespace antest
