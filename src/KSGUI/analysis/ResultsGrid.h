// The results grid grdResults of the main window with its caption label
// lblResultsHeader and the four statistics column labels lblStatsHdr, as
// plain state. The results modules change it; the wx grid mirrors it while
// Redraw is on and catches up when Redraw comes back on. Texts are
// Windows-1252 bytes, as the libraries give them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Results {

// The system colours the grid takes its colours from.
enum class SystemColour : int16_t { WindowBackground, WindowText };

class GridState {
public:
    enum class Change { Shape, Cells, Colours, Visible, Header, Cursor, Redraw };
    using Listener = std::function<void(Change)>;

    GridState() { Reset(); }
    void SetListener(Listener listener) { listener_ = std::move(listener); }
    // One row, three columns, everything empty, normal colours, hidden.
    void Reset();

    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    // Rows and columns (-1 keeps the current count), one fixed column, the
    // width of the label column. Cells that stay keep their texts.
    void Setup(int16_t labelWidth, int rows, int cols);
    int16_t LabelWidth() const { return labelWidth_; }

    // "" for a cell outside the grid; a write outside it is ignored.
    const std::string& Text(int row, int col) const;
    void SetText(int row, int col, std::string_view text);

    bool Redraw() const { return redraw_; }
    void SetRedraw(bool on);

    int Row() const { return row_; }
    int Col() const { return col_; }
    void SetRow(int row);
    void SetCol(int col);

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    SystemColour BackColor() const { return back_; }
    SystemColour ForeColor() const { return fore_; }
    void SetColours(SystemColour back, SystemColour fore);
    bool Reversed() const { return back_ == SystemColour::WindowText; }

    // lblResultsHeader.
    const std::string& HeaderCaption() const { return header_; }
    bool HeaderVisible() const { return headerVisible_; }
    void SetHeaderCaption(std::string_view caption);
    void SetHeaderVisible(bool visible);

    // lblStatsHdr 0-3.
    const std::array<std::string, 4>& StatsHeaders() const { return statsHeaders_; }
    void SetStatsHeader(int i, std::string_view caption);

    // What a mirror has not taken yet: the cells whose text changed (row *
    // Cols() + column, each once, in the order they changed) and the kinds
    // of change that arrived while Redraw was off. A change of shape makes
    // every cell count as changed.
    const std::vector<int>& ChangedCells() const { return changed_; }
    void ClearChangedCells();
    bool Pending(Change change) const { return (pending_ & Bit(change)) != 0; }
    void ClearPending() { pending_ = 0; }

private:
    static uint32_t Bit(Change change) { return 1u << unsigned(change); }
    void Notify(Change change);
    void MarkCell(int index);

    Listener listener_;
    int rows_ = 1;
    int cols_ = 3;
    int16_t labelWidth_ = 0;
    std::vector<std::string> cells_;  // rows_ x cols_
    std::vector<int> changed_;        // indices into cells_
    std::vector<uint8_t> marked_;     // per cell: listed in changed_
    uint32_t pending_ = 0;            // Bit() of changes held back while Redraw is off
    bool redraw_ = true;
    int row_ = 0;
    int col_ = 0;
    bool visible_ = false;
    SystemColour back_ = SystemColour::WindowBackground;
    SystemColour fore_ = SystemColour::WindowText;
    std::string header_;
    bool headerVisible_ = true;
    std::array<std::string, 4> statsHeaders_;
};

// The main window's one results grid.
GridState& Grid();

}  // namespace Results
