/*
 * Keeps a grid's texts, colours, cursor and captions as plain state and tells one listener what
 * kind of change happened. The setters update their fields first and then go through Notify, which
 * calls the listener or, while redrawing is off, records the kind in pending_. Cell writes also
 * list the cell in changed_, with marked_ as the flag that keeps the list free of duplicates, so
 * cells_, marked_ and changed_ have to change together. ClearChangedCells and ClearPending are for
 * the mirror to call once it has caught up.
 */
#include "analysis/ResultsGrid.h"

#include <algorithm>

namespace Results {
namespace {
// Text returns a reference, so the empty answer needs an object that outlives the call.
const std::string kEmpty;
}

void GridState::Reset() {
    rows_ = 1;
    cols_ = 3;
    labelWidth_ = 0;
    cells_.assign(size_t(rows_ * cols_), std::string());
    changed_.clear();
    marked_.assign(cells_.size(), 0);
    pending_ = 0;
    // Redrawing has to be on before the Notify below, or the shape change would be held back
    // instead of sent.
    redraw_ = true;
    row_ = col_ = 0;
    visible_ = false;
    back_ = SystemColour::WindowBackground;
    fore_ = SystemColour::WindowText;
    header_.clear();
    headerVisible_ = true;
    statsHeaders_ = {};
    Notify(Change::Shape);
}

void GridState::Setup(int16_t labelWidth, int rows, int cols) {
    const int newRows = rows < 0 ? rows_ : std::max(rows, 1);
    const int newCols = cols < 0 ? cols_ : std::max(cols, 2);
    if (newRows != rows_ || newCols != cols_) {
        // Cells move between two strides, so the old cols_ stays in force until the loop is done:
        // going from 3 to 5 columns, cell (1, 2) moves from index 5 to index 7.
        std::vector<std::string> cells(size_t(newRows * newCols));
        for (int r = 0; r < std::min(rows_, newRows); ++r)
            for (int c = 0; c < std::min(cols_, newCols); ++c)
                cells[size_t(r * newCols + c)] = std::move(cells_[size_t(r * cols_ + c)]);
        cells_ = std::move(cells);
        rows_ = newRows;
        cols_ = newCols;
        // The shape's mirror takes every cell.
        changed_.clear();
        marked_.assign(cells_.size(), 0);
    }
    labelWidth_ = labelWidth;
    row_ = std::min(row_, rows_ - 1);
    col_ = std::min(col_, cols_ - 1);
    Notify(Change::Shape);
}

const std::string& GridState::Text(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return kEmpty;
    return cells_[size_t(row * cols_ + col)];
}

void GridState::SetText(int row, int col, std::string_view text) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    const int index = row * cols_ + col;
    std::string& cell = cells_[size_t(index)];
    if (cell == text) return;
    cell.assign(text);
    // Marked before the notification, so the listener already finds the cell in ChangedCells.
    MarkCell(index);
    Notify(Change::Cells);
}

void GridState::MarkCell(int index) {
    if (marked_[size_t(index)]) return;
    marked_[size_t(index)] = 1;
    changed_.push_back(index);
}

void GridState::ClearChangedCells() {
    for (int i : changed_) marked_[size_t(i)] = 0;
    changed_.clear();
}

void GridState::SetRedraw(bool on) {
    if (redraw_ == on) return;
    redraw_ = on;
    Notify(Change::Redraw);
}

void GridState::SetRow(int row) {
    row_ = std::clamp(row, 0, rows_ - 1);
    Notify(Change::Cursor);
}

void GridState::SetCol(int col) {
    col_ = std::clamp(col, 0, cols_ - 1);
    Notify(Change::Cursor);
}

void GridState::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Notify(Change::Visible);
}

void GridState::SetColours(SystemColour back, SystemColour fore) {
    if (back_ == back && fore_ == fore) return;
    back_ = back;
    fore_ = fore;
    Notify(Change::Colours);
}

void GridState::SetHeaderCaption(std::string_view caption) {
    if (header_ == caption) return;
    header_.assign(caption);
    Notify(Change::Header);
}

void GridState::SetHeaderVisible(bool visible) {
    if (headerVisible_ == visible) return;
    headerVisible_ = visible;
    Notify(Change::Header);
}

void GridState::SetStatsHeader(int i, std::string_view caption) {
    if (i < 0 || i >= int(statsHeaders_.size()) || statsHeaders_[size_t(i)] == caption) return;
    statsHeaders_[size_t(i)].assign(caption);
    Notify(Change::Header);
}

void GridState::Notify(Change change) {
    // While redrawing is suspended the form waits for the Redraw change,
    // which names what it held back.
    if (!redraw_ && change != Change::Redraw) {
        // Only the kind is kept, so ten writes held back leave one Cells bit; the cells themselves
        // are in changed_.
        pending_ |= Bit(change);
        return;
    }
    if (listener_) listener_(change);
}

GridState& Grid() {
    static GridState grid;
    return grid;
}

}  // namespace Results
