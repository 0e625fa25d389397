// The results grid and the status bar as the main window shows them:
// filled by the analysis modules from synthetic beams through the real
// calculations library, mirrored by the wx controls, with pictures of both
// in the test output folder.
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "KSGUI/analysis/AnalysisFixture.h"
#include "KSGUI/core_forms/FormDriver.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "analysis/forms/ResultsGridView.h"
#include "analysis/forms/StatusBarView.h"
#include "capture/Sample.h"
#include "core/forms/FormHelpers.h"

namespace antest {
namespace {

// Holds a frame with the real grid and status bar views over the analysis state. The tests change
// only that state, through Beam or the modules' setters, and then read the controls, so a view
// that fails to follow the state by itself shows up as a difference.
class ResultsWindow : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        InitCatalogue();
        frame = new wxFrame(nullptr, wxID_ANY, "Results", wxDefaultPosition, wxSize(900, 420));
        // The frame is the parent of both views and deletes them with itself, so the fixture keeps
        // plain pointers and never deletes them.
        view = new forms::ResultsGridView(frame);
        bar = new forms::StatusBarView(frame);
        frame->SetStatusBar(bar);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        links.Image = &big.rec;
    }
    void TearDown() override {
        // Destroy on a frame only queues it for deletion, which happens when events are next
        // handled. The condition given to PumpUntil never holds, so it pumps up to its limit of
        // 50, and the views are gone before the base class takes down the state they mirror.
        frame->Destroy();
        form_driver::PumpUntil([] { return false; }, 50);
        AnalysisTest::TearDown();
    }
    // Takes one synthetic beam through the whole sequence of a captured sample. The image is
    // loaded and stamped before it is stored, and the failure test comes last because it needs the
    // stored results. Statistics are accumulated for each beam but shown only while they are
    // switched on.
    void Beam(double x, double peak, int32_t tag) {
        sim::BeamSpec desc;
        desc.Width = big.rec.Width;
        desc.Height = big.rec.Height;
        desc.CenterX = x;
        desc.CenterY = 120;
        desc.SigmaX = desc.SigmaY = 12;
        desc.Peak = peak;
        big.Load(sim::Generate(desc));
        big.Stamp("Mar. 14, 2024", "09:26:53 AM", tag);
        StoreAndShow(big, tag);
        Results::AccumulateStatistics();
        if (calcs::gbStatsOn) Results::ShowStatistics();
        if (Sample::IsSampleFailed(big.rec.SampleNumber)) calcs::RunFaultActions();
    }
    // Every cell of the wx grid against the state.
    void ExpectMirrored() {
        const Results::GridState& s = Results::Grid();
        wxGrid* g = view->Grid();
        // The size checks are assertions, so a mismatch ends the comparison before a cell outside
        // the grid is asked for.
        ASSERT_EQ(g->GetNumberRows(), s.Rows());
        ASSERT_EQ(g->GetNumberCols(), s.Cols());
        for (int r = 0; r < s.Rows(); ++r)
            for (int c = 0; c < s.Cols(); ++c)
                EXPECT_EQ(g->GetCellValue(r, c), forms::FromCp1252(s.Text(r, c))) << r << "," << c;
        // The state keeps its texts in code page 1252 while wx holds Unicode, so the caption is
        // converted before comparing, as each cell is.
        EXPECT_EQ(view->Header()->GetLabel(), forms::FromCp1252(s.HeaderCaption()));
    }
    void MouseOn(int panel, wxEventType type) {
        // Panel numbers are fixed, but a hidden panel has no field, so the field is looked up for
        // every event. A result of -1 stops here and never reaches GetFieldRect.
        const int field = bar->FieldOfPanel(panel);
        ASSERT_GE(field, 0);
        wxRect rect;
        ASSERT_TRUE(bar->GetFieldRect(field, rect));
        wxMouseEvent e(type);
        // Two pixels in from the corner lies inside the field and off its border. The event
        // carries only this position, from which the bar has to find the panel.
        e.SetPosition(rect.GetPosition() + wxPoint(2, 2));
        e.SetEventObject(bar);
        bar->GetEventHandler()->ProcessEvent(e);
    }

    TestImage big{320, 240, 5.0f};
    wxFrame* frame = nullptr;
    forms::ResultsGridView* view = nullptr;
    forms::StatusBarView* bar = nullptr;
};

TEST_F(ResultsWindow, GridShowsTheSamplesAndTheirStatistics) {
    calcs::FaultActionItem reverse;
    // The item is fetched, changed in Value alone and stored back, so its other settings stay as
    // they were.
    calcs::GetFaultAction(reverse, calcs::ColorChange);
    reverse.Value = true;
    calcs::SetFaultAction(reverse, calcs::ColorChange);

    Beam(150, 200, 1);
    ExpectMirrored();
    EXPECT_EQ(view->Grid()->GetNumberCols(), 3);
    EXPECT_EQ(view->Grid()->GetCellValue(1, 0), "Centroid (X,Y)R [mm]");
    // The beam centre (150, 120) times the image's 5.0 gives 750 and 600, shown in mm as 0.750 and
    // 0.600. The last number is the radius, the root of 0.5625 + 0.36, or 0.960.
    EXPECT_EQ(view->Grid()->GetCellValue(1, 2), "(0.750, 0.600) 0.960");
    EXPECT_TRUE(view->Grid()->IsShown());

    calcs::SetStatsOn(true);
    Beam(180, 40000, 2);  // the peak fails: reversed colours
    Beam(210, 200, 3);
    Beam(240, 40000, 4);
    ExpectMirrored();
    // Statistics add four columns to the three of the plain grid, and switching them off below
    // takes them away again.
    EXPECT_EQ(view->Grid()->GetNumberCols(), 7);
    EXPECT_EQ(view->StatsHeader(3)->GetLabel(), "Sigma");
    EXPECT_EQ(view->Grid()->GetCellValue(2, 1), "F");
    // Reversed colours mean that the background takes the system's text colour. Beam 4 failed
    // last, so they are in force here; the passing beam 5 has to bring the normal ones back.
    EXPECT_EQ(view->Grid()->GetDefaultCellBackgroundColour(),
              wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    EXPECT_FALSE(view->Grid()->GetCellValue(1, Results::Sigma).empty());
    EXPECT_FALSE(form_driver::Screenshot(frame, "analysis_results_grid").empty());

    Beam(270, 200, 5);
    EXPECT_EQ(view->Grid()->GetDefaultCellBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    calcs::SetStatsOn(false);
    EXPECT_EQ(view->Grid()->GetNumberCols(), 3);
    ExpectMirrored();
}

TEST_F(ResultsWindow, StatusBarShowsPanelsPicturesAndTakesClicks) {
    // Camera and Resolution are set below without a value of their own, so the links they draw on
    // are filled in first.
    links.Model = 172;
    links.ResIndex = 1;
    StatusBar::SetStatusPanel(StatusBar::Camera);
    StatusBar::SetStatusPanel(StatusBar::Zoom, 150.0);
    StatusBar::SetStatusPanel(StatusBar::Resolution);
    StatusBar::SetStatusPanel(StatusBar::Calibration, 1.0);
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Running..."));
    StatusBar::SetStatusPanel(StatusBar::CaptureRate, 29.97);
    StatusBar::SetStatusPanel(StatusBar::BackgroundMap, false);
    Beam(150, 40000, 1);  // fails: "FAIL" and the measurement line
    form_driver::PumpUntil([] { return false; }, 100);

    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(15)), "CAM: 1 QX123456");
    // The zoom is given in percent: 150.0 appears as x1.5.
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(8)), "x1.5");
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(9)), "640 x 512 x 12");
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(13)), "FAIL");
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(4)), "Running...");
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(1)), "29.97 Hz");
    EXPECT_FALSE(form_driver::Screenshot(bar, "analysis_status_bar").empty());

    StatusBar::SetStatusPanel(StatusBar::Calibration, 0.0);
    EXPECT_EQ(bar->FieldOfPanel(3), -1) << "a hidden panel has no field";

    // Setting the panels may have logged calls too; clearing the log leaves only those caused by
    // the mouse events. The comparison then covers their order as well as their number.
    links.Log.clear();
    MouseOn(8, wxEVT_LEFT_DOWN);
    MouseOn(8, wxEVT_RIGHT_DOWN);
    MouseOn(15, wxEVT_LEFT_DOWN);
    MouseOn(14, wxEVT_LEFT_DCLICK);
    EXPECT_EQ(links.Log, (std::vector<std::string>{"StepZoom 1", "StepZoom -1", "NextCamera", "NoiseHelp"}));
    MouseOn(9, wxEVT_MOTION);
    EXPECT_EQ(bar->GetToolTipText(), "Capture Resolution");
}

// MakePanelBitmap is static and needs no bar, so this test runs without the window fixture. The
// corner pixel stands for the ground colour.
TEST(PanelBitmaps, CalAndUncalPictures) {
    const wxBitmap cal = forms::StatusBarView::MakePanelBitmap(StatusBar::kCalBitmap);
    const wxBitmap uncal = forms::StatusBarView::MakePanelBitmap(StatusBar::kUncalBitmap);
    ASSERT_EQ(cal.GetWidth(), 37);
    ASSERT_EQ(cal.GetHeight(), 13);
    const wxImage a = cal.ConvertToImage(), b = uncal.ConvertToImage();
    EXPECT_GT(a.GetGreen(0, 0), a.GetRed(0, 0)) << "green ground";
    EXPECT_GT(b.GetRed(0, 0), b.GetGreen(0, 0)) << "red ground";
    // Two pictures of 13 rows with a gap of 2 make 28 rows, so the second starts at row 15. The
    // file is four times that size, 148 by 112, and is written only when the output folder is set.
    wxImage both(37, 28);
    both.Paste(a, 0, 0);
    both.Paste(b, 0, 15);
    if (const char* out = std::getenv("KS_TEST_OUTPUT")) {
        EXPECT_TRUE(both.Scale(148, 112).SaveFile(std::string(out) + "/analysis_cal_uncal.png", wxBITMAP_TYPE_PNG));
    }
}

}  // namespace
}  // namespace antest
