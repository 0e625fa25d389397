// The report window's model as GenerateReport fills it: the title, the
// footer placed below the view picture, the optional rows and comment
// lines, and the two groups of the calculation table.
#include "ReportFixture.h"

namespace test {
namespace {

using Reports::Model;

// CalcsFilledFor still being -1 shows that the refusal comes before any table is requested.
TEST_F(ReportTest, WithoutASampleThereIsNothingToReport) {
    sources_.Sample = 0;
    ui_.Expect("No profile data available");
    EXPECT_FALSE(Reports::GenerateReport());
    ASSERT_EQ(ui_.Boxes.size(), 1u);
    EXPECT_EQ(ui_.Boxes[0].Text, "No profile data available");
    EXPECT_EQ(ui_.Boxes[0].Style, Ports::vbOKOnly);
    EXPECT_EQ(sources_.CalcsFilledFor, -1);
}

// An empty test title falls back to product and version, where the expected text has two blanks
// before "Report"; a title of its own gets one. The second report shows that the title is taken
// afresh each time.
TEST_F(ReportTest, TitleIsTheTestTitleOrTheProductAndVersion) {
    EXPECT_EQ(Reports::ReportTitle(""), "Kestrova-USB4.8.3  Report");
    EXPECT_EQ(Reports::ReportTitle("Line 4 burn-in"), "Line 4 burn-in Report");
    ASSERT_TRUE(Reports::GenerateReport());
    EXPECT_EQ(Model().lblReportHeader.Caption, "Kestrova-USB4.8.3  Report");
    sources_.Info.TestTitle = "Line 4 burn-in";
    ASSERT_TRUE(Reports::GenerateReport());
    EXPECT_EQ(Model().lblReportHeader.Caption, "Line 4 burn-in Report");
}

TEST_F(ReportTest, TheReportTimeReadsMonthDayYearAndTwelveHours) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 9;
    // The hours at the edges of the twelve-hour clock: 0 and 12 both read 12, with AM and PM, and
    // 23 reads 11 PM. The hour is padded to two digits while the day is not, so day 9 stays "9".
    const std::pair<int, std::string> cases[] = {
        {0, "Jan 9 2026  12:00:00 AM"}, {9, "Jan 9 2026  09:00:00 AM"},
        {12, "Jan 9 2026  12:00:00 PM"}, {23, "Jan 9 2026  11:00:00 PM"}};
    for (const auto& [hour, text] : cases) {
        t.tm_hour = hour;
        EXPECT_EQ(Reports::FormatReportTime(t), text);
    }
}

TEST_F(ReportTest, FooterLiesBelowThePictureWithItsValues) {
    ASSERT_TRUE(Reports::GenerateReport());
    const Reports::ReportModel& m = Model();
    // The picture keeps the pane's aspect: 7500 x 450 / 900.
    EXPECT_EQ(m.Image1.Left, 600);
    EXPECT_EQ(m.Image1.Width, 7500);
    EXPECT_EQ(m.Image1.Height, 3750);
    EXPECT_EQ(m.View.Width, 625);
    // One report hides the print dialog and then shows it again, in that order.
    EXPECT_EQ(sources_.PrintDialog, (std::vector<bool>{false, true}));
    // The running position: the first row starts 100 below the picture, and each further row
    // starts at the bottom of the one before.
    int top = m.Image1.Bottom() + 100;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.lblReportFooterCol1[i].Left, m.Image1.Left);
        EXPECT_EQ(m.lblReportFooterCol1[i].Top, top);
        EXPECT_EQ(m.lblReportFooterCol2[i].Left, m.lblReportFooterCol1[i].Right());
        EXPECT_EQ(m.lblReportFooterCol2[i].Top, top);
        top = m.lblReportFooterCol1[i].Bottom();
    }
    // A fixed number beside the relative checks, so that a shift of the whole page is noticed too.
    // 5170 less the distance of 100 is 5070, and less the height of 3750 this puts the top of the
    // picture at 1320.
    EXPECT_EQ(m.lblReportFooterCol1[0].Top, 5170);
    // The third column has only two labels. They stand beside rows 2 and 3, the sample number and
    // the camera, so index 0 here goes with index 2 there.
    EXPECT_EQ(m.lblReportFooterCol3[0].Left, m.lblReportFooterCol2[2].Right());
    EXPECT_EQ(m.lblReportFooterCol3[0].Top, m.lblReportFooterCol2[2].Top);
    EXPECT_EQ(m.lblReportFooterCol3[1].Left, m.lblReportFooterCol2[3].Right());
    EXPECT_EQ(m.lblReportFooterCol3[1].Top, m.lblReportFooterCol2[3].Top);

    const std::string captions[] = {"Report Created on:", "Filename:", "Sample Number:", "Camera:"};
    // The values follow from the defaults of ScriptedSources, with its fixed clock giving the
    // first one.
    const std::string values[] = {"Dec 4 2026  03:05:07 PM", "/data/beam 1.bin", "3", "Zentacam-QX 1280"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.lblReportFooterCol1[i].Caption, captions[i]);
        EXPECT_EQ(m.lblReportFooterCol2[i].Caption, values[i]);
    }
    EXPECT_EQ(m.lblReportFooterCol3[0].Caption, "Taken on: 12/04/2026  15:04:59");
    EXPECT_EQ(m.lblReportFooterCol3[1].Caption, "S/N: DEMO0001");
}

TEST_F(ReportTest, SampleWithoutDateAndTimeAndNoCameraLeaveTheirTextsOut) {
    // Empty texts reach the report as fields of sixteen blanks, so it must recognise a blank field
    // and drop the words "Taken on:" with it.
    sources_.Date = "";
    sources_.Time = "";
    sources_.Camera = -1;
    ASSERT_TRUE(Reports::GenerateReport());
    EXPECT_EQ(Model().lblReportFooterCol3[0].Caption, "");
    EXPECT_EQ(Model().lblReportFooterCol3[1].Caption, "");
    // A camera with a blank serial number shows none either.
    sources_.Camera = 0;
    sources_.Serial = std::string(30, ' ');
    ASSERT_TRUE(Reports::GenerateReport());
    EXPECT_EQ(Model().lblReportFooterCol3[1].Caption, "");
}

TEST_F(ReportTest, OperatorAloneIsOneOptionalRowDirectlyUnderCamera) {
    // Without comments nothing stands between the Operator row and "Calculations", so the distance
    // checked below is that of the row alone.
    sources_.Info.TestComments.clear();
    ASSERT_TRUE(Reports::GenerateReport());
    // A reference to the model that GenerateReport fills, so after the second report further down
    // it reads the new values.
    const Reports::ReportModel& m = Model();
    // Index 0 is the serial number, 1 the operator and 2 the work station. A row without a value
    // is hidden and takes up no height, so Operator moves up to the bottom of the Camera row.
    EXPECT_FALSE(m.lblReportFooterOptCol1[0].Visible);
    EXPECT_FALSE(m.lblReportFooterOptCol1[2].Visible);
    ASSERT_TRUE(m.lblReportFooterOptCol1[1].Visible);
    EXPECT_EQ(m.lblReportFooterOptCol1[1].Caption, "Operator:");
    EXPECT_EQ(m.lblReportFooterOptCol2[1].Caption, "J. Quill");
    EXPECT_EQ(m.lblReportFooterOptCol1[1].Top, m.lblReportFooterCol1[3].Bottom());
    EXPECT_EQ(m.lblReportFooterOptCol1[1].Left, m.Image1.Left);
    EXPECT_EQ(m.lblReportFooterOptCol2[1].Left, m.lblReportFooterOptCol1[1].Right());
    // "Calculations" 100 below the running position.
    EXPECT_EQ(m.lblCalculations.Top, m.lblReportFooterOptCol1[1].Bottom() + 100);

    // All three in their order.
    sources_.Info.SerialNum = "SN-77";
    sources_.Info.WorkStation = "Bench 2";
    ASSERT_TRUE(Reports::GenerateReport());
    // With all three values present the rows stack from the Camera row downwards without a gap.
    int top = m.lblReportFooterCol1[3].Bottom();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(m.lblReportFooterOptCol1[i].Visible);
        EXPECT_EQ(m.lblReportFooterOptCol1[i].Top, top);
        top += m.lblReportFooterOptCol1[i].Height;
    }
    EXPECT_EQ(m.lblReportFooterOptCol2[0].Caption, "SN-77");
    EXPECT_EQ(m.lblReportFooterOptCol2[2].Caption, "Bench 2");
}

TEST_F(ReportTest, CommentsAreCutIntoAtMostFourLines) {
    struct Case {
        std::string Comments;
        std::vector<std::string> Lines;
    };
    // The cases cover more lines than there are labels, a text without a line end, blanks around
    // each line, and no text at all.
    const Case cases[] = {
        {"one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix", {"one", "two", "three", "four"}},
        {"a single line without an end", {"a single line without an end"}},
        {"  padded  \r\n  next  ", {"padded", "next"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Comments);
        sources_.Info.TestComments = c.Comments;
        ASSERT_TRUE(Reports::GenerateReport());
        const Reports::ReportModel& m = Model();
        // The fixture has an operator but no work station, so the Operator row is the last one
        // above the comments.
        int top = m.lblReportFooterOptCol1[1].Bottom();
        for (size_t i = 0; i < 4; ++i) {
            const Reports::Label& l = m.lblReportCommentsOpt[i];
            // Asserted and not merely expected: a label visible beyond the expected lines would
            // index past the end of c.Lines below.
            ASSERT_EQ(l.Visible, i < c.Lines.size()) << i;
            if (!l.Visible) continue;
            EXPECT_EQ(l.Caption, c.Lines[i]);
            EXPECT_EQ(l.Top, top);
            EXPECT_EQ(l.Left, m.Image1.Left);
            top = l.Bottom();
        }
        // Holds for every number of lines. With no comments top is still the bottom of the
        // Operator row.
        EXPECT_EQ(m.lblCalculations.Top, top + 100);
    }
}

TEST_F(ReportTest, TableHasTwoGroupsOfTwentyRowsSideBySide) {
    ASSERT_TRUE(Reports::GenerateReport());
    const Reports::ReportModel& m = Model();
    EXPECT_EQ(sources_.CalcsFilledFor, 3);
    EXPECT_EQ(sources_.PolarFilledFor, -1);
    // The space between the two groups, 1005. One group is 2650 + 200 + 3 * 675 = 4875 wide, so
    // the left one ends at 5475 and the right one starts at 6480.
    const int gap = 11355 - 600 - 5700 - 4050;
    const int lefts[] = {600, 3250, 3450, 4125, 4800};
    const int widths[] = {2650, 200, 675, 675, 675};
    const int tableTop = m.lblCalculations.Bottom() + 50;
    for (int row = 0; row < 40; ++row) {
        SCOPED_TRACE(row);
        const bool right = row >= 20;
        for (size_t c = 0; c < 5; ++c) {
            const Reports::Label& l = m.lblCalcs[c][size_t(row)];
            EXPECT_EQ(l.Left, lefts[c] + (right ? 4875 + gap : 0));
            EXPECT_EQ(l.Width, widths[c]);
            EXPECT_EQ(l.Height, 200);
            // The row counts anew in the right group, so row 20 has the same top as row 0.
            EXPECT_EQ(l.Top, tableTop + (row % 20) * 200);
        }
        // All 40 labels are placed whatever the table holds; only the 22 filled rows are visible.
        EXPECT_EQ(m.RowVisible(row), row < 22);
    }
    // Row 21 is the last filled row, and an odd one, so it has a text in the last column as well.
    EXPECT_EQ(m.lblCalcs[0][21].Caption, "Calc21");
    EXPECT_EQ(m.lblCalcs[4][21].Caption, "21.3");
    // The separator stands in the middle of the gap: 5475 + 1005 / 2 = 5977 in whole numbers. It
    // spans twenty rows even though only two are filled on the right.
    EXPECT_EQ(m.LineX, 600 + 4875 + gap / 2);
    EXPECT_EQ(m.LineTop, tableTop);
    EXPECT_EQ(m.LineBottom, tableTop + 20 * 200);
}

TEST_F(ReportTest, PolarGridShownFillsThePolarTable) {
    view_.PolarGrid = true;
    ASSERT_TRUE(Reports::GenerateReport());
    EXPECT_EQ(sources_.PolarFilledFor, 3);
    EXPECT_EQ(sources_.CalcsFilledFor, -1);
    EXPECT_EQ(Model().lblCalcs[0][0].Caption, "Polar0");
    // The polar table is filled with three rows, so row 3 is the first hidden one.
    EXPECT_FALSE(Model().RowVisible(3));
}

TEST_F(ReportTest, HiddenPaneGivesAReportWithoutAPicture) {
    // An empty picture is what the view gives while its pane is hidden; the report is still made.
    view_.Picture = {};
    ASSERT_TRUE(Reports::GenerateReport());
    EXPECT_TRUE(Model().View.Empty());
    // The frame keeps its designed size.
    EXPECT_EQ(Model().Image1.Height, 5625);
    Reports::PageRecorder page;
    Reports::DrawPdfPage(Model(), page);
    // The view picture is the image drawn at x 40 in the PDF layout, so no image may start there.
    for (const std::string& line : page.Lines) EXPECT_EQ(line.find("image 40,"), std::string::npos) << line;
    // An empty text means that the file was written; otherwise the text is the reason for the
    // failure.
    EXPECT_EQ(Reports::WritePdfReport(Path("nopicture.pdf")), "");
}

}  // namespace
}  // namespace test
