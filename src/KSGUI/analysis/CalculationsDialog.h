// The Calculations dialog frmCalculations: the tree of groups and items
// ("Available Calculations") and, for the selected node, the group panel,
// the item panel and the pass/fail limits. It edits the program's catalogue
// copy directly; OK sends it to the library, saves it and refreshes the
// results, Cancel reloads it from the main settings file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Units.h"
#include "kscalc32.h"

// The key of the node selected when the dialog last closed (0 at start-up).
extern int16_t gnLastCalcKey;

class CalculationsDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, FaultActions = 2, Help = 3 };
    // The value boxes.
    enum Box : int16_t {
        TxtGroupParam0,
        TxtGroupParam1,
        TxtCalcParam,
        TxtPFMin0,
        TxtPFMax0,
        TxtPFMin1,
        TxtPFMax1,
        TxtPFMin2,
        TxtPFMax2,
    };
    static constexpr int kBoxCount = 9;

    static constexpr const char* kCaption = "Calculations";
    static constexpr const char* kHelpTopic = "Calculations_Command.htm";
    static constexpr int kHelpContext = 332;
    static constexpr const char* kRangeError =
        "A Pass Fail range Minimum is larger than its maximum. Please correct the error and continue.";
    static constexpr const char* kRangeErrorTitle = "Pass Fail Range Error";

    // One node of trvCalcs and its entry of the node table.
    struct Node {
        int16_t Category = 0;
        int16_t Key = 0;    // 0 for a group node
        int16_t Index = 0;  // catalogue index; 0 for a group node
        int16_t Group = 0;
        int Parent = 0;  // node number of the parent, 0 at the top level
        std::string Text;  // Windows-1252
        bool Checked = false;
        bool Expanded = false;
    };

    struct ValueBox {
        std::string Text;
        bool Visible = false;
    };
    struct ParamRow {
        bool Visible = false;
        std::string Label;
        std::string Unit;
    };
    struct LimitRow {
        bool Visible = false;
        std::string Label;  // lblPFLabel
        std::string Unit;   // lblPFUnit
    };
    // The panels as shown.
    struct Panels {
        bool GroupPanel = false;
        bool GroupName = false;
        std::string GroupNameText;  // lblGroupName
        bool GroupNameAtParams = false;  // above the parameter labels, else at the first box's height
        std::array<ParamRow, 2> GroupParams;
        bool ItemPanel = false;
        std::string ItemName;  // chkCalcNameOn
        bool ItemOn = false;
        bool Iso = false;
        std::string Format;  // txtCalcFormat
        Units::UnitCombo UnitsCombo;
        ParamRow ItemParam;
        bool UseFluenceVisible = false;
        bool UseFluence = false;
        bool PassFailFrame = false;
        bool PassFailOn = false;
        std::string MinCaption = "Minimum", MaxCaption = "Maximum";
        std::array<LimitRow, 3> Limits;
    };

    // Builds the tree, selects the node of gnLastCalcKey (or node 1) and
    // fills its panels.
    void Load();

    int NodeCount() const { return int(nodes_.size()) - 1; }
    // Nodes 1..NodeCount().
    const Node& NodeAt(int n) const { return nodes_[size_t(n)]; }
    int Selected() const { return selected_; }
    int PreviousNode() const { return previous_; }
    const Panels& Shown() const { return panels_; }
    const ValueBox& BoxAt(Box box) const { return boxes_[size_t(box)]; }
    bool Changed() const { return changed_; }
    bool Typed() const { return typed_; }
    int HelpContext() const { return helpContext_; }

    void InitOutline();
    bool LowerLevelHasCalcsOn(int node) const;
    void UpdateUI(int node);
    int IDToOutlineIndex(int16_t key) const;
    void CalcSelect(int node);

    // ---- what the operator does
    // A click in the tree; expanding or collapsing a node selects it too.
    void SelectNode(int node);
    // A double click or Enter in the tree.
    void RefreshSelected() { UpdateUI(selected_); }
    // The check box of a tree node.
    void CheckNode(int node, bool checked);
    void SetExpanded(int node, bool expanded);
    void CheckCalcNameOn(bool checked);
    void CheckPassFailOn(bool checked);
    void ChooseUnit(int listIndex);
    void CheckUseFluence(bool checked);
    // A key typed into a box: passes the box's unit filter (0 when dropped)
    // and marks the boxes as typed.
    void KeyPress(Box box, int16_t& key);
    // The box's text as the control holds it now (taken while not busy).
    void SetBoxText(Box box, const std::string& text);
    // The focus leaves a box: its text is stored.
    void LeaveBox(Box box);
    void Click(int16_t button);
    bool Closed() const { return closed_; }

    // Opens the Fault Actions dialog; the form puts its own in.
    std::function<void()> OnFaultActions;

private:
    // The box was edited since the dialog last filled it; it counts as
    // shown from then on.
    bool TakeEdit(Box box);
    CalcItem* SelectedItem();
    CalcGroup* SelectedGroup();
    void FillPassFail(CalcItem& item);
    void ShowFluenceParam(const CalcItem& item);
    void ShowOwnParam(CalcItem& item);
    // Stores the boxes of the shown node; false when a range is upside down.
    bool CommitAndCheck();
    void StoreLimit(Box box);
    void SetBox(Box box, const std::string& text, bool visible = true);
    UnitRecord* BoxUnit(Box box);
    void CloseWith(bool ok);

    std::vector<Node> nodes_{Node{}};
    int selected_ = 0;
    int previous_ = 0;
    Panels panels_;
    std::array<ValueBox, kBoxCount> boxes_;
    // What the dialog last put into each box.
    std::array<std::string, kBoxCount> shown_;
    std::string fluenceUnitText_;
    bool changed_ = false;
    bool busy_ = false;
    bool typed_ = false;
    bool closed_ = false;
    int helpContext_ = 0;
};
