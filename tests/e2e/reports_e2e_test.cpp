// The System Status window in the running program: Help > "System
// Status..." typed on the main window opens it over the main window with
// the computer's figures drawn; OK closes it and the program ends cleanly.
// The report of a Demo sample, saved as a PDF file and printed (as a PDF
// job), holds every row of its table on whatever screen the suite runs
// (1280 x 1024 and 1920 x 1080), with the drawn plot as its picture. Two
// runs printing into one print folder keep both jobs.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/DemoRun.h"
#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kStartSeconds = 30;

TEST(ReportsEndToEnd, HelpMenuOpensTheSystemStatusWindow) {
    XDisplay x;
    ASSERT_TRUE(x.Open());
    char tmpl[] = "/tmp/ks-e2e-status-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    {
        ProgramProcess program(root, root + "/trace.txt");
        ASSERT_TRUE(program.WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        const unsigned long main = x.WaitForWindow(kCaption, 5);
        ASSERT_NE(main, 0u);

        // Alt+H opens the Help menu, S its item "&System Status...".
        unsigned long status = 0;
        for (int attempt = 0; attempt < 5 && !status; ++attempt) {
            ASSERT_TRUE(x.Focus(main));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_TRUE(x.PressKey("h", true));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            x.PressKey("s");
            status = x.WaitForWindow("System Status ", 3);
        }
        ASSERT_NE(status, 0u) << "the System Status window opened from the Help menu";
        EXPECT_GT(x.WaitForDarkPixels(status, 90, 500, 10), 500) << "the status text is drawn";
        const std::string out = std::string(std::getenv("KS_TEST_OUTPUT")) + "/system_status_e2e.png";
        EXPECT_TRUE(x.SaveWindowPicture(status, out));

        // OK is the default button.
        x.Focus(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x.PressKey("Return");
        for (int i = 0; i < 50 && !x.FindWindows("System Status ").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(x.FindWindows("System Status ").empty()) << "OK closed it";

        x.RequestClose(main);
        EXPECT_EQ(program.WaitForExit(kStartSeconds), 0);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rows of the results grid in Demo with the shipped settings: the rows
// the report's table holds, in order.
const std::vector<std::string> kDemoRows = {
    "Peak (X,Y)R [mm]",     "Centroid (X,Y)R [mm]",    "Peak % Resp. [%]", "Total Rel. Power  [mW]",
    "Aper. Diameter 86.5% [mm]", "Gaussian Fit 86.5%", "Coefficient",      "Centroid [mm]",
    "Peak Intensity [digital]",  "Diameter [mm]",      "Roughness of Fit [%]", "Peak To Avg.",
    "Aperture Uniformity",       "% Power in Aper.  [%]",
};

// The lines of a PDF page's text from "Calculations" on, blanks folded.
std::vector<std::string> TableLines(const std::string& pdf) {
    std::istringstream in(Shell("pdftotext -layout '" + pdf + "' -"));
    std::vector<std::string> lines;
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, std::regex(" +"), " ");
        if (line.find("Calculations") != std::string::npos) table = true;
        if (table && line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

class ReportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open());
        char tmpl[] = "/tmp/ks-e2e-report-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        prints_ = root_ + "/prints";
        fs::create_directories(prints_);
        x_.ScreenSize(width_, height_);
        screen_ = std::to_string(width_) + "x" + std::to_string(height_);
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
        if (!saved_.empty()) fs::remove(saved_, ec);
    }
    std::string Output(const std::string& name) const {
        return std::string(std::getenv("KS_TEST_OUTPUT")) + "/report_" + screen_ + "_" + name;
    }
    // Ctrl+P, Report Setup's OK (the report is its first choice): the
    // report window.
    unsigned long OpenReport(unsigned long main) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            x_.Focus(main);
            Wait(300);
            x_.PressKey(main, XK_p, {XK_Control_L});
            const unsigned long setup = x_.WaitForWindow("Report Setup", 10);
            if (!setup) continue;
            Wait(500);
            x_.Focus(setup);
            x_.PressKey("Return");
            if (const unsigned long report = x_.WaitForWindow("Kestrova Report Generator", 10)) {
                Wait(700);
                return report;
            }
        }
        return 0;
    }
    // A file saved or printed: waits until it exists and stops growing.
    bool WaitForFile(const std::string& path) {
        for (int i = 0; i < 200 && !fs::exists(path); ++i) Wait(100);
        if (!fs::exists(path)) return false;
        for (uintmax_t size = 0; size != fs::file_size(path);) {
            size = fs::file_size(path);
            Wait(200);
        }
        return true;
    }

    XDisplay x_;
    std::string root_, prints_, screen_, saved_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(ReportProgram, SavedAndPrintedReportsHoldEveryRowAndThePlot) {
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt",
                                                std::vector<std::pair<std::string, std::string>>{{"KS_PRINT_FOLDER", prints_}});
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long main = x_.WaitForWindow(kCaption, 10);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(x_.WaitUntilPainted(main, 20000, kStartSeconds));
    // A short run in Demo, then Stop.
    ASSERT_TRUE(RunUntilASampleShows(x_, *program_, main));
    x_.SaveWindowPicture(main, Output("main.png"));

    // Save: the report window's Save button (Alt+S) and a whole path typed
    // into the save dialog's location box.
    unsigned long report = OpenReport(main);
    ASSERT_NE(report, 0u);
    x_.SaveWindowPicture(report, Output("window.png"));
    // Typed key by key: a path of lower-case letters, digits and dashes.
    saved_ = "/tmp/ks-e2e-report-" + std::to_string(getpid()) + "-" + screen_ + ".pdf";
    const std::string saved = saved_;
    x_.Focus(report);
    x_.PressKey("s", true);
    const unsigned long dialog = x_.WaitForWindow("Save Report", 10);
    ASSERT_NE(dialog, 0u);
    Wait(700);
    x_.Focus(dialog);
    x_.PressKey(dialog, XK_a, {XK_Control_L});
    x_.TypeText(saved);
    Wait(500);
    for (int i = 0; i < 100 && !x_.FindWindows("Save Report").empty(); ++i) {
        if (i % 20 == 0) {
            x_.Focus(dialog);
            x_.PressKey("Return");
        }
        Wait(100);
    }
    ASSERT_TRUE(WaitForFile(saved));
    EXPECT_TRUE(x_.WaitUntilClosed("Kestrova Report Generator", 10)) << "Save closes the window";

    // Print: Alt+P; the job arrives as a PDF file.
    report = OpenReport(main);
    ASSERT_NE(report, 0u);
    x_.Focus(report);
    x_.PressKey("p", true);
    const std::string printed = prints_ + "/job-1.pdf";
    ASSERT_TRUE(WaitForFile(printed));

    for (const std::string& pdf : {saved, printed}) {
        SCOPED_TRACE(pdf);
        const std::vector<std::string> lines = TableLines(pdf);
        ASSERT_FALSE(lines.empty()) << Shell("pdftotext -layout '" + pdf + "' -");
        // Every row, each on its own line, in the grid's order.
        size_t at = 1;
        for (const std::string& name : kDemoRows) {
            const std::string row = std::regex_replace(name, std::regex(" +"), " ");
            bool found = false;
            for (; at < lines.size() && !found; ++at) found = lines[at].find(row) != std::string::npos;
            EXPECT_TRUE(found) << "row \"" << row << "\" on the page:\n" << Shell("pdftotext -layout '" + pdf + "' -");
        }
        // The picture is the drawn plot: wider than high, as the view is,
        // not the whole pane with its empty lower part.
        const std::string images = Shell("pdfimages -list '" + pdf + "'");
        const std::regex size("image +([0-9]+) +([0-9]+) ");
        std::vector<std::pair<int, int>> sizes;
        for (auto it = std::sregex_iterator(images.begin(), images.end(), size);
             it != std::sregex_iterator(); ++it)
            sizes.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        ASSERT_EQ(sizes.size(), 2u) << images << " (the logo and the view)";
        const auto [w, h] = sizes[1];
        EXPECT_GT(w, h) << images;
        EXPECT_NEAR(double(h) / w, 1024.0 / 1280.0 * (w - 16) / w, 0.05) << "the view's aspect: " << images;
    }
    // The pages as an operator sees them.
    Shell("pdftoppm -r 60 -png -singlefile '" + saved + "' '" + root_ + "/saved'");
    Shell("pdftoppm -r 60 -png -singlefile '" + printed + "' '" + root_ + "/printed'");
    fs::copy_file(root_ + "/saved.png", Output("saved_page.png"), fs::copy_options::overwrite_existing);
    fs::copy_file(root_ + "/printed.png", Output("printed_page.png"), fs::copy_options::overwrite_existing);

    x_.RequestClose(main);
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

// Two runs of the program printing into one print folder: the second run's
// job goes beside the first one's, which keeps its bytes.
TEST_F(ReportProgram, TwoRunsPrintingIntoOneFolderKeepBothJobs) {
    std::string first;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        program_ = std::make_unique<ProgramProcess>(
            root_, root_ + "/trace.txt", std::vector<std::pair<std::string, std::string>>{{"KS_PRINT_FOLDER", prints_}});
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        const unsigned long main = x_.WaitForWindow(kCaption, 10);
        ASSERT_NE(main, 0u);
        Wait(700);
        // A sample to report on.
        const size_t runs = program_->TraceCount("        -> Capture RUN/BURST");
        ASSERT_TRUE(x_.PressKey(main, XK_F12));
        ASSERT_TRUE(program_->WaitForTraceCount("        -> Capture RUN/BURST", runs + 1, 10));
        Wait(1000);
        ASSERT_TRUE(x_.PressKey(main, XK_F12));
        Wait(700);
        const unsigned long report = OpenReport(main);
        ASSERT_NE(report, 0u);
        x_.Focus(report);
        x_.PressKey("p", true);
        const std::string job = prints_ + "/job-" + std::to_string(run) + ".pdf";
        ASSERT_TRUE(WaitForFile(job)) << "no " << job;
        EXPECT_NE(Shell("pdftotext '" + job + "' -").find("Calculations"), std::string::npos);
        if (run == 1) first = ReadBytes(job);
        EXPECT_TRUE(x_.WaitUntilClosed("Kestrova Report Generator", 10)) << "Print closes the window";
        x_.RequestClose(main);
        EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    }
    EXPECT_EQ(ReadBytes(prints_ + "/job-1.pdf"), first) << "the first run's job was written over";
    size_t jobs = 0;
    for (const auto& entry : fs::directory_iterator(prints_)) jobs += entry.path().extension() == ".pdf";
    EXPECT_EQ(jobs, 2u);
}

}  // namespace
}  // namespace e2e
