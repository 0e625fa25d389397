// A report made from scripted sources: a current sample with its record,
// the test information, a view picture and a results table of a chosen
// number of rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KSGUI/core/ScriptedPorts.h"
#include "program/BrixelMain.h"
#include "core/PicturePorts.h"
#include "reports/Report.h"

namespace test {

// Pixels of a picture with a gradient, so that an image is not blank.
inline Ports::Picture Gradient(int32_t width, int32_t height) {
    // Pixels are stored row by row, packed as 0xRRGGBB: x drives bits 16 to 23, y bits 8 to 15,
    // and the low byte is a constant 0x40. With width 625 the last column gives 624 * 255 / 625 =
    // 254, so a component stays within its byte.
    Ports::Picture p;
    p.Width = width;
    p.Height = height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.Pixels.push_back(uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8 | 0x40);
    return p;
}

// Registers itself as the view for its lifetime and clears the registration when destroyed.
// GetViewPicture hands out a copy of Picture, so a test sets Picture before it calls
// GenerateReport.
class ScriptedView : public Ports::ViewPicturePort {
public:
    ScriptedView() { Ports::SetView(this); }
    ~ScriptedView() override { Ports::SetView(nullptr); }
    Ports::ViewPicture GetViewPicture() override { return Picture; }
    bool PlotResultsVisible() override { return PolarGrid; }

    // 625 pixels drawn 500 points wide are 90 pixels an inch, which
    // pdfimages reports without rounding.
    Ports::ViewPicture Picture{Gradient(625, 312), 900, 450};
    // When true, GenerateReport asks for the polar table in place of the calculation table.
    bool PolarGrid = false;
};

// Fills all n places: longer text is cut, shorter text is padded with blanks, and there is no
// terminator. "12/04/2026" in a field of 16 is followed by six blanks. The step through uint8_t
// keeps bytes above 127 from being sign-extended.
inline void SetField(char16_t* field, size_t n, const std::string& text) {
    for (size_t i = 0; i < n; ++i) field[i] = i < text.size() ? char16_t(uint8_t(text[i])) : u' ';
}

// Answers the report's questions from its public fields, which a test changes before
// GenerateReport. Like the view, it is registered from construction to destruction.
class ScriptedSources : public Reports::ReportLinks {
public:
    ScriptedSources() { Reports::SetSources(this); }
    ~ScriptedSources() override { Reports::SetSources(nullptr); }

    int16_t CurrentSample() override { return Sample; }
    int16_t GetSampleRecord(int16_t n, SampleRecord& record) override {
        // Any other sample number is answered with 0 and leaves the record untouched.
        if (n != Sample) return 0;
        SetField(record.Date, 16, Date);
        SetField(record.Time, 16, Time);
        return n;
    }
    std::string ImageFileName() override { return FileName; }
    int16_t CameraIndex() override { return Camera; }
    int32_t CameraModel() override { return 187; }
    std::string ModelName(int32_t model) override { return model == 187 ? ModelText : ""; }
    std::string CameraSerial() override { return Serial; }
    TestInfo::TestInformationRecord TestInformation() override { return Info; }
    void FillReportCalcs(Results::ReportCalcTable& table, int16_t sample) override {
        // Remembers the sample asked for. The field stays at -1 until the first request, which is
        // how tests tell which of the two tables was filled.
        CalcsFilledFor = sample;
        Fill(table, Rows, "Calc");
    }
    void FillReportPolarTable(Results::ReportCalcTable& table, int16_t sample) override {
        PolarFilledFor = sample;
        Fill(table, 3, "Polar");
    }
    // A fixed clock, so that the expected texts can be literal. tm_year counts from 1900 and
    // tm_mon from 0, so this is December 4, 2026, 15:05:07, shown as "03:05:07 PM".
    std::tm Now() override {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 4;
        t.tm_hour = 15;
        t.tm_min = 5;
        t.tm_sec = 7;
        return t;
    }
    void ShowPrintDialog(bool shown) override { PrintDialog.push_back(shown); }

    // With 0 here GenerateReport refuses for want of profile data.
    int16_t Sample = 3;
    std::string Date = "12/04/2026";
    std::string Time = "15:04:59";
    std::string FileName = "/data/beam 1.bin";
    // A negative index stands for no camera, and the serial number text is then left empty.
    int16_t Camera = 0;
    std::string ModelText = "Zentacam-QX 1280";
    // The trailing blanks are deliberate: the report has to trim them to "S/N: DEMO0001".
    std::string Serial = "DEMO0001                      ";
    TestInfo::TestInformationRecord Info;
    // Two rows more than the left group's twenty, so the right group holds rows 20 and 21.
    int Rows = 22;
    int16_t CalcsFilledFor = -1;
    int16_t PolarFilledFor = -1;
    std::vector<bool> PrintDialog;

private:
    // Row r: "<prefix>r", "P", and values "r.1", "r.2", "r.3" (the last
    // only on odd rows).
    static void Fill(Results::ReportCalcTable& table, int rows, const std::string& prefix) {
        // The table has room for 40 rows, two groups of twenty; a larger Rows is cut there.
        for (int r = 0; r < rows && r < 40; ++r) {
            const std::string n = std::to_string(r);
            // Row 21 becomes "Calc21", "P", "21.1", "21.2", "21.3"; row 20 ends in an empty text.
            const std::string texts[] = {prefix + n, "P", n + ".1", n + ".2", r % 2 ? n + ".3" : ""};
            for (size_t c = 0; c < 5; ++c) table.Columns[c][size_t(r)] = {texts[c], true};
        }
    }
};

// The fixture report: 22 rows, an operator, three comment lines.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KS_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // The trailing slash is needed because file names are appended to this folder as plain
        // text.
        Brixel::gsProgramFolder = std::string(bin) + "/";
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // literal.
        char tmpl[] = "/tmp/ks-report-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sources_.Info.TestOperator = "J. Quill";
        sources_.Info.TestComments = "First line\r\nSecond line\r\nThird line";
    }
    void TearDown() override {
        // The error code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        Brixel::gsProgramFolder.clear();
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    ScriptedUi ui_;
    ScriptedView view_;
    ScriptedSources sources_;
    std::string dir_;
};

// Output of a command.
inline std::string Output(const std::string& command) {
    // The command goes through the shell, so callers put paths in single quotes; "demo report.pdf"
    // has a blank in it. Only standard output is collected, and a command that cannot be started
    // gives an empty string.
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A word of `pdftotext -bbox`.
struct Word {
    // Points on the page, with y growing downwards from the top.
    double XMin, YMin, XMax, YMax;
    std::string Text;
};

inline std::vector<Word> Words(const std::string& pdf) {
    std::vector<Word> words;
    std::istringstream in(Output("pdftotext -bbox '" + pdf + "' -"));
    std::string line;
    while (std::getline(in, line)) {
        Word w;
        // One place more than the 511 characters that the format below lets through, for the
        // terminator.
        char text[512];
        // Lines that do not yield all five values, such as the page and header tags, are skipped.
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%511[^<]", &w.XMin,
                        &w.YMin, &w.XMax, &w.YMax, text) == 5) {
            w.Text = text;
            words.push_back(w);
        }
    }
    return words;
}

// Returns the first match or nullptr. The pointer goes into the caller's vector, which must
// outlive it unchanged.
inline const Word* FindWord(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words)
        if (w.Text == text) return &w;
    return nullptr;
}

}  // namespace test
