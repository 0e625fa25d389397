// The report on the program's own road, headless in Demo: power-up, Run,
// Stop, then GenerateReport and WritePdfReport; the PDF names the demo
// camera, the current sample and the rows of the results grid.
#include <gtest/gtest.h>

#include <regex>

#include "KSGUI/capture/CaptureFixture.h"
#include "ReportFixture.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "capture/Capture.h"
#include "core/Codepage.h"
#include "core/PicturePorts.h"
#include "core/Units.h"
#include "program/CaptureAnswers.h"
#include "program/ProgramAnswers.h"
#include "reports/Report.h"

namespace test {
namespace {

// The main window's image pane in memory: the display library's last
// picture is the view picture.
class PaneInMemory : public Ports::WindowsPort, public Ports::ViewPicturePort {
public:
    // One object serves both ports, so the picture that the program draws into the pane is the one
    // that the report fetches. It must outlive Brixel::Main.
    PaneInMemory() {
        Ports::SetWindows(this);
        Ports::SetView(this);
    }
    ~PaneInMemory() override {
        Ports::SetWindows(nullptr);
        Ports::SetView(nullptr);
    }
    void ShowSplash() override {}
    void UnloadSplash() override {}
    void LoadMainWindow() override {}
    void ShowMainWindow() override {}
    void UnloadMainWindow() override {}
    // The handle is the address of pane_, and Context is this object, so neither may move or go
    // away while the program draws.
    intptr_t ImagePaneHandle() override {
        pane_.Width = 662;
        pane_.Height = 532;
        pane_.ScreenHeight = 1024;
        pane_.Context = this;
        // A lambda without captures, so that it converts to a plain function pointer; the object
        // comes back through the context argument. The stride counts pixels, and a row may be
        // longer than the picture is wide, so only width pixels of each row are copied. Clearing
        // first keeps just the latest picture.
        pane_.Present = [](void* c, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height) {
            auto& p = static_cast<PaneInMemory*>(c)->picture_;
            p.Width = width;
            p.Height = height;
            p.Pixels.clear();
            for (int32_t y = 0; y < height; ++y)
                p.Pixels.insert(p.Pixels.end(), rgb + size_t(y) * size_t(stride), rgb + size_t(y) * size_t(stride) + width);
        };
        return reinterpret_cast<intptr_t>(&pane_);
    }
    void RefreshImagePane() override {}
    Ports::ViewPicture GetViewPicture() override {
        // Gives the pane size as 15 units to the pixel on both sides, which keeps the aspect of
        // the picture.
        return {picture_, picture_.Width * 15, picture_.Height * 15};
    }

private:
    ViewWindow pane_;
    Ports::Picture picture_;
};

// pdftotext may break a text across lines or widen its blanks, so both sides of a comparison are
// brought to single blanks first.
std::string Collapse(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

class ReportProgramTest : public ProgramFixture {
protected:
    // Takes out the links and resets the pipeline before the base fixture clears up, so that a
    // later test in the same process does not meet what this one installed.
    void TearDown() override {
        SetNeighbours(nullptr);
        Links::SetAnalysis(nullptr);
        Links::SetCore(nullptr);
        ResetPipeline();
        ProgramFixture::TearDown();
    }
};

// Brixel::Main runs the whole program and returns only at Exit, so the test steers it from OnPump.
// That callback goes through three phases, Starting, Running and Done, and collects what the
// checks need once Main has returned.
TEST_F(ReportProgramTest, RunStopAndReportInDemo) {
    ScriptedUi ui;
    PaneInMemory pane;
    WriteEnvironment(2);
    Capture::InstallProgramAnswers();
    Links::InstallProgramAnswers();

    enum Phase { Starting, Running, Done } phase = Starting;
    int frames = 0;
    int32_t lastTag = 0;
    bool generated = false;
    int16_t current = 0;
    std::string written = "not written";
    Reports::ReportModel model;
    std::vector<std::string> labels, values;
    const std::string pdf = DataFolder() + "demo report.pdf";
    ScriptedDispatcher events;
    events.OnPump = [&](int n) {
        // A way out if a phase is never completed: the program ends and the assertion on generated
        // fails, where the test would otherwise hang.
        if (n > 100000) Capture::gnCaptureState = Capture::Exit;
        switch (phase) {
            case Starting:
                // The trace line shows that power-up is over and the control loop has been
                // entered; Run is not requested before that.
                if (!Traced("Entering>>>>>>Control Loop!")) return;
                lastTag = Image::CurrentImage.FrameTag;
                Capture::gnCaptureState = Capture::Run;
                phase = Running;
                return;
            case Running:
                // Several pumps can see the same frame, so only a change of the tag counts. The
                // tag noted in Starting keeps an image that was already there from being counted.
                if (Image::CurrentImage.FrameTag != lastTag) {
                    lastTag = Image::CurrentImage.FrameTag;
                    ++frames;
                }
                if (frames < 5) return;
                Capture::gnCaptureState = Capture::Stop;
                // Stop takes effect at the next pass; the report follows it.
                phase = Done;
                return;
            case Done:
                // Waits until the program has taken up Stop, and lets the report be made only
                // once.
                if (generated || Capture::gnCaptureState != Capture::Stop) return;
                current = Sample::GetCurrentSample();
                generated = Reports::GenerateReport();
                // A copy, because the checks come after the program has shut down.
                model = Reports::Model();
                written = Reports::WritePdfReport(pdf);
                // The report has room for 40 rows, so further rows of the grid are not compared.
                for (int16_t r = 0; r < std::min<int16_t>(Results::RowCount(), 40); ++r) {
                    labels.push_back(Results::Rows()[size_t(r)].Label);
                    values.push_back(Results::Grid().Text(r, Results::Value));
                }
                Capture::gnCaptureState = Capture::Exit;
                return;
        }
    };
    // Answers No if the program asks this on its way out.
    ui.Allow("Do you wish to save your background maps?", Ports::vbNo);
    ASSERT_EQ(Brixel::Main(), 0);
    ASSERT_TRUE(generated);
    ASSERT_EQ(written, "");

    const std::string text = Collapse(Output("pdftotext '" + pdf + "' -"));
    // Sample 0 would mean that nothing was captured.
    ASSERT_GT(current, 0);
    EXPECT_EQ(model.lblReportFooterCol2[2].Caption, std::to_string(current));
    const std::string layout = Output("pdftotext -layout '" + pdf + "' -");
    // The blank after the number makes sure that sample 1 is not found in "12".
    EXPECT_TRUE(std::regex_search(layout, std::regex("Sample Number: +" + std::to_string(current) + " ")))
        << layout;
    const std::string camera = model.lblReportFooterCol2[3].Caption;
    EXPECT_FALSE(model.View.Empty()) << "the view the display library drew";
    ASSERT_FALSE(camera.empty());
    EXPECT_NE(text.find(Collapse(camera)), std::string::npos) << camera;
    EXPECT_NE(text.find("S/N: DEMO0001"), std::string::npos) << text;

    ASSERT_FALSE(labels.empty());
    int shownValues = 0;
    for (size_t r = 0; r < labels.size(); ++r) {
        SCOPED_TRACE(labels[r]);
        EXPECT_TRUE(model.RowVisible(int(r)));
        EXPECT_EQ(model.lblCalcs[0][r].Caption, labels[r]);
        // Labels are held in code page 1252 while pdftotext writes UTF-8, so they are converted
        // before the search.
        EXPECT_NE(text.find(Collapse(Codepage::Cp1252ToUtf8(labels[r]))), std::string::npos);
        for (size_t c = 2; c < 5; ++c) {
            const std::string& v = model.lblCalcs[c][r].Caption;
            if (v.empty()) continue;
            ++shownValues;
            // The report spreads the values of a row over up to three columns, where the grid has
            // them in one cell; each part must therefore occur in the text of that cell.
            EXPECT_NE(values[r].find(v), std::string::npos) << "grid: " << values[r] << " report: " << v;
            EXPECT_NE(text.find(Collapse(Codepage::Cp1252ToUtf8(v))), std::string::npos) << v;
        }
    }
    // Empty values are skipped above, so without this count a report with no results at all would
    // pass.
    EXPECT_GT(shownValues, 3) << "the demo beam's results are in the report";
}

}  // namespace
}  // namespace test
