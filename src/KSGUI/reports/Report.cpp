/*
 * Builds a one-page measurement report and sends it to a PDF file, a printer or the clipboard.
 * GenerateReport reads its data through Sources(), fills a local ReportModel and moves it into
 * gModel at the end; the window commands and both page layouts then read gModel, so it has to run
 * before them. The model holds label positions in twips for the window, while DrawPdfPage and
 * DrawPrintPage place the same captions at their own positions in points and take from the model
 * the texts, the visibility flags, the pictures and the frame's aspect. Both layouts work out the
 * height of the text first and shrink the view picture when the page would overflow.
 */
#include "reports/Report.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "ksfg32.h"

namespace Reports {
namespace {

// Rounding to the nearest integer with halves to even.
int Round(double v) { return int(std::nearbyint(v)); }

// Strips blanks but not tabs or line breaks; text of blanks alone becomes empty, which callers use
// as the test for "nothing there".
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Design of the window, in twips.
constexpr int kLeft = 600;
constexpr int kLabelHeight = 195;
constexpr int kCaptionWidth = 1275;
constexpr int kValueWidth = 1725;
// The five columns of a table group add up to 2650 + 200 + 3 * 675 = 4875 twips, so the left group
// runs from 600 to 5475.
constexpr int kNameWidth = 2650;
constexpr int kMarkWidth = 200;
constexpr int kValueColumnWidth = 675;
constexpr int kRowHeight = 200;

Label MakeLabel(const std::string& caption, int left, int top, int width, int height = kLabelHeight) {
    Label l;
    l.Caption = caption;
    l.Left = left;
    l.Top = top;
    l.Width = width;
    l.Height = height;
    return l;
}

// The last report that was generated in full. The drawing functions and commands read it;
// GenerateReport replaces it as a whole.
ReportModel gModel;
ReportLinks gDefaultSources;
// Null means gDefaultSources. The pointer is not owned, so an object passed to SetSources must
// live until it is replaced.
ReportLinks* gSources = nullptr;

}  // namespace

// ---- design -------------------------------------------------------------------

std::string ReportTitle(const std::string& testTitle) {
    // A test title "Gear" gives "Gear Report". Without one the program title and version stand in,
    // ending for example in "2.1.5" and "Report" with two blanks between.
    if (!testTitle.empty()) return testTitle + " Report";
    return std::string(Version::kProgramTitle) + std::to_string(Version::kMajor) + "." +
           std::to_string(Version::kMinor) + "." + std::to_string(Version::kRevision) + " " + " Report";
}

std::string FormatReportTime(const std::tm& t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM is taken from the 24-hour value.
    const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char text[64];
    // The double remainder keeps the month index within 0 to 11 even for a negative tm_mon: -1
    // gives 11. tm_year counts from 1900.
    std::snprintf(text, sizeof text, "%s %d %d  %02d:%02d:%02d %s", kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday,
                  t.tm_year + 1900, hour12, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
    return text;
}

// A file that cannot be read gives an empty picture. The layouts cope with that: Image draws
// nothing for it and ScaledHeight gives 0, so what follows moves up.
Ports::Picture LoadPicture(const std::string& path) {
    Ports::Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.Width = cairo_image_surface_get_width(surface);
        picture.Height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
        picture.Pixels.resize(size_t(picture.Width) * size_t(picture.Height));
        for (int32_t y = 0; y < picture.Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            for (int32_t x = 0; x < picture.Width; ++x) {
                // Transparent parts of the logo lie on white paper.
                const uint32_t p = row[x];
                const uint32_t a = alpha ? p >> 24 : 0xFF;
                // Cairo's ARGB32 colours are already multiplied by alpha, so adding 255 - a is the
                // whole blend with white: half-transparent black (a = 128, colour 0) becomes 127.
                // As a colour never exceeds its alpha, the sum stays within 255.
                auto channel = [&](int shift) { return ((p >> shift) & 0xFF) + (255 - a); };
                picture.Pixels[size_t(y) * size_t(picture.Width) + size_t(x)] =
                    (channel(16) << 16) | (channel(8) << 8) | channel(0);
            }
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

// Gives the fixed captions and sizes. Labels with a top of 0 have no place yet; GenerateReport
// sets it once the picture's height is known.
ReportModel DesignModel() {
    ReportModel m;
    m.lblReportHeader = MakeLabel(ReportTitle(Sources().TestInformation().TestTitle), kLeft, 450, 6600, 345);
    m.Logo = LoadPicture(Brixel::gsProgramFolder + kLogoFile);
    m.Image1 = MakeLabel("", kLeft, 1320, 7500, 5625);
    static const char* const kCaptions[] = {"Report Created on:", "Filename:", "Sample Number:", "Camera:"};
    for (size_t i = 0; i < 4; ++i) {
        m.lblReportFooterCol1[i] = MakeLabel(kCaptions[i], kLeft, 0, kCaptionWidth);
        m.lblReportFooterCol2[i] = MakeLabel("", kLeft + kCaptionWidth, 0, kValueWidth);
    }
    for (auto& l : m.lblReportFooterCol3) l = MakeLabel("", 0, 0, 1800);
    static const char* const kOptional[] = {"Serial Number:", "Operator:", "Workstation:"};
    for (size_t i = 0; i < 3; ++i) {
        m.lblReportFooterOptCol1[i] = MakeLabel(kOptional[i], kLeft, 0, kCaptionWidth);
        m.lblReportFooterOptCol2[i] = MakeLabel("", kLeft + kCaptionWidth, 0, 6000);
    }
    for (auto& l : m.lblReportCommentsOpt) l = MakeLabel("", kLeft, 0, 10000);
    m.lblCalculations = MakeLabel("Calculations", kLeft, 0, 1200);
    return m;
}

// Before the first successful GenerateReport this is a default-constructed model. The reference
// stays valid, but its contents change with the next report.
ReportModel& Model() { return gModel; }

// ---- sources ------------------------------------------------------------------

int16_t ReportLinks::CurrentSample() { return Sample::GetCurrentSample(); }
int16_t ReportLinks::GetSampleRecord(int16_t n, SampleRecord& record) { return Sample::GetSampleRecord(n, record); }
std::string ReportLinks::ImageFileName() { return Results::GetImageFileName(Image::CurrentImage); }
int16_t ReportLinks::CameraIndex() { return Image::CurrentImage.CameraIndex; }
int32_t ReportLinks::CameraModel() { return Image::CurrentImage.CameraType; }

// The 30 blanks and the terminator are set before the call, and the terminator again after it, so
// strnlen finds an end whatever the library wrote. Trailing blanks stay in the result.
std::string ReportLinks::ModelName(int32_t model) {
    char name[31];
    std::memset(name, ' ', 30);
    name[30] = 0;
    fgConfig(FGM_MODEL_NAME, model, name);
    name[30] = 0;
    return std::string(name, strnlen(name, 30));
}

std::string ReportLinks::CameraSerial() {
    char serial[31];
    std::memset(serial, ' ', 30);
    serial[30] = 0;
    // Any result other than 0 counts as no serial number; GenerateReport then leaves out the
    // "S/N:" text.
    if (fgConfig(FGM_SERIAL, 0x2000, serial) != 0) return {};
    serial[30] = 0;
    return std::string(serial, strnlen(serial, 30));
}

TestInfo::TestInformationRecord ReportLinks::TestInformation() { return TestInfo::TestInformation; }

void ReportLinks::FillReportCalcs(Results::ReportCalcTable& table, int16_t sample) {
    Results::FillReportCalcs(table, sample);
}

void ReportLinks::FillReportPolarTable(Results::ReportCalcTable& table, int16_t sample) {
    Results::FillReportPolarTable(table, sample);
}

std::tm ReportLinks::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

// Looked up at each call, so SetSources takes effect for the next GenerateReport; passing null
// brings back the default links.
ReportLinks& Sources() { return gSources ? *gSources : gDefaultSources; }
void SetSources(ReportLinks* sources) { gSources = sources; }

// ---- GenerateReport -----------------------------------------------------------

bool GenerateReport() {
    // One reference is used throughout, so a report takes its data from a single source, apart
    // from the title, which DesignModel fetches through Sources() itself.
    ReportLinks& src = Sources();
    const int16_t sample = src.CurrentSample();
    // Sample 0 means there is no current sample. Returning here leaves the previous report in
    // gModel as it was.
    if (sample == 0) {
        Ports::MsgBox("No profile data available", Ports::vbOKOnly);
        return false;
    }
    ReportModel m = DesignModel();
    const TestInfo::TestInformationRecord info = src.TestInformation();

    // The view picture keeps the pane's aspect. A hidden pane (no width)
    // gives no picture; the frame stays at its design size.
    src.ShowPrintDialog(false);
    Ports::ViewPicture view = Ports::View().GetViewPicture();
    src.ShowPrintDialog(true);
    if (view.WidthTwips > 0 && view.HeightTwips > 0 && !view.Image.Empty()) {
        // The width stays fixed and the height follows the pane: a pane of 8000 by 4000 twips
        // gives 7500 * 4000 / 8000 = 3750. The page layouts take their aspect from this frame, not
        // from the picture's pixels.
        m.Image1.Height = Round(double(m.Image1.Width) * view.HeightTwips / view.WidthTwips);
        m.View = std::move(view.Image);
    }

    // Footer rows below the picture.
    int top = m.Image1.Bottom() + 100;
    // Each row starts where the one above ends. With the design height of 5625 the picture ends at
    // 6945, and the rows stand at 7045, 7240, 7435 and 7630.
    for (size_t i = 0; i < 4; ++i) {
        Label& caption = m.lblReportFooterCol1[i];
        Label& value = m.lblReportFooterCol2[i];
        caption.Left = m.Image1.Left;
        caption.Top = top;
        value.Left = caption.Right();
        value.Top = top;
        top = caption.Bottom();
    }
    // The third column has two labels, which belong to the last two rows: the date beside the
    // sample number, the serial number beside the camera.
    for (size_t i = 0; i < 2; ++i) {
        m.lblReportFooterCol3[i].Left = m.lblReportFooterCol2[i + 2].Right();
        m.lblReportFooterCol3[i].Top = m.lblReportFooterCol2[i + 2].Top;
    }
    m.lblReportFooterCol2[0].Caption = FormatReportTime(src.Now());
    m.lblReportFooterCol2[1].Caption = src.ImageFileName();
    m.lblReportFooterCol2[2].Caption = std::to_string(sample);
    // Zeroed first, so that a lookup which fills nothing leaves no stray bytes in the date and
    // time.
    SampleRecord record{};
    src.GetSampleRecord(sample, record);
    const std::string date = Sample::SampleText(record.Date, 16);
    const std::string time = Sample::SampleText(record.Time, 16);
    m.lblReportFooterCol3[0].Caption.clear();
    // Date and time are tested together, so the line appears when either is present. With both
    // blank the caption stays empty and DrawFooter skips it.
    if (!Trim(date + time).empty()) m.lblReportFooterCol3[0].Caption = "Taken on: " + Trim(date) + "  " + Trim(time);
    m.lblReportFooterCol2[3].Caption = src.ModelName(src.CameraModel());
    m.lblReportFooterCol3[1].Caption.clear();
    // A negative index means no camera to ask, so the serial number is not queried.
    if (src.CameraIndex() >= 0) {
        const std::string serial = Trim(src.CameraSerial());
        if (!serial.empty()) m.lblReportFooterCol3[1].Caption = "S/N: " + serial;
    }

    // Optional rows and comments at the running position.
    int y = m.lblReportFooterCol1[3].Bottom();
    // Same order as the captions in DesignModel: serial number, operator, workstation. The
    // pointers refer to the local copy in info, which outlives the loop.
    const std::string* optional[] = {&info.SerialNum, &info.TestOperator, &info.WorkStation};
    for (size_t i = 0; i < 3; ++i) {
        Label& caption = m.lblReportFooterOptCol1[i];
        Label& value = m.lblReportFooterOptCol2[i];
        // A hidden row does not advance y, so the rows that are shown close up without gaps.
        caption.Visible = value.Visible = !optional[i]->empty();
        if (!caption.Visible) continue;
        value.Caption = *optional[i];
        caption.Left = m.Image1.Left;
        caption.Top = y;
        value.Left = caption.Right();
        value.Top = y;
        y += caption.Height;
    }
    for (Label& l : m.lblReportCommentsOpt) l.Visible = false;
    // Cuts the comment at CR LF into at most four lines; text after the fourth is not shown. "a",
    // an empty line and "b" give three visible lines, the middle one blank but still taking its
    // height. A break at the very end adds no line.
    std::string rest = info.TestComments;
    for (size_t i = 0; i < 4 && !rest.empty(); ++i) {
        Label& line = m.lblReportCommentsOpt[i];
        const size_t crlf = rest.find("\r\n");
        if (crlf == std::string::npos) {
            line.Caption = rest;
            rest.clear();
        } else {
            line.Caption = Trim(rest.substr(0, crlf));
            rest = Trim(rest.substr(crlf + 2));
        }
        line.Visible = true;
        line.Left = m.Image1.Left;
        line.Top = y;
        y += line.Height;
    }

    m.lblCalculations.Left = m.Image1.Left;
    m.lblCalculations.Top = y + 100;
    y = m.lblCalculations.Bottom() + 50;

    // The table: two groups of 20 rows side by side.
    const int widths[] = {kNameWidth, kMarkWidth, kValueColumnWidth, kValueColumnWidth, kValueColumnWidth};
    // With the picture at 600 this gives 1005 twips, so the right group starts at 5475 + 1005 =
    // 6480 and the dividing line stands at 5475 + 502 = 5977.
    const int gap = 11355 - m.Image1.Left - 5700 - 4050;
    int leftGroupRight = m.Image1.Left;
    // The left group's rows must come first, because the right group starts from leftGroupRight,
    // which they set. The remainder puts row 20 level with row 0.
    for (int row = 0; row < kCalcRows; ++row) {
        const bool right = row >= kGroupRows;
        int x = right ? leftGroupRight + gap : m.Image1.Left;
        const int rowTop = y + (row % kGroupRows) * kRowHeight;
        for (size_t c = 0; c < 5; ++c) {
            Label& l = m.lblCalcs[c][size_t(row)];
            l = MakeLabel("", x, rowTop, widths[c], kRowHeight);
            l.Visible = false;
            x = l.Right();
        }
        if (!right) leftGroupRight = x;
    }
    m.LineX = leftGroupRight + gap / 2;
    m.LineTop = m.lblCalcs[0][0].Top;
    m.LineBottom = m.lblCalcs[0][kGroupRows - 1].Bottom();

    Results::ReportCalcTable table;
    // Both calls fill the same table layout; whether the view shows plot results decides which
    // figures it holds.
    if (Ports::View().PlotResultsVisible())
        src.FillReportPolarTable(table, sample);
    else
        src.FillReportCalcs(table, sample);
    for (size_t c = 0; c < 5; ++c)
        for (size_t row = 0; row < size_t(kCalcRows); ++row) {
            // Caption and visibility come cell by cell from the table, replacing the hidden, empty
            // labels made above; the positions stay.
            m.lblCalcs[c][row].Caption = table.Columns[c][row].Caption;
            m.lblCalcs[c][row].Visible = table.Columns[c][row].Visible;
        }

    // Done last, so readers of Model() meet the old report or the complete new one, not a
    // half-filled model.
    gModel = std::move(m);
    return true;
}

// ---- page layouts -------------------------------------------------------------

namespace {

// Height of a picture drawn at a given width, keeping the aspect of a frame.
int ScaledHeight(int height, int width, int drawnWidth) {
    // A logo of 224 by 100 drawn 112 wide becomes 50 high. A width of 0, as for a picture that did
    // not load, gives 0 instead of a division by zero.
    return width > 0 ? Round(double(height) * drawnWidth / width) : 0;
}

struct Columns {
    int Name, Mark, Value1, Value2, Value3;
};

// One line of the 8-point text.
constexpr int kTextLine = 10;

// Counts the rows DrawGroup will draw, so the two must use the same visibility test.
int VisibleRows(const ReportModel& m, int first) {
    int n = 0;
    for (int row = first; row < first + kGroupRows; ++row) n += m.RowVisible(row);
    return n;
}

int VisibleOptionalRows(const ReportModel& m) {
    int n = 0;
    for (const Label& l : m.lblReportFooterOptCol1) n += l.Visible;
    return n;
}

int VisibleComments(const ReportModel& m) {
    int n = 0;
    for (const Label& l : m.lblReportCommentsOpt) n += l.Visible;
    return n;
}

// The longer column group's last line, from the table's top.
int TableHeight(const ReportModel& m, int step) {
    // The right group counts only when its first row is visible, the condition under which the
    // layouts draw it. Five rows at step 8 take 4 * 8 + 10 = 42 points, since the last row needs
    // its full text height.
    const int rows = std::max(VisibleRows(m, 0), m.RowVisible(kGroupRows) ? VisibleRows(m, kGroupRows) : 0);
    return rows > 0 ? (rows - 1) * step + kTextLine : 0;
}

struct Drawn {
    int Width = 0;
    int Height = 0;
};

// The view picture `width` wide at its aspect, with its top at `top`. When
// the page's last line, `below` points under the picture, would run off the
// page, the picture is made smaller just enough to keep every row on it.
Drawn FitPicture(const ReportModel& m, int width, int top, int below) {
    Drawn d{width, ScaledHeight(m.Image1.Height, m.Image1.Width, width)};
    // For the design frame at width 500 the height is 375. With top 88 and 400 points below, 88 +
    // 375 + 400 - 792 = 71 points are too many, so the picture becomes 304 high and 405 wide. If
    // the text alone fills the page, both become 0.
    const int over = top + d.Height + below - int(kPageHeight);
    if (over <= 0 || d.Height <= 0) return d;
    const int fitted = std::max(d.Height - over, 0);
    // Must come before the height is replaced, as the ratio needs the old one.
    d.Width = Round(double(width) * fitted / d.Height);
    d.Height = fitted;
    return d;
}

// Draws the visible rows of one group from y; returns the y after them.
int DrawGroup(const ReportModel& m, PagePort& page, int first, int y, int step, const Columns& at) {
    for (int row = first; row < first + kGroupRows; ++row) {
        // Hidden rows take no space, which is what TableHeight reckons with.
        if (!m.RowVisible(row)) continue;
        const int xs[] = {at.Name, at.Mark, at.Value1, at.Value2, at.Value3};
        for (size_t c = 0; c < 5; ++c) {
            const Label& l = m.lblCalcs[c][size_t(row)];
            if (!l.Caption.empty()) page.Text(xs[c], y, l.Caption);
        }
        y += step;
    }
    return y;
}

// The footer, optional rows and comment lines from y; returns the y after them.
int DrawFooter(const ReportModel& m, PagePort& page, int y, int step, int commentStep, int caption, int value,
               int third) {
    auto text = [&page](int x, int at, const std::string& caption) {
        if (!caption.empty()) page.Text(x, at, caption);
    };
    for (size_t i = 0; i < 4; ++i) {
        text(caption, y, m.lblReportFooterCol1[i].Caption);
        text(value, y, m.lblReportFooterCol2[i].Caption);
        if (i >= 2) text(third, y, m.lblReportFooterCol3[i - 2].Caption);
        y += step;
    }
    for (size_t i = 0; i < 3; ++i) {
        // The caption's flag stands for the whole row, as in VisibleOptionalRows.
        if (!m.lblReportFooterOptCol1[i].Visible) continue;
        text(caption, y, m.lblReportFooterOptCol1[i].Caption);
        text(value, y, m.lblReportFooterOptCol2[i].Caption);
        y += step;
    }
    for (const Label& l : m.lblReportCommentsOpt) {
        // A visible but blank comment line draws nothing yet still moves y, matching
        // VisibleComments.
        if (!l.Visible) continue;
        text(caption, y, l.Caption);
        y += commentStep;
    }
    return y;
}

}  // namespace

void DrawPdfPage(const ReportModel& m, PagePort& page) {
    const int a = ScaledHeight(m.Logo.Height, m.Logo.Width, 112);
    page.Image(m.Logo, 482, 30, 112, a);
    page.SetFont({"Verdana", 14, true, false});
    page.Text(40, 30, m.lblReportHeader.Caption);
    // Below the picture: the footer from 8 points down in steps of 8, the
    // optional rows and comments, "Calculations" and the table 16 points on.
    const int below = 40 + VisibleOptionalRows(m) * 8 + VisibleComments(m) * 10 + 16 + TableHeight(m, 8);
    const Drawn view = FitPicture(m, 500, a + 38, below);
    const int c = view.Height;
    const double right = 41 + view.Width;
    page.Image(m.View, 40, a + 38, view.Width, c);
    page.SetLineWidth(0.5);
    // The frame runs one point outside the picture on all four sides, and its right edge follows a
    // picture that FitPicture has narrowed.
    page.Stroke({{39, double(a + 37)}, {right, double(a + 37)}, {right, double(a + 39 + c)}, {39, double(a + 39 + c)}},
                true);
    page.SetFont({"Verdana", 8, false, false});
    const int e = a + 38 + c;
    // Footer rows from e + 8, eight points apart; y then stands at e + 40.
    int y = DrawFooter(m, page, e + 8, 8, 10, 40, 125, 245);
    // The font stays in force until it is changed, so the underline is switched on for this one
    // caption and off again before the table.
    page.SetFont({"Verdana", 8, false, true});
    page.Text(40, y + 8, m.lblCalculations.Caption);
    page.SetFont({"Verdana", 8, false, false});
    const int t = y + 16;
    const int leftEnd = DrawGroup(m, page, 0, t, 8, {40, 185, 191, 229, 267});
    if (m.RowVisible(kGroupRows)) {
        page.SetLineWidth(0.5);
        // The dividing line ends where the left group ends, even if the right group is longer.
        page.Stroke({{317, double(t)}, {317, double(leftEnd)}}, false);
        DrawGroup(m, page, kGroupRows, t, 8, {329, 474, 480, 518, 556});
    }
}

// The printed form of the same model: other margins, Arial, and ten points between lines where the
// PDF page mostly uses eight.
void DrawPrintPage(const ReportModel& m, PagePort& page) {
    const int d = ScaledHeight(m.Logo.Height, m.Logo.Width, 110);
    page.Image(m.Logo, 452, 15, 110, d);
    page.SetFont({"Arial", 14, true, false});
    page.Text(62, 15, m.lblReportHeader.Caption);
    int y = 15 + d + 8;
    // Below the picture: 8 points, the footer rows, the optional rows and
    // comments ten points apart, 8 more, "Calculations", 10 more, the table.
    const int below = 8 + 40 + (VisibleOptionalRows(m) + VisibleComments(m)) * 10 + 8 + 10 + TableHeight(m, 10);
    const Drawn view = FitPicture(m, 450, y, below);
    const int u = view.Height;
    const double right = 64 + view.Width;
    page.Image(m.View, 62, y, view.Width, u);
    page.SetLineWidth(0.5);
    // Two points outside the picture at the left, top and right, one point below it.
    page.Stroke({{60, double(y - 2)}, {right, double(y - 2)}, {right, double(y + u + 1)}, {60, double(y + u + 1)}},
                true);
    y += u + 8;
    page.SetFont({"Arial", 8, false, false});
    y = DrawFooter(m, page, y, 10, 10, 62, 147, 262);
    y += 8;
    page.SetFont({"Arial", 8, false, true});
    page.Text(62, y, m.lblCalculations.Caption);
    page.SetFont({"Arial", 8, false, false});
    y += 10;
    const int t = y;
    const int leftEnd = DrawGroup(m, page, 0, t, 10, {62, 187, 195, 230, 265});
    if (m.RowVisible(kGroupRows)) {
        page.Stroke({{312, double(t)}, {312, double(leftEnd)}}, false);
        DrawGroup(m, page, kGroupRows, t, 10, {324, 449, 457, 492, 527});
    }
}

std::string WritePdfReport(const std::string& path) {
    const ReportModel& m = Model();
    // The drawing function holds a reference to gModel, so the model must not be replaced while
    // the page is being written.
    return WritePdfPage(path, [&m](cairo_t* cr) {
        CairoPage page(cr);
        DrawPdfPage(m, page);
    });
}

std::string PrintReport() {
    const ReportModel& m = Model();
    // The printer may call the drawing function more than once, as PdfJobPrinter does when a job
    // number is taken. That works because it reads the model and changes nothing.
    return Ports::Printer().PrintPage(m.lblReportHeader.Caption, [&m](cairo_t* cr) {
        CairoPage page(cr);
        DrawPrintPage(m, page);
    });
}

// ---- window commands ----------------------------------------------------------

bool SaveCommand() {
    Ports::FileDialogRequest request;
    request.Title = "Save Report";
    request.InitialDir = Brixel::gsProgramFolder;
    request.InitialFile = Model().lblReportHeader.Caption + ".pdf";
    request.Filter = "(*.pdf)|*.pdf";
    request.DefaultExt = "pdf";
    request.Save = true;
    const std::string path = Ports::Ui().FileDialog(request);
    // A cancelled dialog writes nothing and keeps the window.
    if (path.empty()) return false;
    Ports::Ui().SetBusyCursor(true);
    const std::string error = WritePdfReport(path);
    // The busy cursor ends before the message box, so it is not left on while the box waits for an
    // answer.
    Ports::Ui().SetBusyCursor(false);
    if (!error.empty()) {
        Ports::MsgBox("The report could not be saved as " + path + ".\r\n" + error, Ports::vbExclamation,
                      Version::kProgramTitle);
        return false;
    }
    return true;
}

bool PrintCommand() {
    Ports::Ui().SetBusyCursor(true);
    const std::string error = PrintReport();
    Ports::Ui().SetBusyCursor(false);
    if (!error.empty()) {
        Ports::MsgBox("The report could not be printed.\r\n" + error, Ports::vbExclamation, Version::kProgramTitle);
        return false;
    }
    return true;
}

// Copies the view picture at the size it was captured, not the laid-out page or the shrunken
// version drawn on it.
bool CopyPlot() { return Ports::Clipboard().SetPicture(Model().View); }

}  // namespace Reports
