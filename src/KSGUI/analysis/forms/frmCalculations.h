// The Calculations dialog: the checkable tree of calculations on the left,
// the group panel, the item panel and the pass/fail frame on the right,
// over the CalculationsDialog presenter.
#pragma once

#include <wx/dialog.h>
#include <wx/treelist.h>

#include <array>
#include <vector>

#include "analysis/CalculationsDialog.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxPanel;
class wxSizer;
class wxStaticBitmap;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace forms {

class frmCalculations : public wxDialog {
public:
    explicit frmCalculations(wxWindow* parent);

    static void ShowDialog(wxWindow* parent = nullptr);

    CalculationsDialog& Presenter() { return presenter_; }
    wxTreeListCtrl* Tree() { return trvCalcs_; }
    wxTreeListItem TreeItem(int node) { return items_[size_t(node)]; }
    wxTextCtrl* TextBox(CalculationsDialog::Box box) { return boxes_[size_t(box)]; }
    wxCheckBox* CalcNameOn() { return chkCalcNameOn_; }
    wxCheckBox* PassFailOn() { return chkPassFailOn_; }
    wxCheckBox* UseFluence() { return chkCalcUseFluence_; }
    wxChoice* Units() { return cboCalcUnits_; }
    wxButton* Command(int n) { return cmdCommand_[size_t(n)]; }

    // The operator clicks a node of the tree.
    void ClickNode(int node);
    // The operator ticks or clears the check box of a node.
    void TickNode(int node, bool checked);

private:
    // The form's parts, one builder each.
    wxSizer* MakeTreeBox(int gap);
    wxPanel* MakeGroupPanel(int gap);
    wxPanel* MakeItemPanel(int gap);
    wxPanel* MakePassFailPanel(int gap);
    wxSizer* MakeButtons(int gap);
    void BindEvents();
    void BuildTree();
    void Mirror();
    void MirrorTree();
    void OnCommand(int16_t button);
    void TakeFocusedBox();
    int NodeOf(const wxTreeListItem& item) const;

    CalculationsDialog presenter_;
    wxTreeListCtrl* trvCalcs_ = nullptr;
    std::vector<wxTreeListItem> items_;  // by node number
    bool mirroring_ = false;

    wxStaticText* lblGroupName_ = nullptr;
    std::array<wxStaticText*, 2> lblGroupParam_{};
    std::array<wxStaticText*, 2> lblGroupParamUnits_{};
    wxCheckBox* chkCalcNameOn_ = nullptr;
    wxStaticBitmap* imgCalcISO_ = nullptr;
    wxStaticText* lblCalcFormat_ = nullptr;
    wxTextCtrl* txtCalcFormat_ = nullptr;
    wxStaticText* lblCalcUnits_ = nullptr;
    wxChoice* cboCalcUnits_ = nullptr;
    wxStaticText* lblCalcParam_ = nullptr;
    wxStaticText* lblCalcParamUnits_ = nullptr;
    wxCheckBox* chkCalcUseFluence_ = nullptr;
    wxStaticBox* fraPassFail_ = nullptr;
    wxCheckBox* chkPassFailOn_ = nullptr;
    wxStaticText* lblPFMin_ = nullptr;
    wxStaticText* lblPFMax_ = nullptr;
    std::array<wxStaticText*, 3> lblPFLabel_{};
    std::array<wxStaticText*, 3> lblPFUnit_{};
    std::array<wxTextCtrl*, CalculationsDialog::kBoxCount> boxes_{};
    std::vector<wxButton*> cmdCommand_;
    wxWindow* groupPanel_ = nullptr;
    wxWindow* itemPanel_ = nullptr;
    wxWindow* passFailPanel_ = nullptr;
};

}  // namespace forms
