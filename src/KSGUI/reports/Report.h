// The one-page report of the current sample: the report window's labels
// as plain data (caption, visibility, place and size in twips), filled by
// GenerateReport, and the two page layouts over them, the PDF file and the
// printed page.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "analysis/Results.h"
#include "capture/Sample.h"
#include "core/PicturePorts.h"
#include "core/TestInfo.h"
#include "reports/PagePort.h"

namespace Reports {

struct Label {
    std::string Caption;  // Windows-1252
    bool Visible = true;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
};

constexpr int kCalcRows = 40;
constexpr int kGroupRows = 20;

struct ReportModel {
    Label lblReportHeader;
    Ports::Picture Logo;  // picLogo
    Label Image1;
    Ports::Picture View;  // Image1's picture
    std::array<Label, 4> lblReportFooterCol1;
    std::array<Label, 4> lblReportFooterCol2;
    std::array<Label, 2> lblReportFooterCol3;
    std::array<Label, 3> lblReportFooterOptCol1;
    std::array<Label, 3> lblReportFooterOptCol2;
    std::array<Label, 4> lblReportCommentsOpt;
    Label lblCalculations;
    // lblCalcsCol1..5, rows 0-39.
    std::array<std::array<Label, kCalcRows>, 5> lblCalcs;
    // The separator Line1, vertical: X1 = X2.
    int LineX = 0;
    int LineTop = 0;
    int LineBottom = 0;

    bool RowVisible(int row) const { return lblCalcs[0][size_t(row)].Visible; }
};

// The window as designed, before GenerateReport: the title set by the
// window's load, the logo loaded.
ReportModel DesignModel();
// The report window's one model.
ReportModel& Model();

// The title: the test title + " Report", or the product name and version.
std::string ReportTitle(const std::string& testTitle);
// "Dec 14 2026  09:05:07 AM"
std::string FormatReportTime(const std::tm& time);

// What GenerateReport reads of the rest of the program. The default reads
// the sample buffer, the current image, the camera library, the test
// information and the results; tests replace parts of it.
class ReportLinks {
public:
    virtual ~ReportLinks() = default;
    virtual int16_t CurrentSample();
    virtual int16_t GetSampleRecord(int16_t n, SampleRecord& record);
    virtual std::string ImageFileName();
    virtual int16_t CameraIndex();
    virtual int32_t CameraModel();
    // The camera library's name of a model (a 30-blank buffer), as it comes.
    virtual std::string ModelName(int32_t model);
    // The current camera's serial number (a 30-blank buffer), untrimmed;
    // empty when the library has none.
    virtual std::string CameraSerial();
    virtual TestInfo::TestInformationRecord TestInformation();
    virtual void FillReportCalcs(Results::ReportCalcTable& table, int16_t sample);
    virtual void FillReportPolarTable(Results::ReportCalcTable& table, int16_t sample);
    virtual std::tm Now();
    // The print dialog hides while the view is taken.
    virtual void ShowPrintDialog(bool /*shown*/) {}
};

ReportLinks& Sources();
void SetSources(ReportLinks* sources);

// Fills Model() for the current sample. False (after the box "No profile
// data available") when there is no sample.
bool GenerateReport();

// The two layouts over the model.
void DrawPdfPage(const ReportModel& model, PagePort& page);
void DrawPrintPage(const ReportModel& model, PagePort& page);

// Empty when written or printed, else the reason.
std::string WritePdfReport(const std::string& path);
std::string PrintReport();

// The window's buttons. Each returns true when the window closes.
bool SaveCommand();
bool PrintCommand();
// "Copy plot": the view picture onto the clipboard.
bool CopyPlot();

constexpr const char* kWindowCaption = "Kestrova Report Generator";
// Where the logo and icon pictures lie in the program folder.
constexpr const char* kLogoFile = "report_logo.png";
constexpr const char* kIconFile = "report_icon.png";

// A PNG file as a picture; empty when it cannot be read.
Ports::Picture LoadPicture(const std::string& path);

}  // namespace Reports
