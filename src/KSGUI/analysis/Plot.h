// The polar plot's statistics table below the image pane: its nine rows
// (row 0 unused), which of them are shown for the plot settings, their
// values as texts, and the two-column grid grdPlotResults that shows the
// captions and texts. The values of rows 1 to 6 come from the polar
// statistics of the results; rows 7 and 8 from the tracked calculation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kscalc32.h"
#include "ks_records.h"
#include "ksview32.h"

namespace Plot {

// A value that could not be computed.
constexpr float kInvalid = -5555.0f;

enum RowKindValue : int16_t { SingleValue = 1, Position = 4 };

struct PolarPlotRow {
    int16_t ItemId = 0;
    bool Shown = false;
    int16_t RowKind = 0;
    float RowValues[3] = {};
    UnitRecord RowUnit{};
    char RowName[32] = {};
    char ValueText[40] = {};
};

using Table = std::array<PolarPlotRow, 9>;
constexpr int16_t kLastRow = 8;

// The program's table.
extern Table PolarStatistics;

// grdPlotResults: a caption column and a value column.
class PolarGrid {
public:
    int Rows() const { return int(cells_.size()); }
    void SetRows(int rows);
    const std::string& Text(int row, int col) const;
    void SetText(int row, int col, const std::string& text);
    // Every write happens between redraw off and on; the window shows the
    // grid again when redraw comes back on.
    bool Redraw() const { return redraw_; }
    void SetRedraw(bool on);
    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    std::vector<std::array<std::string, 2>> cells_;
    bool redraw_ = true;
    std::function<void()> listener_;
};

PolarGrid& Grid();

// Defines the rows, every one hidden.
void InitPolarPlotTable(Table& table);
// The rows a plot shows, their units refreshed from the selected units.
void SelectPolarPlotRows(Table& table, const PlotSpec& plot);
void FormatPolarPlotValues(Table& table, int16_t last);
void FillPolarPlotValues(Table& table, int16_t last);
// Writes the captions of the shown rows; the width of column 0 in pixels
// (the widest caption times 1.05).
int16_t FillPolarPlotCaptions(Table& table, int16_t last);
// Empties the value cells; the captions stay.
void ClearPolarPlotValues();

// The number of shown rows.
int16_t ShownRows(const Table& table);

}  // namespace Plot
