// The two page layouts of the report: the recorder's draw list of the
// fixture report against fixture files, and the PDF file read back with
// poppler (pdfinfo, pdftotext -bbox, pdfimages).
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "ReportFixture.h"
#include "reports/PdfJobPrinter.h"

namespace test {
namespace {

// KS_SOURCE_DIR must be set to the root of the source tree. A file that cannot be opened gives an
// empty list, which ExpectLines reports as a failure.
std::vector<std::string> FixtureLines(const std::string& name) {
    std::ifstream in(std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/KSGUI/reports/data/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void ExpectLines(const std::vector<std::string>& actual, const std::string& fixture) {
    const std::vector<std::string> expected = FixtureLines(fixture);
    // Without this check a missing fixture file would leave nothing to compare line by line.
    ASSERT_FALSE(expected.empty()) << fixture;
    EXPECT_EQ(actual.size(), expected.size());
    // Compares as far as both lists go, so that a missing or added line shows where the two part
    // and not just that their sizes differ. Lines are numbered from 1 as in an editor.
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual[i], expected[i]) << fixture << " line " << i + 1;
}

// Matches any part of a line. Callers put bars around a name, as in "|Calc2|", so that it is not
// found inside "Calc21".
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Compares the complete list of drawing calls, so an intended change of the layout needs
// report_pdf.txt changed along with it.
TEST_F(ReportTest, PdfLayoutDrawsTheFixtureReport) {
    ASSERT_TRUE(Reports::GenerateReport());
    Reports::PageRecorder page;
    Reports::DrawPdfPage(Reports::Model(), page);
    ExpectLines(page.Lines, "report_pdf.txt");
}

TEST_F(ReportTest, PrintLayoutDrawsTheFixtureReport) {
    ASSERT_TRUE(Reports::GenerateReport());
    Reports::PageRecorder page;
    Reports::DrawPrintPage(Reports::Model(), page);
    ExpectLines(page.Lines, "report_print.txt");
}

TEST_F(ReportTest, TwentyRowsOrFewerDrawNoSeparatorAndNoRightGroup) {
    // 20 is the largest count that fits the left group, and 5 leaves even that partly empty.
    for (int rows : {20, 5}) {
        SCOPED_TRACE(rows);
        sources_.Rows = rows;
        ASSERT_TRUE(Reports::GenerateReport());
        Reports::PageRecorder pdf, print;
        Reports::DrawPdfPage(Reports::Model(), pdf);
        Reports::DrawPrintPage(Reports::Model(), print);
        // The separator and the right group are recognised by their x positions: 317 and 329 in
        // the PDF layout, 312 and 324 in the print layout. If a layout moves them, these texts
        // must follow, or the checks pass without looking at anything.
        EXPECT_FALSE(Contains(pdf.Lines, "stroke 0.5 317,")) << "separator";
        EXPECT_FALSE(Contains(print.Lines, " 312,")) << "separator";
        EXPECT_FALSE(Contains(pdf.Lines, "text 329,"));
        EXPECT_FALSE(Contains(print.Lines, "text 324,"));
        // For 20 rows Calc19 must be drawn and Calc20 must not, so the count is held from both
        // sides.
        EXPECT_TRUE(Contains(pdf.Lines, "|Calc" + std::to_string(rows - 1) + "|"));
        EXPECT_FALSE(Contains(pdf.Lines, "|Calc" + std::to_string(rows) + "|"));
    }
}

// Every row of the table stays on the page. A picture tall enough to push
// the table off is drawn smaller just enough, at its aspect; otherwise it
// keeps the layout's width.
TEST_F(ReportTest, TheTableStaysOnThePageAndOnlyATallPictureShrinks) {
    struct Case {
        const char* name;
        int width, height;  // the view picture, pixels
        int rows;
        bool shrinks;
    };
    // At the PDF width of 500 points, 766 x 600 is about 392 high and leaves room for the table.
    // 766 x 938 would be about 612 high and 300 x 900 even 1500, on a page of 792.
    const Case cases[] = {
        {"the drawn plot, one group", 766, 600, 15, false},
        {"the drawn plot, both groups", 766, 600, 40, false},
        {"a whole tall pane, one group", 766, 938, 15, true},
        {"a whole tall pane, both groups", 766, 938, 40, true},
        {"a portrait view", 300, 900, 40, true},
    };
    // The source width, 766 or 300, tells the view picture from other images on the page. The
    // regex has one alternative for each, so the drawn width is in group 3 or 7 and the height in
    // the group after it.
    const std::regex image("^image (\\d+),(\\d+) (\\d+)x(\\d+) of 766x|^image (\\d+),(\\d+) (\\d+)x(\\d+) of 300x");
    const std::regex text("^text (\\d+),(\\d+) ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sources_.Rows = c.rows;
        // Both sides are multiplied by the same 15, so the pane has the aspect of its pixels.
        view_.Picture = {Gradient(c.width, c.height), c.width * 15, c.height * 15};
        ASSERT_TRUE(Reports::GenerateReport());
        Reports::PageRecorder pdf, print;
        Reports::DrawPdfPage(Reports::Model(), pdf);
        Reports::DrawPrintPage(Reports::Model(), print);
        // The same checks run on both layouts, which differ in the full width of the picture: 500
        // points in the PDF and 450 in print.
        for (auto [lines, fullWidth] : {std::pair{&pdf.Lines, 500}, std::pair{&print.Lines, 450}}) {
            int lowest = 0, drawnWidth = 0, drawnHeight = 0;
            for (const std::string& l : *lines) {
                std::smatch m;
                // y grows downwards, so the largest y belongs to the lowest line of text.
                if (std::regex_search(l, m, text)) lowest = std::max(lowest, std::stoi(m[2]));
                if (std::regex_search(l, m, image)) {
                    const int first = m[3].matched ? 3 : 7;
                    drawnWidth = std::stoi(m[first]);
                    drawnHeight = std::stoi(m[first + 1]);
                }
            }
            // Allows 10 points below the position of the last line, on a page 792 points high.
            EXPECT_LE(lowest + 10, 792) << "the last line on the page";
            EXPECT_TRUE(Contains(*lines, "|Calc" + std::to_string(c.rows - 1) + "|"));
            // Must hold before the aspect is worked out below, which divides by this width.
            ASSERT_GT(drawnWidth, 0);
            if (c.shrinks) {
                EXPECT_LT(drawnWidth, fullWidth);
                // Just enough: one point more would have fitted no longer.
                EXPECT_GE(lowest + 10, 792 - 1);
            } else {
                EXPECT_EQ(drawnWidth, fullWidth);
            }
            // The recorder gives whole points, so the ratio is only near the exact one: 391 / 500
            // is 0.782, where 600 / 766 is 0.783.
            EXPECT_NEAR(double(drawnHeight) / drawnWidth, double(c.height) / c.width, 0.02) << "the aspect stays";
        }
    }
}

// Reads the written file back with separate tools, so that it checks the PDF itself and not only
// the drawing calls that the recorder saw.
TEST_F(ReportTest, PdfFileHoldsThePageAsLaidOut) {
    sources_.Info.TestComments = "Aligned after service";
    ASSERT_TRUE(Reports::GenerateReport());
    const std::string pdf = Path("report.pdf");
    ASSERT_EQ(Reports::WritePdfReport(pdf), "");

    const std::string info = Output("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +612 x 792 pts"))) << info;

    const std::string text = Output("pdftotext -layout '" + pdf + "' -");
    for (const char* part : {"Kestrova-USB4.8.3", "Report Created on:", "Dec 4 2026", "Filename:", "/data/beam 1.bin",
                             "Sample Number:", "Camera:", "Zentacam-QX 1280", "Taken on: 12/04/2026", "S/N: DEMO0001",
                             "Operator:", "J. Quill", "Aligned after service", "Calculations"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // Only tests that each name is there; "Calc1" is also found in "Calc10". The positions further
    // down are looked up by whole words.
    for (int r = 0; r < 22; ++r) EXPECT_NE(text.find("Calc" + std::to_string(r)), std::string::npos) << r;

    const std::vector<Word> words = Words(pdf);
    // Takes a single word, since pdftotext splits at blanks: "Sample Number:" is looked up as
    // "Sample". A missing word ends only this lambda, and the test goes on to the next one.
    auto at = [&](const std::string& word, double x) {
        const Word* w = FindWord(words, word);
        ASSERT_NE(w, nullptr) << word;
        EXPECT_NEAR(w->XMin, x, 0.5) << word;
    };
    at("Kestrova-USB4.8.3", 40);
    at("Sample", 40);
    at("Filename:", 40);
    at("/data/beam", 125);
    at("Camera:", 40);
    at("Zentacam-QX", 125);
    at("Taken", 245);
    at("S/N:", 245);
    at("Operator:", 40);
    at("J.", 125);
    at("Calculations", 40);
    // The x positions of the five columns. The right group is the left one moved by 289 points.
    // Index 1 belongs to the "P" mark, which the loop does not look up, because the same word
    // stands in every row and FindWord would return the first.
    const double left[] = {40, 185, 191, 229, 267};
    const double right[] = {329, 474, 480, 518, 556};
    // The rows at the edges: the first two and the last of the left group, and both rows of the
    // right one.
    for (int r : {0, 1, 19, 20, 21}) {
        SCOPED_TRACE(r);
        const std::string n = std::to_string(r);
        const double* x = r < 20 ? left : right;
        at("Calc" + n, x[0]);
        at(n + ".1", x[2]);
        at(n + ".2", x[3]);
        // Even rows have an empty last column, so there is no word to find.
        if (r % 2) at(n + ".3", x[4]);
    }
    // The marks of rows 0 and 20 share a line with their names.
    const Word* camera = FindWord(words, "Camera:");
    const Word* operatorRow = FindWord(words, "Operator:");
    ASSERT_TRUE(camera && operatorRow);
    // Rows are 8 points apart. Operator stands exactly one row below Camera because the fixture
    // sets no serial number that would come between them.
    EXPECT_NEAR(operatorRow->YMin - camera->YMin, 8, 0.5);
    // Row 20 heads the right group at the height of row 0.
    EXPECT_NEAR(FindWord(words, "Calc20")->YMin, FindWord(words, "Calc0")->YMin, 0.5);
    EXPECT_NEAR(FindWord(words, "Calc1")->YMin - FindWord(words, "Calc0")->YMin, 8, 0.5);

    // Two images: the logo drawn 112 points wide, the view 500.
    std::istringstream images(Output("pdfimages -list '" + pdf + "'"));
    std::string line;
    std::vector<double> drawnWidths;
    while (std::getline(images, line)) {
        int page = 0, num = 0, width = 0, height = 0;
        char type[16], color[16];
        int comp = 0, bpc = 0;
        char enc[16], interp[8];
        int object = 0, id = 0;
        double ppiX = 0;
        // The header lines fail at the first number, and only rows of type "image" count. The
        // thirteenth value is the horizontal resolution, which gives the drawn width in points:
        // 625 pixels at 90 an inch are 625 * 72 / 90 = 500.
        if (std::sscanf(line.c_str(), "%d %d %15s %d %d %15s %d %d %15s %7s %d %d %lf", &page, &num, type, &width,
                        &height, color, &comp, &bpc, enc, interp, &object, &id, &ppiX) == 13 &&
            std::string(type) == "image")
            drawnWidths.push_back(width * 72.0 / ppiX);
    }
    ASSERT_EQ(drawnWidths.size(), 2u) << Output("pdfimages -list '" + pdf + "'");
    // Sorted so that the check does not depend on the order in which the images are listed.
    std::sort(drawnWidths.begin(), drawnWidths.end());
    EXPECT_NEAR(drawnWidths[0], 112, 1);
    EXPECT_NEAR(drawnWidths[1], 500, 1);
}

// The calling thread checks file access as another user, so that a folder
// without write permission refuses even when the tests run as root.
class AsOtherUser {
public:
    // setfsuid returns the previous id, which is kept for the destructor. It affects only file
    // access by the calling thread, so the rest of the process goes on as before.
    AsOtherUser() : old_(setfsuid(65534)) {}
    ~AsOtherUser() { setfsuid(uid_t(old_)); }

private:
    int old_;
};

TEST_F(ReportTest, PdfThatCannotBeWrittenKeepsTheOldFile) {
    ASSERT_TRUE(Reports::GenerateReport());
    const std::string folder = Path("locked");
    std::filesystem::create_directory(folder);
    const std::string pdf = folder + "/report.pdf";
    std::ofstream(pdf) << "old report";
    // Done after the old file is in place, since from here on nothing can be created in the
    // folder. Mode 0555 refuses the owner as well, so the test also holds when it does not run as
    // root.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    std::string error;
    {
        // Ends with the block, so the chmod and the checks that follow run under the original user
        // again.
        AsOtherUser other;
        error = Reports::WritePdfReport(pdf);
    }
    // Write permission has to return before TearDown, which could not empty the folder otherwise.
    chmod(folder.c_str(), 0755);
    EXPECT_NE(error, "");
    std::ifstream in(pdf);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old report");
    // The old report must be the only entry: a temporary file left beside it would make the count
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "no partial file left";
}

TEST_F(ReportTest, SaveAsksForTheFileAndCancelWritesNothing) {
    ASSERT_TRUE(Reports::GenerateReport());
    // Records each request and returns Answer. It stays empty at first, which is how the dialog
    // reports Cancel.
    struct Dialogs : ScriptedUi {
        std::string FileDialog(const Ports::FileDialogRequest& r) override {
            Requests.push_back(r);
            return Answer;
        }
        std::vector<Ports::FileDialogRequest> Requests;
        std::string Answer;
    } ui;
    EXPECT_FALSE(Reports::SaveCommand());
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Title, "Save Report");
    EXPECT_EQ(ui.Requests[0].InitialDir, Brixel::gsProgramFolder);
    // The proposed name is the report title with ".pdf" added, so the two blanks of the title are
    // in it as well.
    EXPECT_EQ(ui.Requests[0].InitialFile, "Kestrova-USB4.8.3  Report.pdf");
    EXPECT_EQ(ui.Requests[0].Filter, "(*.pdf)|*.pdf");
    EXPECT_TRUE(ui.Requests[0].Save);
    // A refused dialog must not fall back to the proposed name.
    EXPECT_FALSE(std::filesystem::exists(Brixel::gsProgramFolder + "Kestrova-USB4.8.3  Report.pdf"));

    ui.Answer = Path("saved.pdf");
    EXPECT_TRUE(Reports::SaveCommand());
    EXPECT_NE(Output("pdftotext '" + ui.Answer + "' -").find("Calculations"), std::string::npos);

    // A failed save says why and keeps the window.
    ui.Answer = Path("missing/folder/saved.pdf");
    // The folders in this path do not exist, so writing fails. The expected message names the
    // path, and the false result is what keeps the window open.
    ui.Expect("could not be saved as " + ui.Answer);
    EXPECT_FALSE(Reports::SaveCommand());
}

TEST_F(ReportTest, PrintSendsOnePageInThePrintLayout) {
    ASSERT_TRUE(Reports::GenerateReport());
    // Writes each job as a PDF file into dir_, so that the print layout can be read back like the
    // saved report.
    Reports::PdfJobPrinter printer(dir_);
    Ports::SetPrinter(&printer);
    const bool closed = Reports::PrintCommand();
    // Cleared before the checks, because a failed ASSERT returns at once and would leave the port
    // pointing at a destroyed local.
    Ports::SetPrinter(nullptr);
    EXPECT_TRUE(closed);
    ASSERT_EQ(printer.Files.size(), 1u);
    const std::vector<Word> words = Words(printer.Files[0]);
    const Word* camera = FindWord(words, "Camera:");
    ASSERT_NE(camera, nullptr);
    // The print layout has its own positions: 62 where the PDF layout has 40, and 324 for the
    // right group where that has 329.
    EXPECT_NEAR(camera->XMin, 62, 0.5);
    ASSERT_NE(FindWord(words, "Calc20"), nullptr);
    EXPECT_NEAR(FindWord(words, "Calc20")->XMin, 324, 0.5);

    // Without a printer the print fails with its reason.
    ui_.Expect("could not be printed");
    EXPECT_FALSE(Reports::PrintCommand());
}

// Each printer into a folder numbers its jobs after the highest job file
// there: a second printer on the same folder (another run, another program)
// keeps what the first printed, and a job file is never written over.
TEST_F(ReportTest, PrintersSharingAFolderKeepEveryJob) {
    ASSERT_TRUE(Reports::GenerateReport());
    const std::string folder = Path("jobs");
    std::filesystem::create_directories(folder);
    // Sets the printer for one job only, so the two printers can take turns through the same port.
    auto print = [](Reports::PdfJobPrinter& printer) {
        Ports::SetPrinter(&printer);
        const bool closed = Reports::PrintCommand();
        Ports::SetPrinter(nullptr);
        return closed;
    };
    // Both are made while the folder is still empty, and yet the second must print job-2 after the
    // first has printed job-1. The number therefore has to be found at printing time and not when
    // the printer is constructed.
    Reports::PdfJobPrinter first(folder), second(folder);
    ASSERT_TRUE(print(first));
    ASSERT_TRUE(print(second));
    ASSERT_TRUE(print(first));
    EXPECT_EQ(first.Files, (std::vector<std::string>{folder + "/job-1.pdf", folder + "/job-3.pdf"}));
    EXPECT_EQ(second.Files, (std::vector<std::string>{folder + "/job-2.pdf"}));
    for (const char* job : {"/job-1.pdf", "/job-2.pdf", "/job-3.pdf"})
        EXPECT_NE(Output("pdftotext '" + folder + job + "' -").find("Calculations"), std::string::npos) << job;

    // Other files, and gaps left by jobs taken away, change nothing; the
    // next job goes after the highest number.
    std::filesystem::remove(folder + "/job-1.pdf");
    // None of these names counts as a job, although two of them carry higher numbers. With jobs 2,
    // 3 and 5 in the folder the next is 6: not 1 or 4 to fill a gap, and not 8 or 13.
    for (const char* other : {"/job-7.txt", "/job-x.pdf", "/job-12.pdf.part", "/notes.pdf"})
        std::ofstream(folder + other) << "other";
    std::ofstream(folder + "/job-5.pdf") << "an earlier run's job";
    Reports::PdfJobPrinter third(folder);
    ASSERT_TRUE(print(third));
    EXPECT_EQ(third.Files, (std::vector<std::string>{folder + "/job-6.pdf"}));
    std::ifstream kept(folder + "/job-5.pdf");
    // The earlier job is still as it was, so the new one went beside it and not over it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier run's job");
}

TEST_F(ReportTest, CopyPlotPutsTheViewPictureOnTheClipboard) {
    ASSERT_TRUE(Reports::GenerateReport());
    // Keeps a copy of each picture and reports success, which CopyPlot passes on as its own
    // result.
    struct Clipboard : Ports::ClipboardPort {
        bool SetPicture(const Ports::Picture& p) override {
            Pictures.push_back(p);
            return true;
        }
        std::vector<Ports::Picture> Pictures;
    } clipboard;
    Ports::SetClipboard(&clipboard);
    EXPECT_TRUE(Reports::CopyPlot());
    Ports::SetClipboard(nullptr);
    ASSERT_EQ(clipboard.Pictures.size(), 1u);
    // The clipboard gets the view's own pixels, not an image scaled to the size on the page.
    EXPECT_EQ(clipboard.Pictures[0].Pixels, view_.Picture.Image.Pixels);
}

}  // namespace
}  // namespace test
