/*
 * Prepares the polar plot's statistics and writes them into a two-column grid. The usual path is
 * to define the rows, select those the plot shows, format their values as text, then write
 * captions and values. The grid holds just the shown rows, packed together without gaps, so
 * captions and values line up only while the Shown flags stay the same between the two fills. The
 * fills stop at the grid's last row, so SetRows must have made room first.
 */
#include "analysis/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/AnalysisLinks.h"
#include "analysis/calcs.h"
#include "core/Units.h"
#include "kscalc32_keys.h"

namespace Plot {

Table PolarStatistics{};

namespace {

PolarGrid gGrid;

// The grid's redraw is off while an operation writes cells.
class Quiet {
public:
    // Bound to a scope: the listener hears nothing during the writes and is called once when the
    // object is destroyed, on early returns too. It does not nest, because an inner one turns
    // redraw back on as it ends.
    Quiet() { gGrid.SetRedraw(false); }
    ~Quiet() { gGrid.SetRedraw(true); }
};

// Text longer than the field is cut to N - 1 characters, and the zero fill guarantees a
// terminator.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string Trim(std::string s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A shown row takes the selected unit of its unit's category.
void Show(PolarPlotRow& row) {
    row.Shown = true;
    // Unit ids are grouped by hundreds: 206 / 100 = 2.06 rounds to category 2, and 101 gives 1.
    // Rounding to nearest works only while an id lies less than 50 above its hundred.
    const int16_t category = int16_t(std::lround(double(row.RowUnit.UnitId) / 100.0));
    Units::GetGlobalUnit(category, row.RowUnit);
}

}  // namespace

void PolarGrid::SetRows(int rows) {
    // A negative count empties the grid. Cells that survive the resize keep their old texts.
    cells_.resize(size_t(std::max(rows, 0)));
    if (redraw_ && listener_) listener_();
}

void PolarGrid::SetRedraw(bool on) {
    redraw_ = on;
    if (on && listener_) listener_();
}

const std::string& PolarGrid::Text(int row, int col) const {
    static const std::string kNone;
    if (row < 0 || row >= Rows() || col < 0 || col > 1) return kNone;
    return cells_[size_t(row)][size_t(col)];
}

void PolarGrid::SetText(int row, int col, const std::string& text) {
    // Writes outside the grid are dropped, and a write alone does not call the listener.
    if (row < 0 || row >= Rows() || col < 0 || col > 1) return;
    cells_[size_t(row)][size_t(col)] = text;
}

PolarGrid& Grid() { return gGrid; }

void InitPolarPlotTable(Table& table) {
    struct Design {
        int16_t Kind;
        int16_t UnitId;
        const char* Name;
    };
    static const Design kRows[] = {
        {Position, 206, "Mean"},
        {SingleValue, 101, "Max radius from mean"},
        {SingleValue, 101, "Sigma radius from mean"},
        {Position, 206, "Plot center"},
        {SingleValue, 101, "Max radius from center"},
        {SingleValue, 101, "Plot center to Mean"},
        {Position, 206, "Pass/Fail center"},
        {SingleValue, 101, "Pass/Fail radius"},
    };
    table[0] = PolarPlotRow{};
    for (int16_t i = 1; i <= kLastRow; ++i) {
        PolarPlotRow& row = table[size_t(i)];
        row = PolarPlotRow{};
        const Design& d = kRows[i - 1];
        // Rows 1 to 8 get ids 257 to 264.
        row.ItemId = int16_t(256 + i);
        row.RowKind = d.Kind;
        row.RowUnit.UnitId = d.UnitId;
        Put(row.RowName, d.Name);
    }
}

void SelectPolarPlotRows(Table& table, const PlotSpec& plot) {
    // Every row is hidden first, so a plot of another type leaves ShownRows at 0.
    for (PolarPlotRow& row : table) row.Shown = false;
    if (plot.Type != kPlotPolar) return;
    for (int i = 1; i <= 3; ++i) Show(table[size_t(i)]);
    Put(table[1].RowName, plot.PolarPoints != 0 ? "Mean peak" : "Mean Centroid");
    if (plot.PolarCenter != 1)
        for (int i = 4; i <= 6; ++i) Show(table[size_t(i)]);
    // The tracked calculation follows the same PolarPoints choice as the name of row 1. Its
    // pass/fail rows 7 and 8 appear only when its limits are switched on.
    const int16_t index = calcs::CalcIndexFromKey(plot.PolarPoints != 0 ? CalcKeys::PeakLocation : CalcKeys::Centroid);
    const auto& items = calcs::CalcCatalogue.Items;
    if (index < 0 || size_t(index) >= items.size() || items[size_t(index)].PFOn == 0) return;
    const CalcItem& item = items[size_t(index)];
    Show(table[7]);
    Show(table[8]);
    table[7].RowValues[0] = item.PFCenterX;
    table[7].RowValues[1] = item.PFCenterY;
    table[8].RowValues[0] = item.PFMax[0];
}

void FormatPolarPlotValues(Table& table, int16_t last) {
    // last is capped at the final row, so a larger value cannot run past the table.
    for (int16_t i = 0; i <= std::min(last, kLastRow); ++i) {
        PolarPlotRow& row = table[size_t(i)];
        if (!row.Shown) continue;
        if (row.RowKind == SingleValue)
            Put(row.ValueText,
                row.RowValues[0] != kInvalid ? Units::FormatValueX(row.RowValues[0], row.RowUnit) : "Invalid");
        else if (row.RowKind == Position)
            Put(row.ValueText, Units::FormatPosition(row.RowValues[0], row.RowValues[1], row.RowUnit));
    }
}

void FillPolarPlotValues(Table& table, int16_t last) {
    Quiet quiet;
    int g = 0;
    // i walks the table and g the grid; g advances only for shown rows. With rows 1, 2, 3, 7 and 8
    // shown, row 7 lands in grid row 3.
    for (int16_t i = 0; i <= std::min(last, kLastRow) && g < gGrid.Rows(); ++i) {
        if (!table[size_t(i)].Shown) continue;
        gGrid.SetText(g++, 1, Field(table[size_t(i)].ValueText));
    }
}

int16_t FillPolarPlotCaptions(Table& table, int16_t last) {
    Quiet quiet;
    Links::AnalysisLinks& links = Links::Analysis();
    int widest = 0;
    int g = 0;
    for (int16_t i = 0; i <= std::min(last, kLastRow) && g < gGrid.Rows(); ++i) {
        const PolarPlotRow& row = table[size_t(i)];
        if (!row.Shown) continue;
        const std::string caption =
            Trim(Field(row.RowName)) + " [" + Trim(Units::UnitName(row.RowUnit)) + "]";
        gGrid.SetText(g++, 0, caption);
        widest = std::max(widest, links.TextWidth(caption));
    }
    // A widest caption of 200 pixels gives a column of 210.
    return int16_t(std::lround(double(widest) * 1.05));
}

void ClearPolarPlotValues() {
    Quiet quiet;
    for (int r = 0; r < gGrid.Rows(); ++r) gGrid.SetText(r, 1, "");
}

int16_t ShownRows(const Table& table) {
    return int16_t(std::count_if(table.begin() + 1, table.end(), [](const PolarPlotRow& r) { return r.Shown; }));
}

}  // namespace Plot
