/*
 * Lets the operator pick a unit for each category and commits the picks together. Load fills the
 * lists and copies the current selection into working_, and ChooseUnit changes only that copy. Ok
 * writes it to GlobalUnits after the authorisation, saves it and refreshes the displays; Cancel
 * drops it. Rows count from 0 and categories from 1, hence the shifts by one.
 */
#include "core/UnitsDialog.h"

#include "core/CoreLinks.h"
#include "core/Ports.h"
#include "core/Setup.h"
#include "core/StatusMessages.h"
#include "core/Tools.h"

void UnitsDialog::Load() {
    for (int i = 1; i <= kRows; ++i) {
        Row& row = rows_[static_cast<size_t>(i - 1)];
        row.Caption = Units::gsUnitCategoryNames[static_cast<size_t>(i)];
        row.Description = Units::gsUnitCategoryNotes[static_cast<size_t>(i)];
        // The id of row 1, such as 201 for category 2, serves only to get the full list of the
        // category; the real selection follows in the second loop.
        Units::FillUnitCombo(row.Combo, Units::GetUnitRecord(Units::MakeUnitId(static_cast<int16_t>(i), 1)));
    }
    for (int i = 1; i <= kRows; ++i) {
        // The copy comes first, so when no entry matches, ChooseUnit returns early and Ok writes
        // back the same unit.
        working_[static_cast<size_t>(i)] = Units::GlobalUnits[i];
        // Selecting by program runs the choice as a click would; a unit that
        // is not in the list (the default record) leaves no entry selected.
        Units::UnitCombo& combo = rows_[static_cast<size_t>(i - 1)].Combo;
        const int entry = Units::GetUnitIndex(working_[static_cast<size_t>(i)].UnitId) - 1;
        combo.ListIndex = entry >= 0 && entry < static_cast<int>(combo.Items.size()) ? entry : -1;
        ChooseUnit(i - 1, combo.ListIndex);
    }
}

void UnitsDialog::ChooseUnit(int row, int entry) {
    if (row < 0 || row >= kRows) return;
    Units::UnitCombo& combo = rows_[static_cast<size_t>(row)].Combo;
    if (!combo.Visible || entry < 0 || entry >= static_cast<int>(combo.Items.size())) return;
    combo.ListIndex = entry;
    const auto category = static_cast<int16_t>(row + 1);
    // Entry 2 of row 0 becomes id 103. The record comes from the table, so the list must show the
    // table rows without gaps.
    working_[static_cast<size_t>(category)] =
        Units::GetUnitRecord(Units::MakeUnitId(category, static_cast<int16_t>(entry + 1)));
}

void UnitsDialog::Click(int16_t button) {
    switch (button) {
        case OK:
            Ok();
            break;
        case Cancel:
            Close();
            break;
        case Help:
            Ports::Ui().ShowHelp(kHelpTopic);
            break;
        default:
            break;
    }
}

void UnitsDialog::Close() {
    closed_ = true;
    Links::Core().SetStatusPanel(StatusBar::SetupPanelsMessage, true);
}

void UnitsDialog::Ok() {
    if (!Tools::AuthorizeProtectedAction()) {
        // A refused authorisation ends the dialog like Cancel, and the picks are lost.
        Close();
        return;
    }
    for (int16_t n = 1; n <= kRows; ++n) Units::SetGlobalUnit(n, working_[static_cast<size_t>(n)]);
    Links::CoreLinks& links = Links::Core();
    Setup::SaveUnitSettings(links.MainIniPath());
    links.ApplyCalcCatalogue();
    links.BuildResultRows();
    links.FillRowLabels();
    // The result rows and labels are rebuilt in any case, but sample values only when there is a
    // sample to show.
    if (links.GetSampleCount() > 0) links.ShowSampleResults();
    if (links.StatsOn()) links.ShowStatistics();
    links.SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    links.SelectPolarPlotRows();
    links.FillPolarPlotCaptions();
    if (links.GetSampleCount() > 0) links.UpdatePolarStatistics();
    closed_ = true;
}
