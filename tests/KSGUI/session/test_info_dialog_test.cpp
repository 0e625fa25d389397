// The Test Information dialog's presenter: OK stores the five texts and
// forgets the version, Cancel keeps all, Help leaves the dialog open, and
// the work station outlives the program.
#include <gtest/gtest.h>

#include "../core/TestFiles.h"
#include "../units/ScriptedUi.h"
#include "core/Brixel.h"
#include "core/IniFiles.h"
#include "program/Zerude.h"
#include "core/TestInfo.h"
#include "session/TestInfoDialog.h"

namespace {

// Drives the dialog's presenter through Load, SetText and Click, then compares the global
// TestInfo::TestInformation with what was typed. Each test starts from the same filled record and
// an ini path inside the fixture's temporary folder. The record, the work station and the path are
// global, so TearDown clears them to keep one test from leaking into the next.
class TestInfoDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Brixel::gsEnvIniPath = dir_ / "ovtwenv.ini";
        // The values go in by position, with the title first and the version last.
        TestInfo::TestInformation = {"Old title", "SN1", "Ann", "c", "WS1", "4.3.9"};
    }
    void TearDown() override {
        TestInfo::TestInformation = {};
        Zerude::gsWorkStation.clear();
        Brixel::gsEnvIniPath.clear();
    }
    testfiles::TempDir dir_;
    testing_support::ScriptedUi ui_;
};

TEST_F(TestInfoDialogTest, OkStoresTheTextsAndTheWorkStationOutlivesARestart) {
    TestInfoDialog d;
    d.Load();
    EXPECT_EQ(d.Text(TestInfoDialog::Title), "Old title");
    // Sixty characters go in and the check below expects fifty, so OK cuts the title at 50.
    d.SetText(TestInfoDialog::Title, std::string(60, 'T'));
    d.SetText(TestInfoDialog::Comments, "one\r\ntwo\r\nthree");
    d.SetText(TestInfoDialog::WorkStation, "Bench 4");
    d.Click(TestInfoDialog::Ok);
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, std::string(50, 'T'));
    EXPECT_EQ(TestInfo::TestInformation.TestComments, "one\r\ntwo\r\nthree");
    EXPECT_EQ(TestInfo::TestInformation.AppVersion, "");
    // Flushed before the record is wiped, because the restart is only imitated within this
    // process.
    IniFiles::FlushIniFile();
    // At the next start only the work station comes back.
    TestInfo::TestInformation = {};
    Zerude::LoadWorkStation();
    EXPECT_EQ(TestInfo::TestInformation.WorkStation, "Bench 4");
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "");
}

TEST_F(TestInfoDialogTest, OkWithEveryBoxEmptyLeavesNothingToShow) {
    TestInfoDialog d;
    d.Load();
    for (int i = 0; i < TestInfoDialog::kBoxes; ++i) d.SetText(i, "");
    d.Click(TestInfoDialog::Ok);
    const auto& t = TestInfo::TestInformation;
    // The version starts as "4.3.9" and has no box, so it is empty here only because OK clears it.
    EXPECT_TRUE(t.TestTitle.empty() && t.SerialNum.empty() && t.TestOperator.empty() && t.TestComments.empty() &&
                t.WorkStation.empty() && t.AppVersion.empty());
}

TEST_F(TestInfoDialogTest, CancelKeepsAndHelpStays) {
    TestInfoDialog d;
    d.Load();
    d.SetText(TestInfoDialog::Title, "Edited");
    d.Click(TestInfoDialog::Help);
    EXPECT_FALSE(d.Closed());
    // Comparing the whole list also proves that Help was asked for exactly once.
    EXPECT_EQ(ui_.HelpTopics, std::vector<std::string>{"Test_Information.htm"});
    d.Click(TestInfoDialog::Cancel);
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Old title");
    EXPECT_EQ(TestInfo::TestInformation.AppVersion, "4.3.9");
}

}  // namespace
