// The results text export and the texts of the report's calculation table.
// The export re-tests the raw values stored per sample; the report takes
// what the results grid shows for its sample. Both cut the library's texts
// into columns by result kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "analysis/AnalysisLinks.h"
#include "analysis/Plot.h"
#include "analysis/Results.h"
#include "analysis/ResultsState.h"
#include "core/Units.h"
#include "analysis/calcs.h"
#include "durable.h"

namespace Results {

using namespace detail;

namespace {

constexpr char kTab = '\t';
constexpr const char* kLineEnd = "\r\n";

// The classic run-time errors a file operation reports.
constexpr int16_t kDeviceIoError = 57;
constexpr int16_t kDiskFull = 61;
constexpr int16_t kPermissionDenied = 70;
constexpr int16_t kPathFileAccessError = 75;
constexpr int16_t kPathNotFound = 76;

// Folds errno values into the few run-time numbers that ExportErrorText can word. A missing file
// and a missing folder both give 76, a read-only file system counts as permission denied, a
// used-up quota counts as disk full, and every code not listed becomes the general 57.
int16_t ErrorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS: return kPermissionDenied;
        case ENOSPC:
        case EDQUOT: return kDiskFull;
        case EISDIR: return kPathFileAccessError;
        default: return kDeviceIoError;
    }
}

// Strips spaces only; tabs and other white space stay. Text made up only of spaces returns early,
// because there is then no first or last character to measure between: "  a b " gives "a b" and "
// " gives "".
std::string Trim(std::string_view text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(' ') - b + 1));
}

// A 16-bit character text field as single-byte text, trimmed.
template <size_t N>
std::string FieldText(const char16_t (&field)[N]) {
    std::string text;
    // The loop ends at the first null or at the end of the array, so a field filled to its last
    // character needs no terminator.
    for (char16_t c : field) {
        if (c == 0) break;
        text += char(c & 0xFF);
    }
    return Trim(text);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The parts of a text between separators found in order; a separator that is
// missing leaves its part and the parts after it empty.
std::string Between(const std::string& text, size_t from, size_t to) {
    // The checks come first because substr throws when its start lies past the end of the text. A
    // start equal to the size is allowed and gives an empty part; a missing end separator means
    // the part runs to the end of the text.
    if (from == std::string::npos || from > text.size()) return {};
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Each pass/fail column: the item's test switched off, passed or failed.
std::string MarkOf(const CalcItem& item, const CalcResult& r, const std::string& passText) {
    return GetPassFailMark(item.PFOn != 0, Passed(r), passText);
}

// Replaces path by bytes as a whole. 0 or the run-time error number.
int16_t WriteWhole(const std::string& path, const std::string& bytes) {
    // An empty path, or one ending in a slash, names no file and is refused with 75 before the
    // disk is touched.
    if (std::filesystem::path(path).filename().empty()) return kPathFileAccessError;
    const int error = durable::ReplaceFile(path, bytes);
    if (error == 0) return 0;
    return error == EISDIR ? kPathFileAccessError : ErrorOf(error);
}

}  // namespace

std::string GetPassFailMark(bool pfOn, bool pass, const std::string& passText) {
    // A switched-off test wins over the pass flag and gives a space rather than an empty string.
    if (!pfOn) return " ";
    return pass ? passText : "F";
}

std::string SplitPairText(const std::string& text) {
    const size_t comma = text.find(',');
    // Text without a comma is taken as a label and repeated for both columns, so "Bias" becomes
    // "Bias X" and "Bias Y". With a comma, "1.2, 3.4" is cut into "1.2" and " 3.4"; the space
    // after the comma is kept.
    if (comma == std::string::npos) return text + " X" + kTab + text + " Y";
    return text.substr(0, comma) + kTab + text.substr(comma + 1);
}

// Writes two tabs whatever it finds, so a triple fills three columns even when commas are missing:
// "1,2" gives "1", "2" and an empty third part, and a label without commas stands in the first
// column.
std::string SplitTripleText(const std::string& text) {
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(',', first + 1);
    return text.substr(0, first) + kTab + Between(text, first == std::string::npos ? first : first + 1, second) +
           kTab + Between(text, second == std::string::npos ? second : second + 1, std::string::npos);
}

// Yields three columns in every case. Text in front of the parenthesis is joined to the first
// part: "r (1.2, 3.4) 90" gives "r 1.2", " 3.4" and " 90". A label without a parenthesis is
// followed by two empty columns.
std::string SplitPositionText(const std::string& text) {
    const size_t open = text.find('(');
    if (open == std::string::npos) return text + kTab + kTab;
    const size_t comma = text.find(',', open + 1);
    // The search starts after the comma when there is one, so a closing parenthesis is looked for
    // only behind the second number.
    const size_t close = text.find(')', comma == std::string::npos ? open + 1 : comma + 1);
    std::string first = text.substr(0, open) + Between(text, open + 1, comma == std::string::npos ? close : comma);
    const std::string second = comma == std::string::npos ? std::string() : Between(text, comma + 1, close);
    const std::string third = close == std::string::npos ? std::string() : text.substr(close + 1);
    return first + kTab + second + kTab + third;
}

// The result kind alone decides the width: one column for a scalar, two for a pair, three for a
// triple or position. Header, sample and statistic lines all pass through here, which is what
// lines labels up with values.
std::string SplitResultText(int16_t index, const std::string& text) {
    const CalcItem* item = calcs::CalcCatalogue.Item(index);
    if (!item) return {};
    switch (item->ResultKind) {
        case ResultScalar: return text;
        case ResultPair: return SplitPairText(text);
        case ResultTriple: return SplitTripleText(text);
        case ResultPosition: return SplitPositionText(text);
        default: return {};
    }
}

std::string BuildExportHeader() {
    std::string line = std::string("Sample") + kTab + "Date" + kTab + "Time";
    for (const ResultRow& row : S().Rows) {
        // Group header rows carry index 0 and take no column. With one scalar and one pair in the
        // grid the header has 3 + 2 + 3 = 8 columns, counting a P/F after each calculation.
        if (row.CalcIndex <= 0) continue;
        line += kTab + SplitResultText(row.CalcIndex, row.Label) + kTab + "P/F";
    }
    return line;
}

std::string BuildExportSampleLine(int16_t sample) {
    // Zeroed first, so date and time come out as empty quoted texts if the call leaves the record
    // unfilled.
    SampleRecord record{};
    Links::Analysis().GetSampleRecord(sample, record);
    std::string line = std::to_string(sample) + kTab + Quoted(FieldText(record.Date)) + kTab + Quoted(FieldText(record.Time));
    for (const ResultRow& row : S().Rows) {
        if (row.CalcIndex <= 0) continue;
        const CalcResult* r = Retest(row.CalcIndex, sample);
        if (!r) continue;
        line += kTab + SplitResultText(row.CalcIndex, std::string(Text(*r))) + kTab +
                MarkOf(*calcs::CalcCatalogue.Item(row.CalcIndex), *r, "P");
    }
    return line;
}

std::string BuildExportStatisticLine(int16_t kind) {
    static const char* const kWords[] = {"MIN", "MEAN", "MAX", "SIGMA"};
    if (kind < 0 || kind > 3) return {};
    // The three leading fields stand under Sample, Date and Time: kind 0 gives 1, "MIN" and an
    // empty quoted text. The blank written after each statistic below fills its P/F column.
    std::string line = std::to_string(kind + 1) + kTab + Quoted(kWords[kind]) + kTab + Quoted("");
    for (const ResultRow& row : S().Rows) {
        if (row.CalcIndex <= 0) continue;
        line += kTab + SplitResultText(row.CalcIndex, FormatStatistic(row.CalcIndex, kind)) + kTab + " ";
    }
    return line;
}

int16_t ExportResults(const std::string& path) {
    // The whole file is built in memory before anything is written: header, samples from 1 up,
    // then the four statistics. With no samples, the header and statistic lines are still written.
    std::string text = BuildExportHeader() + kLineEnd;
    const int16_t count = Links::Analysis().GetSampleCount();
    for (int16_t sample = 1; sample <= count; ++sample) text += BuildExportSampleLine(sample) + kLineEnd;
    for (int16_t kind = StatMin; kind <= StatSigma; ++kind) text += BuildExportStatisticLine(kind) + kLineEnd;
    return WriteWhole(path, text);
}

std::string ExportErrorText(int16_t error) {
    switch (error) {
        case 0: return {};
        case kDeviceIoError: return "Device I/O error";
        case kDiskFull: return "Disk full";
        case kPermissionDenied: return "Permission denied";
        case kPathFileAccessError: return "Path/File access error";
        case kPathNotFound: return "Path not found";
        default: return "File error " + std::to_string(error);
    }
}

void FillReportCalcs(ReportCalcTable& table, int16_t sample) {
    if (sample < 1) return;
    const State& s = S();
    // The form has 40 rows per column, so later grid rows are left out and the indexing below
    // stays in bounds.
    const int rows = std::min<int>(s.RowCount, 40);
    for (int row = 0; row < rows; ++row) {
        // Resets all five columns of the row, so no caption from an earlier fill remains; rows
        // past the last one used are not touched.
        for (auto& column : table.Columns) column[size_t(row)] = ReportLabel{"", true};
        auto set = [&](int column, const std::string& text) { table.Columns[size_t(column - 1)][size_t(row)].Caption = text; };
        const ResultRow& r = s.Rows[size_t(row)];
        set(1, r.Label);
        if (r.CalcIndex <= 0) continue;
        // The figures the operator sees in the grid for this sample; a
        // value the grid has not is left out, never printed as zero.
        const ShownValue shown = GridRowValue(int16_t(row), sample);
        const std::string& text = shown.Text;
        // Leaving here also keeps the pass/fail column empty; only the label is shown.
        if (Trim(text).empty()) continue;
        const CalcItem& item = *calcs::CalcCatalogue.Item(r.CalcIndex);
        set(2, GetPassFailMark(item.PFOn != 0, shown.Passed, "P"));
        switch (item.ResultKind) {
            case ResultScalar: set(3, Trim(text)); break;
            case ResultPair: {
                const size_t comma = text.find(',');
                set(3, Trim(text.substr(0, comma)));
                set(4, Trim(Between(text, comma == std::string::npos ? comma : comma + 1, std::string::npos)));
                break;
            }
            case ResultTriple: {
                const size_t first = text.find(',');
                const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
                set(3, Trim(text.substr(0, first)));
                set(4, Trim(Between(text, first == std::string::npos ? first : first + 1, second)));
                set(5, Trim(Between(text, second == std::string::npos ? second : second + 1, std::string::npos)));
                break;
            }
            // Unlike the export, text before the parenthesis is dropped. "(1.2, 3.4) 90" fills
            // columns 3 to 5 with 1.2, 3.4 and 90; the closing mark is searched together with its
            // space, hence the step of two.
            case ResultPosition: {
                const size_t open = text.find('(');
                const size_t comma = open == std::string::npos ? open : text.find(',', open + 1);
                const size_t close = comma == std::string::npos ? comma : text.find(") ", comma + 1);
                set(3, Trim(Between(text, open == std::string::npos ? open : open + 1, comma)));
                set(4, Trim(Between(text, comma == std::string::npos ? comma : comma + 1, close)));
                set(5, Trim(Between(text, close == std::string::npos ? close : close + 2, std::string::npos)));
                break;
            }
            default: break;
        }
    }
    table.DividerVisible = rows >= 20;
}

void FillReportPolarTable(ReportCalcTable& table, int16_t /*any*/) {
    for (int n = 1; n <= 8; ++n) {
        // Entries 1 to 8 go to rows 0 to 7. A hidden entry leaves its row as it was, and the later
        // ones do not move up.
        const Plot::PolarPlotRow& p = Plot::PolarStatistics[size_t(n)];
        if (!p.Shown) continue;
        const size_t row = size_t(n - 1);
        for (auto& column : table.Columns) column[row] = ReportLabel{"", true};
        auto set = [&](int column, const std::string& text) { table.Columns[size_t(column - 1)][row].Caption = text; };
        set(1, Trim(std::string(p.RowName, strnlen(p.RowName, sizeof p.RowName))) + " [" + Trim(Units::UnitName(p.RowUnit)) + "]");
        std::string text(p.ValueText, strnlen(p.ValueText, sizeof p.ValueText));
        // Removes the opening parenthesis at the front, so "(1.0, 2.0) 45" becomes "1.0, 2.0) 45"
        // and the comma and closing parenthesis then divide the three figures.
        if (text.find('(') != std::string::npos) text.erase(0, 1);
        text = Trim(text);
        const size_t comma = text.find(',');
        // A single figure goes to column 3 alone.
        if (comma == std::string::npos) {
            set(3, text);
            continue;
        }
        set(3, Trim(text.substr(0, comma)));
        const std::string rest = text.substr(comma + 1);
        const size_t close = rest.find(')');
        if (close == std::string::npos) {
            set(4, Trim(rest));
        } else {
            set(4, Trim(rest.substr(0, close)));
            const std::string after = Trim(rest.substr(close + 1));
            if (!after.empty()) set(5, after);
        }
    }
    table.DividerVisible = false;
}

}  // namespace Results
