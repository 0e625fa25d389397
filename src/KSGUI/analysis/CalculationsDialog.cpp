/*
 * Runs the dialog in which calculations are chosen and their parameters, units and pass/fail
 * limits edited. InitOutline flattens the catalogue into nodes_, and UpdateUI fills panels_ and
 * boxes_ from the selected node. Edits go straight into the shared CalcCatalogue, through
 * LeaveBox, CommitAndCheck or the check-box methods, so Cancel has to reload the settings, while
 * OK applies and saves them. Load has to run first, as the other methods go by the nodes and the
 * selection it sets up.
 */
#include "analysis/CalculationsDialog.h"

#include <cstdio>

#include "analysis/AnalysisLinks.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Tools.h"

// Key of the node that was selected at the last button click; it outlives the dialog so that Load
// can return there.
int16_t gnLastCalcKey = 0;

namespace {

using calcs::CalcCatalogue;

// Positions in the catalogue, counted from 1 across all groups as InitOutline counts them. Item 7
// can take its parameter as a fluence level, shown with the unit of item 6.
constexpr int16_t kFluenceItem = 7;
constexpr int16_t kFluenceUnitItem = 6;

std::string Trim(std::string_view text) {
    // Strips spaces only: "  mJ " has b = 2 and its last letter at 3, so 3 - 2 + 1 = 2 characters
    // remain. A text of spaces alone returns empty before that subtraction.
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(' ') - b + 1));
}

std::string PlainNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return buf;
}

// A parameter box: held to the parameter's range.
bool SetParam(const std::string& text, CalcParam& block) {
    return Units::SetTypedValue(text, block.Unit, Units::Factor::X, Units::Bounds{block.Min, block.Max},
                                block.Value);
}

std::string Text(const char* field, size_t size) { return Globals::BytesToText(std::span<const char>(field, size), size); }

// These helpers rely on the limit boxes standing last in Box, minimum and maximum by turns. Offset
// 3 from TxtPFMin0 is row 3 / 2 = 1 and odd, so it is the maximum of the second row.
bool IsLimit(CalculationsDialog::Box box) { return box >= CalculationsDialog::TxtPFMin0; }
int RowOfBox(CalculationsDialog::Box box) { return (box - CalculationsDialog::TxtPFMin0) / 2; }
bool IsMax(CalculationsDialog::Box box) { return (box - CalculationsDialog::TxtPFMin0) % 2 == 1; }
CalculationsDialog::Box MinBox(int row) { return CalculationsDialog::Box(CalculationsDialog::TxtPFMin0 + 2 * row); }
CalculationsDialog::Box MaxBox(int row) { return CalculationsDialog::Box(CalculationsDialog::TxtPFMax0 + 2 * row); }

}  // namespace

void CalculationsDialog::Load() {
    closed_ = false;
    InitOutline();
    selected_ = NodeCount() >= 1 ? 1 : 0;
    changed_ = false;
    // The outline must be built before the key can be looked up in it. A key that is 0 or not in
    // the outline gives 0, and the first node stays selected.
    const int n = IDToOutlineIndex(gnLastCalcKey);
    if (n > 0 && n <= NodeCount()) selected_ = n;
    previous_ = selected_;
    typed_ = false;
    helpContext_ = kHelpContext;
    UpdateUI(selected_);
}

void CalculationsDialog::InitOutline() {
    // Node 0 is a placeholder: real nodes start at 1, so that 0 can mean no parent or no
    // selection.
    nodes_.assign(1, Node{});
    const calcs::CalcCatalogueRecord& c = CalcCatalogue;
    int16_t index = 0;
    int group = 0;
    for (int16_t category = 1; category <= c.NumCategories; ++category) {
        // The group number runs on across the categories: with two groups in category 1, the first
        // of category 2 is number 3. The NumGroups test ends the walk if the category counts add
        // up to more.
        for (int g = 0; g < c.GroupsPerCategory[size_t(category)] && group < c.NumGroups; ++g) {
            ++group;
            const CalcGroup& rec = c.Groups[size_t(group)];
            int groupNode = 0;
            if (rec.Active && rec.ShowGroupName) {
                Node n;
                n.Category = category;
                n.Group = int16_t(group);
                n.Text = calcs::GroupName(rec);
                nodes_.push_back(n);
                groupNode = NodeCount();
            }
            for (int k = 0; k < c.ItemsPerGroup[size_t(group)]; ++k) {
                // Counted before the Shown test, so that a hidden item uses up its number and
                // Index stays the item's place in CalcCatalogue. With the second of three items
                // hidden, the nodes carry 1 and 3.
                ++index;
                const CalcItem& item = c.Items[size_t(index)];
                if (!item.Shown) continue;
                Node n;
                n.Category = category;
                n.Key = item.Key;
                n.Index = index;
                n.Group = int16_t(group);
                n.Parent = rec.ShowGroupName ? groupNode : 0;
                n.Text = calcs::ItemName(item);
                n.Checked = item.CalcOn != 0;
                nodes_.push_back(n);
            }
        }
    }
    for (int n = 1; n <= NodeCount(); ++n) nodes_[size_t(n)].Expanded = LowerLevelHasCalcsOn(n);
    selected_ = NodeCount() >= 1 ? 1 : 0;
}

// Children follow their parent directly in nodes_, so the scan can stop at the first node with
// another parent. A change to the order in InitOutline would break this.
bool CalculationsDialog::LowerLevelHasCalcsOn(int node) const {
    for (int n = node + 1; n <= NodeCount() && nodes_[size_t(n)].Parent == node; ++n)
        if (nodes_[size_t(n)].Index > 0 && calcs::IsCalcOn(nodes_[size_t(n)].Index)) return true;
    return false;
}

int CalculationsDialog::IDToOutlineIndex(int16_t key) const {
    if (key <= 0) return 0;
    for (int n = 1; n <= NodeCount(); ++n)
        if (nodes_[size_t(n)].Key == key) return n;
    return 0;
}

// Can be null, so callers test it. The pointer leads into CalcCatalogue, and a write through it
// changes the shared settings.
CalcItem* CalculationsDialog::SelectedItem() {
    if (selected_ < 1 || selected_ > NodeCount()) return nullptr;
    return CalcCatalogue.Item(nodes_[size_t(selected_)].Index);
}

CalcGroup* CalculationsDialog::SelectedGroup() {
    if (selected_ < 1 || selected_ > NodeCount()) return nullptr;
    return CalcCatalogue.Group(nodes_[size_t(selected_)].Group);
}

// Text and shown_ are set together, so that a box filled by the program does not count as edited
// in TakeEdit.
void CalculationsDialog::SetBox(Box box, const std::string& text, bool visible) {
    boxes_[size_t(box)].Text = shown_[size_t(box)] = text;
    boxes_[size_t(box)].Visible = visible;
}

UnitRecord* CalculationsDialog::BoxUnit(Box box) {
    if (box == TxtGroupParam0 || box == TxtGroupParam1) {
        CalcGroup* g = SelectedGroup();
        return g ? &(box == TxtGroupParam0 ? g->Param0 : g->Param1).Unit : nullptr;
    }
    CalcItem* item = SelectedItem();
    if (!item) return nullptr;
    return box == TxtCalcParam ? &item->Param0.Unit : &item->Unit;
}

void CalculationsDialog::UpdateUI(int node) {
    // While busy_ is set, KeyPress, SetBoxText and LeaveBox do nothing, so filling the boxes is
    // not taken for typing. Each way out of this method has to clear it.
    busy_ = true;
    panels_ = Panels{};
    for (ValueBox& b : boxes_) b = ValueBox{};
    if (node < 1 || node > NodeCount() || nodes_[size_t(node)].Group == 0) {
        busy_ = false;
        return;
    }
    const Node& nd = nodes_[size_t(node)];
    CalcGroup* group = CalcCatalogue.Group(nd.Group);
    panels_.GroupPanel = true;
    panels_.ItemPanel = nd.Index != 0;

    if (group && group->Active && group->ShowGroupName) {
        panels_.GroupName = true;
        panels_.GroupNameText = calcs::GroupName(*group);
        CalcParam* blocks[2] = {&group->Param0, &group->Param1};
        for (int i = 0; i < 2; ++i) {
            CalcParam& b = *blocks[i];
            if (!b.InUse) continue;
            panels_.GroupParams[size_t(i)] = ParamRow{true, Text(b.Label, sizeof b.Label), Units::UnitName(b.Unit)};
            SetBox(i == 0 ? TxtGroupParam0 : TxtGroupParam1, Units::FormatValueX(b.Value, b.Unit));
            panels_.GroupNameAtParams = true;
        }
    } else {
        panels_.GroupPanel = false;
    }

    CalcItem* item = CalcCatalogue.Item(nd.Index);
    if (panels_.ItemPanel && item && item->Shown) {
        panels_.ItemName = calcs::ItemName(*item);
        panels_.ItemOn = item->CalcOn != 0;
        panels_.UseFluenceVisible = nd.Index == kFluenceItem;
        panels_.Iso = item->Iso != 0;
        panels_.Format = Text(item->Format, sizeof item->Format);
        Units::FillUnitCombo(panels_.UnitsCombo, item->Unit);
        if (item->Param0.InUse) {
            const CalcItem* fluence = CalcCatalogue.Item(kFluenceUnitItem);
            fluenceUnitText_ = " [" + Trim(fluence ? Units::UnitName(fluence->Unit) : std::string()) + "]";
            if (nd.Index == kFluenceItem && item->FluenceOn == 1)
                ShowFluenceParam(*item);
            else
                ShowOwnParam(*item);
            panels_.UseFluence = nd.Index == kFluenceItem && item->FluenceOn == 1;
        }
        FillPassFail(*item);
    } else {
        panels_.ItemPanel = false;
    }
    busy_ = false;
}

void CalculationsDialog::ShowOwnParam(CalcItem& item) {
    panels_.ItemParam = ParamRow{true, Text(item.Param0.Label, sizeof item.Param0.Label), Units::UnitName(item.Param0.Unit)};
    SetBox(TxtCalcParam, Units::FormatValueX(item.Param0.Value, item.Param0.Unit));
}

// A stored level of 0 counts as not set, and the parameter's own value is shown in its place.
void CalculationsDialog::ShowFluenceParam(const CalcItem& item) {
    panels_.ItemParam =
        ParamRow{true, Links::Analysis().IsCWMode() ? "Power Density" : "Fluence Value", fluenceUnitText_};
    CalcParam param = item.Param0;
    SetBox(TxtCalcParam, item.FluenceVal != 0 ? PlainNumber(item.FluenceVal) : Units::FormatValueX(param.Value, param.Unit));
}

void CalculationsDialog::FillPassFail(CalcItem& item) {
    Panels& p = panels_;
    p.PassFailOn = item.PFOn != 0;
    for (LimitRow& r : p.Limits) r = LimitRow{};
    // ChooseUnit calls this without a full UpdateUI, so the limit boxes must be cleared here as
    // well.
    for (int row = 0; row < 3; ++row) {
        boxes_[size_t(MinBox(row))] = ValueBox{};
        boxes_[size_t(MaxBox(row))] = ValueBox{};
    }
    const std::string unit = Units::UnitName(item.Unit);
    int rows = 0;
    // The kind sets the number of ranges, and PFSingleRange cuts it to one: kind 3 shows three
    // rows, or one with the flag set. Kind 4 is a centre and a radius: row 0 takes X and Y, row 1
    // stays empty, and the radius goes into the maximum box of row 2 although its value is
    // PFMax[0].
    switch (item.PFKind) {
        case 1: rows = 1; break;
        case 2: rows = item.PFSingleRange ? 1 : 2; break;
        case 3: rows = item.PFSingleRange ? 1 : 3; break;
        case 4:
            p.PassFailFrame = true;
            p.MinCaption = "X";
            p.MaxCaption = "Y";
            p.Limits[0] = LimitRow{true, "Center", unit};
            SetBox(TxtPFMin0, Units::FormatValueX(item.PFCenterX, item.Unit));
            SetBox(TxtPFMax0, Units::FormatValueY(item.PFCenterY, item.Unit));
            p.Limits[2] = LimitRow{true, "Maximum Radius from Center", unit};
            SetBox(TxtPFMax2, Units::FormatValueX(item.PFMax[0], item.Unit));
            return;
        default: p.PassFailFrame = false; return;
    }
    p.PassFailFrame = true;
    p.MinCaption = "Minimum";
    p.MaxCaption = "Maximum";
    for (int row = 0; row < rows; ++row) {
        // Only the second range of a pair is a Y value.
        const bool y = item.PFKind == 2 && row == 1;
        p.Limits[size_t(row)] = LimitRow{true, Text(item.PFLabel[row], sizeof item.PFLabel[row]), unit};
        SetBox(MinBox(row), y ? Units::FormatValueY(item.PFMin[row], item.Unit) : Units::FormatValueX(item.PFMin[row], item.Unit));
        SetBox(MaxBox(row), y ? Units::FormatValueY(item.PFMax[row], item.Unit) : Units::FormatValueX(item.PFMax[row], item.Unit));
    }
}

void CalculationsDialog::StoreLimit(Box box) {
    CalcItem* item = SelectedItem();
    if (!item) return;
    const std::string& text = boxes_[size_t(box)].Text;
    const int row = RowOfBox(box);
    if (item->PFKind == 4) {
        if (row == 0) {
            // The centre is taken as typed, without a range: X in the
            // minimum box, Y in the maximum box.
            if (IsMax(box))
                Units::SetTypedValue(text, item->Unit, Units::Factor::Y, std::nullopt, item->PFCenterY);
            else
                Units::SetTypedValue(text, item->Unit, Units::Factor::X, std::nullopt, item->PFCenterX);
        } else if (row == 2 && IsMax(box)) {
            Units::SetTypedValue(text, item->Unit, Units::Factor::X, Units::Bounds{item->PFLow[0], item->PFHigh[0]},
                                 item->PFMax[0]);
        }
        return;
    }
    // Only the second range of a pair is a Y value.
    const Units::Factor factor = item->PFKind == 2 && row == 1 ? Units::Factor::Y : Units::Factor::X;
    // Both limits of a row are held to the same PFLow to PFHigh range but not to each other;
    // CommitAndCheck compares them.
    Units::SetTypedValue(text, item->Unit, factor, Units::Bounds{item->PFLow[row], item->PFHigh[row]},
                         IsMax(box) ? item->PFMax[row] : item->PFMin[row]);
}

// Stores the edited boxes of the selected node, then answers false if a minimum lies above its
// maximum: 5 and 5 pass, 5 and 3 do not. The comparison reads the stored values, so it also covers
// limits that LeaveBox took in earlier.
bool CalculationsDialog::CommitAndCheck() {
    // Only boxes whose text was edited are read again (see LeaveBox).
    auto edited = [this](Box b) { return boxes_[size_t(b)].Visible && TakeEdit(b); };
    if (CalcGroup* g = SelectedGroup()) {
        if (edited(TxtGroupParam0) && SetParam(boxes_[TxtGroupParam0].Text, g->Param0))
            changed_ = true;
        if (edited(TxtGroupParam1) && SetParam(boxes_[TxtGroupParam1].Text, g->Param1))
            changed_ = true;
    }
    CalcItem* item = SelectedItem();
    if (!item) return true;
    if (edited(TxtCalcParam) && SetParam(boxes_[TxtCalcParam].Text, item->Param0))
        changed_ = true;
    for (int b = TxtPFMin0; b <= TxtPFMax2; ++b)
        if (edited(Box(b))) StoreLimit(Box(b));
    if (item->PFKind == 4) return true;
    for (int row = 0; row < 3; ++row)
        if (item->PFMax[row] < item->PFMin[row]) return false;
    return true;
}

void CalculationsDialog::CalcSelect(int node) {
    if (node < 1 || node > NodeCount()) return;
    // Must come before selected_ changes, because CommitAndCheck finds its item through it. On a
    // range error the selection goes to previous_, and UpdateUI fills the boxes from the catalogue
    // again.
    if (typed_ && !CommitAndCheck()) {
        Ports::MsgBox(kRangeError, Ports::vbOKOnly, kRangeErrorTitle);
        node = previous_;
    }
    typed_ = false;
    selected_ = node;
    UpdateUI(node);
    previous_ = node;
}

void CalculationsDialog::SelectNode(int node) { CalcSelect(node); }

void CalculationsDialog::SetExpanded(int node, bool expanded) {
    if (node < 1 || node > NodeCount()) return;
    nodes_[size_t(node)].Expanded = expanded;
    CalcSelect(node);
}

void CalculationsDialog::CheckNode(int node, bool checked) {
    if (node < 1 || node > NodeCount()) return;
    Node& nd = nodes_[size_t(node)];
    nd.Checked = checked;
    // A group heading has Index 0 and changes only its own tick. For an item the catalogue is
    // switched before CalcSelect, so that the panel is filled with the new state.
    if (nd.Index > 0) {
        int16_t index = nd.Index;
        calcs::SetCalcOn(index, nd.Group, checked);
        changed_ = true;
    }
    CalcSelect(node);
}

void CalculationsDialog::CheckCalcNameOn(bool checked) {
    if (selected_ < 1 || selected_ > NodeCount()) return;
    Node& nd = nodes_[size_t(selected_)];
    if (nd.Index <= 0) return;
    int16_t index = nd.Index;
    calcs::SetCalcOn(index, nd.Group, checked);
    // The outline and the panel each hold a copy of the tick, and no UpdateUI follows, so both are
    // set here.
    nd.Checked = checked;
    panels_.ItemOn = checked;
    changed_ = true;
}

void CalculationsDialog::CheckPassFailOn(bool checked) {
    if (selected_ < 1 || selected_ > NodeCount() || nodes_[size_t(selected_)].Index <= 0) return;
    calcs::SetPassFailOn(nodes_[size_t(selected_)].Index, checked);
    panels_.PassFailOn = checked;
}

void CalculationsDialog::ChooseUnit(int listIndex) {
    CalcItem* item = SelectedItem();
    if (!item || !panels_.UnitsCombo.Visible || listIndex < 0) return;
    // A unit id is the category times 100 plus the place counted from 1: listIndex 1 in category 3
    // gives 302. The combo must therefore list the units of a category in the order of their ids.
    const int16_t id = int16_t(Units::GetUnitCategory(item->Unit.UnitId) * 100 + listIndex + 1);
    item->Unit = Units::GetUnitRecord(id);
    panels_.UnitsCombo.ListIndex = listIndex;
    busy_ = true;
    FillPassFail(*item);
    busy_ = false;
}

void CalculationsDialog::CheckUseFluence(bool checked) {
    CalcItem* item = SelectedItem();
    // A null item ends the test first, so selected_ is in range when it is used as an index.
    if (!item || nodes_[size_t(selected_)].Index != kFluenceItem) return;
    busy_ = true;
    if (!checked) {
        panels_.ItemParam.Label = Text(item->Param0.Label, sizeof item->Param0.Label);
        panels_.ItemParam.Unit = Units::UnitName(item->Param0.Unit);
        // Tested before SetFluenceOn is called, so it tells whether the level was in use until
        // now. Only then does the parameter go back to 86.5; otherwise its value stays.
        if (item->FluenceOn == 1) {
            SetBox(TxtCalcParam, "86.5");
            item->Param0.Value = Units::ParseValueX("86.5", item->Param0.Unit);
            item->FluenceVal = 0;
        }
        calcs::SetFluenceOn(kFluenceItem, false);
    } else {
        panels_.ItemParam.Label = Links::Analysis().IsCWMode() ? "Power Density" : "Fluence Value";
        panels_.ItemParam.Unit = fluenceUnitText_;
        // If already on, the stored level is shown again. If switched on just now, parameter and
        // level both start from 0.
        if (item->FluenceOn == 1) {
            SetBox(TxtCalcParam, PlainNumber(item->FluenceVal));
        } else {
            item->Param0.Value = 0;
            item->FluenceVal = 0;
            SetBox(TxtCalcParam, "0");
        }
        calcs::SetFluenceOn(kFluenceItem, true);
    }
    panels_.UseFluence = checked;
    busy_ = false;
}

void CalculationsDialog::KeyPress(Box box, int16_t& key) {
    if (busy_) return;
    if (UnitRecord* unit = BoxUnit(box)) Units::FilterUnitKeyPress(*unit, key);
    // Set whatever the filter did with the key. CalcSelect commits and checks the boxes only when
    // this is set.
    typed_ = true;
}

void CalculationsDialog::SetBoxText(Box box, const std::string& text) {
    if (!busy_) boxes_[size_t(box)].Text = text;
}

// Reports each edit once: shown_ takes over the text, so a box stored by LeaveBox is not read a
// second time by CommitAndCheck.
bool CalculationsDialog::TakeEdit(Box box) {
    if (boxes_[size_t(box)].Text == shown_[size_t(box)]) return false;
    shown_[size_t(box)] = boxes_[size_t(box)].Text;
    return true;
}

void CalculationsDialog::LeaveBox(Box box) {
    if (busy_ || !boxes_[size_t(box)].Visible) return;
    // A box left as it was shown keeps its value exactly: its text, read
    // again, could round it.
    if (!TakeEdit(box)) {
        UpdateUI(selected_);
        return;
    }
    const std::string text = boxes_[size_t(box)].Text;
    if (box == TxtCalcParam) {
        CalcItem* item = SelectedItem();
        if (!item) return;
        if (nodes_[size_t(selected_)].Index == kFluenceItem && item->FluenceOn == 1) {
            // The fluence level as typed; the parameter the same number in
            // its own unit, not held to its range.
            item->FluenceVal = Globals::Val(text);
            Units::SetTypedValue(text, item->Param0.Unit, Units::Factor::X, std::nullopt, item->Param0.Value);
        } else if (SetParam(text, item->Param0)) {
            changed_ = true;
        }
    } else if (box == TxtGroupParam0 || box == TxtGroupParam1) {
        CalcGroup* g = SelectedGroup();
        if (!g) return;
        if (SetParam(text, box == TxtGroupParam0 ? g->Param0 : g->Param1)) changed_ = true;
    } else if (IsLimit(box)) {
        StoreLimit(box);
    }
    // Shows the value as stored, which can differ from the typed text when it was held to a range.
    UpdateUI(selected_);
}

void CalculationsDialog::CloseWith(bool ok) {
    Links::AnalysisLinks& links = Links::Analysis();
    const std::string ini = links.MainIniPath();
    if (!ok) {
        // The library reads its sections again and the copy follows.
        calcs::LoadCalcSettings(ini);
        closed_ = true;
        return;
    }
    calcs::ApplyCalcCatalogue();
    calcs::SaveCalcSettings(ini);
    // Set when a calculation is switched or a parameter stored through SetParam. Limits and units
    // leave it alone, so a change to them does not by itself empty the sample buffer.
    if (changed_) links.SetResetSampleBuffer();
    Results::RebuildResultsGrid();
    Results::ShowSampleResults();
    links.OnResizeSession();
    Results::UpdatePolarStatistics();
    links.SetPolarPlotTarget();
    IniFiles::WriteOnOff("Misc", "LowOnPass", calcs::TtlPolarity, ini);
    closed_ = true;
}

void CalculationsDialog::Click(int16_t button) {
    // Done for each button, so that Cancel keeps the place in the outline too.
    if (selected_ >= 1 && selected_ <= NodeCount()) gnLastCalcKey = nodes_[size_t(selected_)].Key;
    switch (button) {
        case OK:
            // With the settings locked and no authorisation, OK ends as Cancel does: the edits are
            // dropped and the dialog closes.
            if (gbSettingsLocked && !Tools::AuthorizeProtectedAction()) {
                CloseWith(false);
                return;
            }
            // On a range error nothing is applied or saved, and the dialog stays open.
            if (!CommitAndCheck()) {
                Ports::MsgBox(kRangeError, Ports::vbOKOnly, kRangeErrorTitle);
                selected_ = previous_;
                typed_ = false;
                UpdateUI(selected_);
                return;
            }
            CloseWith(true);
            return;
        case Cancel: CloseWith(false); return;
        case FaultActions:
            if (OnFaultActions) OnFaultActions();
            return;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); return;
        default: return;
    }
}
