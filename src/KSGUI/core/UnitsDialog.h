// The Units dialog: the operator chooses the system unit of the categories
// Spatial, XY Position, Power, Intensity and Time. The choice is a working
// copy until OK, which makes it the selected units, saves them to the main
// settings file and rebuilds every display that shows values in them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Units.h"

class UnitsDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };

    static constexpr int kRows = 5;  // row i shows category i + 1
    static constexpr const char* kCaption = "System Units";
    static constexpr int kHelpContext = 337;
    static constexpr const char* kHelpTopic = "Units_Command.htm";
    static constexpr const char* kDirections =
        "The system units determine how values are displayed in dialog boxes and the status bar. Note that they "
        "do not affect display of calculation results. Result units can be selected in the Calculations dialog.";

    struct Row {
        std::string Caption;
        Units::UnitCombo Combo;
        std::string Description;
    };

    // Fills the rows and the working copy from the selected units.
    void Load();
    // The operator (or Load) picked entry `entry` of row `row`.
    void ChooseUnit(int row, int entry);
    void Click(int16_t button);

    const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The working copy of a category (1..5).
    const UnitRecord& Working(int category) const { return working_[static_cast<size_t>(category)]; }
    bool Closed() const { return closed_; }

private:
    void Ok();
    void Close();

    std::array<Row, kRows> rows_;
    std::array<UnitRecord, Units::kCategoryCount + 1> working_{};
    bool closed_ = false;
};
