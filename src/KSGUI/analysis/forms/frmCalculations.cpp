/*
 * Shows a presenter's tree, group, item and pass/fail state on wx controls and carries the
 * operator's actions back to it. A handler typically calls one presenter method and then Mirror,
 * with MirrorTree as well where check marks or selection may have changed, so the controls follow
 * the presenter and not their own state. mirroring_ is raised while the controls are filled, which
 * lets the tree and text handlers tell the program's changes from the operator's. The panels must
 * exist before BindEvents, which dereferences the entries of boxes_. OnCommand completes the
 * focused box, passes the button on and ends the modal loop once the presenter reports itself
 * closed.
 */
#include "analysis/forms/frmCalculations.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "analysis/forms/frmFaultActions.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

using D = CalculationsDialog;

// Draws the mark at run time, centred by the measured text: a word 20 pixels wide starts at (30 -
// 20) / 2 = 5.
wxBitmap IsoMark() {
    wxBitmap bitmap(30, 16);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(0, 64, 160)));
    dc.Clear();
    dc.SetFont(wxFont(wxFontInfo(wxSize(0, 11)).Family(wxFONTFAMILY_SWISS).Bold()));
    dc.SetTextForeground(*wxWHITE);
    const wxSize e = dc.GetTextExtent("ISO");
    dc.DrawText("ISO", (30 - e.GetWidth()) / 2, (16 - e.GetHeight()) / 2);
    // The bitmap has to be released from the device context before it is handed out; a bitmap
    // still selected there can't be used reliably elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// Works on a copy of the window's own font, so face and size stay as they were and the window
// changes only when the caller sets the result.
wxFont Bold(const wxWindow* w) {
    wxFont f = w->GetFont();
    f.MakeBold();
    return f;
}

// ChangeValue sends no text event, unlike SetValue. Equal text is left alone, because writing it
// again would lose the caret position and the selection in a box being edited.
void SetText(wxTextCtrl* box, const wxString& text) {
    if (box->GetValue() != text) box->ChangeValue(text);
}

// Skipping equal text spares the label a needless resize and repaint, since Mirror passes through
// here after nearly any action.
void SetLabelText(wxStaticText* label, const wxString& text) {
    if (label->GetLabel() != text) label->SetLabel(text);
}

}  // namespace

frmCalculations::frmCalculations(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, D::kCaption, wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    // Loaded before a control is made, because BuildTree and Mirror read the presenter's nodes and
    // panels.
    presenter_.Load();
    // The Fault Actions dialog is modal, so this callback returns only after it has closed.
    presenter_.OnFaultActions = [this] { frmFaultActions::ShowDialog(this); };
    const int gap = FromDIP(6);

    // Built in tab order.
    wxSizer* treeBox = MakeTreeBox(gap);
    wxPanel* groupPanel = MakeGroupPanel(gap);
    wxPanel* itemPanel = MakeItemPanel(gap);
    wxPanel* pfPanel = MakePassFailPanel(gap);

    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(groupPanel, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(itemPanel, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(pfPanel, 0, wxEXPAND);
    // The name, parameter and unit labels are still empty when the dialog is fitted, so their
    // later width can't be measured then; this minimum reserves room for them.
    right->SetMinSize(FromDIP(wxSize(380, 400)));

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(treeBox, 0, wxEXPAND | wxALL, gap);
    body->Add(right, 1, wxEXPAND | wxALL, gap);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND);
    top->Add(MakeButtons(gap), 0, wxEXPAND | wxALL, gap);

    // Bound before the tree is filled; BuildTree raises mirroring_ so that tree events during
    // filling don't reach the presenter.
    BindEvents();
    // A close request, such as Alt+F4, takes the same path as the Cancel button. The event isn't
    // skipped, so the window closes only if the presenter agrees.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(D::Cancel); });

    BuildTree();
    // Fitted while the panels are still visible, so the window has room for each of them; Mirror
    // then hides some and lays out within this size.
    SetSizerAndFit(top);
    Mirror();
    CentreOnParent();
}

// The tree of the calculations, with a check box each.
wxSizer* frmCalculations::MakeTreeBox(int gap) {
    auto* treeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Available Calculations");
    // The parent is the static box and not the dialog, as wx expects for controls inside a
    // wxStaticBoxSizer.
    trvCalcs_ = new wxTreeListCtrl(treeBox->GetStaticBox(), wxID_ANY, wxDefaultPosition, FromDIP(wxSize(260, 400)),
                                   wxTL_SINGLE | wxTL_CHECKBOX);
    trvCalcs_->AppendColumn("Calculation", FromDIP(240));
    treeBox->Add(trvCalcs_, 1, wxEXPAND | wxALL, gap);
    return treeBox;
}

// The selected group's name and parameters.
wxPanel* frmCalculations::MakeGroupPanel(int gap) {
    auto* groupPanel = new wxPanel(this);
    // Kept as a panel of its own so that Mirror can show or hide the whole group with one call.
    groupPanel_ = groupPanel;
    auto* groupSizer = new wxBoxSizer(wxVERTICAL);
    lblGroupName_ = new wxStaticText(groupPanel, wxID_ANY, "");
    lblGroupName_->SetFont(Bold(lblGroupName_));
    groupSizer->Add(lblGroupName_, 0, wxBOTTOM, gap);
    auto* groupGrid = new wxFlexGridSizer(3, gap, gap);
    for (int i = 0; i < 2; ++i) {
        lblGroupParam_[size_t(i)] = new wxStaticText(groupPanel, wxID_ANY, "");
        auto* box = new wxTextCtrl(groupPanel, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(90, -1)));
        // The boxes are filed under their presenter ids, which lets BindEvents and Mirror treat
        // them alike in one loop wherever they stand on the form.
        boxes_[size_t(i == 0 ? D::TxtGroupParam0 : D::TxtGroupParam1)] = box;
        lblGroupParamUnits_[size_t(i)] = new wxStaticText(groupPanel, wxID_ANY, "");
        groupGrid->Add(lblGroupParam_[size_t(i)], 0, wxALIGN_CENTER_VERTICAL);
        groupGrid->Add(box);
        groupGrid->Add(lblGroupParamUnits_[size_t(i)], 0, wxALIGN_CENTER_VERTICAL);
    }
    groupSizer->Add(groupGrid);
    groupPanel->SetSizer(groupSizer);
    return groupPanel;
}

// The selected calculation's switch, format, units, parameter and fluence.
wxPanel* frmCalculations::MakeItemPanel(int gap) {
    auto* itemPanel = new wxPanel(this);
    itemPanel_ = itemPanel;
    auto* itemSizer = new wxBoxSizer(wxVERTICAL);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    chkCalcNameOn_ = new wxCheckBox(itemPanel, wxID_ANY, "");
    chkCalcNameOn_->SetFont(Bold(chkCalcNameOn_));
    imgCalcISO_ = new wxStaticBitmap(itemPanel, wxID_ANY, IsoMark());
    nameRow->Add(chkCalcNameOn_, 1, wxALIGN_CENTER_VERTICAL);
    nameRow->Add(imgCalcISO_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, gap);
    itemSizer->Add(nameRow, 0, wxEXPAND | wxBOTTOM, gap);
    auto* itemGrid = new wxFlexGridSizer(3, gap, gap);
    lblCalcFormat_ = new wxStaticText(itemPanel, wxID_ANY, "Format");
    txtCalcFormat_ = new wxTextCtrl(itemPanel, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(140, -1)), wxTE_READONLY);
    txtCalcFormat_->SetMaxLength(20);
    itemGrid->Add(lblCalcFormat_, 0, wxALIGN_CENTER_VERTICAL);
    itemGrid->Add(txtCalcFormat_);
    // Fills the third column, which holds units in the parameter row; without it the next label
    // would slip into this row.
    itemGrid->AddSpacer(0);
    lblCalcUnits_ = new wxStaticText(itemPanel, wxID_ANY, "Units");
    cboCalcUnits_ = new wxChoice(itemPanel, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(140, -1)));
    itemGrid->Add(lblCalcUnits_, 0, wxALIGN_CENTER_VERTICAL);
    itemGrid->Add(cboCalcUnits_);
    itemGrid->AddSpacer(0);
    lblCalcParam_ = new wxStaticText(itemPanel, wxID_ANY, "");
    auto* param = new wxTextCtrl(itemPanel, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(90, -1)));
    boxes_[D::TxtCalcParam] = param;
    lblCalcParamUnits_ = new wxStaticText(itemPanel, wxID_ANY, "");
    itemGrid->Add(lblCalcParam_, 0, wxALIGN_CENTER_VERTICAL);
    itemGrid->Add(param);
    itemGrid->Add(lblCalcParamUnits_, 0, wxALIGN_CENTER_VERTICAL);
    itemSizer->Add(itemGrid);
    chkCalcUseFluence_ = new wxCheckBox(itemPanel, wxID_ANY, "Use Fluence");
    itemSizer->Add(chkCalcUseFluence_, 0, wxTOP, gap);
    itemPanel->SetSizer(itemSizer);
    return itemPanel;
}

// The pass/fail limits of the selected calculation.
wxPanel* frmCalculations::MakePassFailPanel(int gap) {
    auto* pfPanel = new wxPanel(this);
    passFailPanel_ = pfPanel;
    auto* pfBox = new wxStaticBoxSizer(wxVERTICAL, pfPanel, "Pass/Fail Test Settings");
    fraPassFail_ = pfBox->GetStaticBox();
    chkPassFailOn_ = new wxCheckBox(fraPassFail_, wxID_ANY, "Perform Pass/Fail checking");
    pfBox->Add(chkPassFailOn_, 0, wxALL, gap);
    // Four columns: label, minimum, maximum and unit. The heading row needs a spacer at each end
    // to put its two captions above the boxes.
    auto* pfGrid = new wxFlexGridSizer(4, gap, gap);
    pfGrid->AddSpacer(0);
    lblPFMin_ = new wxStaticText(fraPassFail_, wxID_ANY, "Minimum");
    lblPFMax_ = new wxStaticText(fraPassFail_, wxID_ANY, "Maximum");
    pfGrid->Add(lblPFMin_);
    pfGrid->Add(lblPFMax_);
    pfGrid->AddSpacer(0);
    for (int i = 0; i < 3; ++i) {
        lblPFLabel_[size_t(i)] = new wxStaticText(fraPassFail_, wxID_ANY, "Range");
        auto* min = new wxTextCtrl(fraPassFail_, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(90, -1)));
        auto* max = new wxTextCtrl(fraPassFail_, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(90, -1)));
        // The ids advance by two from row to row: row 2 uses TxtPFMin0 + 4 and TxtPFMax0 + 4.
        boxes_[size_t(D::TxtPFMin0 + 2 * i)] = min;
        boxes_[size_t(D::TxtPFMax0 + 2 * i)] = max;
        lblPFUnit_[size_t(i)] = new wxStaticText(fraPassFail_, wxID_ANY, "Units");
        pfGrid->Add(lblPFLabel_[size_t(i)], 0, wxALIGN_CENTER_VERTICAL);
        pfGrid->Add(min);
        pfGrid->Add(max);
        pfGrid->Add(lblPFUnit_[size_t(i)], 0, wxALIGN_CENTER_VERTICAL);
    }
    pfBox->Add(pfGrid, 0, wxALL, gap);
    auto* pfSizer = new wxBoxSizer(wxVERTICAL);
    pfSizer->Add(pfBox, 0, wxEXPAND);
    pfPanel->SetSizer(pfSizer);
    return pfPanel;
}

// OK, Cancel, Fault Actions and Help.
wxSizer* frmCalculations::MakeButtons(int gap) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[4] = {"OK", "Cancel", "&Fault Actions...", "&Help"};
    const int ids[4] = {wxID_OK, wxID_CANCEL, wxID_ANY, wxID_HELP};
    buttons->AddStretchSpacer();
    // The loop index is also the button number given to the presenter, so the order of captions
    // and ids must keep to its numbering, from 0 for OK to 3 for Help. It is captured by value
    // because the click comes long after the loop has ended.
    for (int i = 0; i < 4; ++i) {
        auto* b = new wxButton(this, ids[i], captions[i]);
        b->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(int16_t(i)); });
        buttons->Add(b, 0, wxLEFT, gap);
        cmdCommand_.push_back(b);
    }
    cmdCommand_[0]->SetDefault();
    // Escape then acts as a click on the Cancel button and so also arrives in OnCommand.
    SetEscapeId(wxID_CANCEL);
    return buttons;
}

void frmCalculations::BindEvents() {
    trvCalcs_->Bind(wxEVT_TREELIST_SELECTION_CHANGED, [this](wxTreeListEvent& e) {
        // A selection made by MirrorTree must not be taken for a click, or it would lead straight
        // back into MirrorTree.
        if (!mirroring_) ClickNode(NodeOf(e.GetItem()));
    });
    trvCalcs_->Bind(wxEVT_TREELIST_ITEM_CHECKED, [this](wxTreeListEvent& e) {
        const wxTreeListItem item = e.GetItem();
        if (!mirroring_) TickNode(NodeOf(item), trvCalcs_->GetCheckedState(item) == wxCHK_CHECKED);
    });
    trvCalcs_->Bind(wxEVT_TREELIST_ITEM_ACTIVATED, [this](wxTreeListEvent&) {
        presenter_.RefreshSelected();
        Mirror();
    });
    // MirrorTree expands nodes itself, so without the guard this handler could call itself through
    // it.
    auto expanded = [this](wxTreeListEvent& e) {
        if (mirroring_) return;
        presenter_.SetExpanded(NodeOf(e.GetItem()), trvCalcs_->IsExpanded(e.GetItem()));
        MirrorTree();
        Mirror();
    };
    trvCalcs_->Bind(wxEVT_TREELIST_ITEM_EXPANDED, expanded);
    // The switch stands for the selected calculation, whose check mark is in the tree as well,
    // hence both mirrors. No guard is needed, as SetValue on a check box sends no event.
    chkCalcNameOn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        presenter_.CheckCalcNameOn(e.IsChecked());
        MirrorTree();
        Mirror();
    });
    chkPassFailOn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        presenter_.CheckPassFailOn(e.IsChecked());
        Mirror();
    });
    chkCalcUseFluence_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        presenter_.CheckUseFluence(e.IsChecked());
        Mirror();
    });
    cboCalcUnits_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        presenter_.ChooseUnit(cboCalcUnits_->GetSelection());
        Mirror();
    });
    for (int b = 0; b < D::kBoxCount; ++b) {
        wxTextCtrl* box = boxes_[size_t(b)];
        const D::Box id = D::Box(b);
        // Limits what can be typed; text written by Mirror isn't cut to this length.
        box->SetMaxLength(10);
        box->Bind(wxEVT_CHAR, [this, id](wxKeyEvent& e) {
            const int16_t code = FilterKeyCode(e);
            // Codes below zero and dialog keys bypass the presenter's filter, so moving about and
            // closing by keyboard keep working.
            if (code < 0 || IsDialogKey(code)) {
                e.Skip();
                return;
            }
            int16_t key = code;
            presenter_.KeyPress(id, key);
            // A key set to 0 by the presenter is swallowed by not skipping the event; otherwise
            // the typed character goes on to the box.
            if (key != 0) e.Skip();
        });
        // Keeps the presenter's text in step with each edit, so that a later Mirror doesn't put
        // older text back. The presenter works in code page 1252, hence the conversion here and
        // its reverse in Mirror.
        box->Bind(wxEVT_TEXT, [this, id, box](wxCommandEvent&) {
            if (!mirroring_) presenter_.SetBoxText(id, ToCp1252(box->GetValue()).Text);
        });
        box->Bind(wxEVT_SET_FOCUS, [box](wxFocusEvent& e) {
            e.Skip();
            // Selecting is put off until the focus change is complete, since a mouse click would
            // otherwise set the caret afterwards and undo the selection.
            box->CallAfter([box] { box->SelectAll(); });
        });
        box->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
            e.Skip();
            // LeaveBox and Mirror may alter or hide controls, so they wait until the focus has
            // finished moving. By then a button may have closed the presenter, and the call is
            // dropped.
            CallAfter([this, id] {
                if (presenter_.Closed()) return;
                presenter_.LeaveBox(id);
                Mirror();
            });
        });
    }
}

// The dialog lives on the stack for the length of the modal loop; without a parent it stands over
// the main window.
void frmCalculations::ShowDialog(wxWindow* parent) {
    frmCalculations dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

// Node numbers start at 1 and entry 0 of items_ is a placeholder, so 0 can mean that the item
// belongs to no node.
int frmCalculations::NodeOf(const wxTreeListItem& item) const {
    for (size_t n = 1; n < items_.size(); ++n)
        if (items_[n] == item) return int(n);
    return 0;
}

void frmCalculations::BuildTree() {
    mirroring_ = true;
    trvCalcs_->DeleteAllItems();
    // One entry more than there are nodes, so that node numbers index the vector directly.
    items_.assign(size_t(presenter_.NodeCount()) + 1, wxTreeListItem());
    for (int n = 1; n <= presenter_.NodeCount(); ++n) {
        const D::Node& node = presenter_.NodeAt(n);
        // A parent has to come before its children in the numbering: node 3 with Parent 1 is hung
        // under items_[1], which must be filled by then. Parent 0 means the top level.
        const wxTreeListItem parent = node.Parent ? items_[size_t(node.Parent)] : trvCalcs_->GetRootItem();
        items_[size_t(n)] = trvCalcs_->AppendItem(parent, FromCp1252(node.Text));
    }
    // Lowered before MirrorTree, which raises and lowers the flag itself. It is a plain bool and
    // doesn't nest, so a mirror called within another would clear it too early.
    mirroring_ = false;
    MirrorTree();
}

void frmCalculations::MirrorTree() {
    mirroring_ = true;
    for (int n = 1; n <= presenter_.NodeCount(); ++n) {
        const D::Node& node = presenter_.NodeAt(n);
        const wxTreeListItem item = items_[size_t(n)];
        trvCalcs_->CheckItem(item, node.Checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
        // Nodes are opened here but not closed, so one the presenter holds as collapsed stays as
        // it is on the screen.
        if (node.Expanded && !trvCalcs_->IsExpanded(item)) trvCalcs_->Expand(item);
    }
    // With no node selected in the presenter, the tree's own selection is left as it is.
    if (presenter_.Selected() > 0) trvCalcs_->Select(items_[size_t(presenter_.Selected())]);
    mirroring_ = false;
}

void frmCalculations::ClickNode(int node) {
    presenter_.SelectNode(node);
    MirrorTree();
    Mirror();
}

void frmCalculations::TickNode(int node, bool checked) {
    presenter_.CheckNode(node, checked);
    MirrorTree();
    Mirror();
}

// Copies the presenter's panels and boxes to the controls without changing the presenter, so it
// may be repeated freely.
void frmCalculations::Mirror() {
    mirroring_ = true;
    const D::Panels& p = presenter_.Shown();
    groupPanel_->Show(p.GroupPanel);
    SetLabelText(lblGroupName_, FromCp1252(p.GroupNameText));
    lblGroupName_->Show(p.GroupName);
    for (size_t i = 0; i < 2; ++i) {
        SetLabelText(lblGroupParam_[i], FromCp1252(p.GroupParams[i].Label));
        SetLabelText(lblGroupParamUnits_[i], FromCp1252(p.GroupParams[i].Unit));
        lblGroupParam_[i]->Show(p.GroupParams[i].Visible);
        lblGroupParamUnits_[i]->Show(p.GroupParams[i].Visible);
    }

    itemPanel_->Show(p.ItemPanel);
    chkCalcNameOn_->SetLabel(FromCp1252(p.ItemName));
    chkCalcNameOn_->SetValue(p.ItemOn);
    imgCalcISO_->Show(p.Iso);
    SetText(txtCalcFormat_, FromCp1252(p.Format));
    // The list is rebuilt each time because the units depend on the selected calculation; the
    // selection has to follow the items, as Clear discards it.
    cboCalcUnits_->Clear();
    for (const std::string& unit : p.UnitsCombo.Items) cboCalcUnits_->Append(FromCp1252(unit));
    cboCalcUnits_->SetSelection(p.UnitsCombo.ListIndex);
    cboCalcUnits_->Enable(p.UnitsCombo.Enabled);
    cboCalcUnits_->Show(p.UnitsCombo.Visible);
    lblCalcUnits_->Show(p.UnitsCombo.Visible);
    SetLabelText(lblCalcParam_, FromCp1252(p.ItemParam.Label));
    SetLabelText(lblCalcParamUnits_, FromCp1252(p.ItemParam.Unit));
    lblCalcParam_->Show(p.ItemParam.Visible);
    lblCalcParamUnits_->Show(p.ItemParam.Visible);
    chkCalcUseFluence_->Show(p.UseFluenceVisible);
    chkCalcUseFluence_->SetValue(p.UseFluence);

    // This panel stands beside the item panel and not inside it, so it doesn't vanish along with
    // it and must test ItemPanel too.
    passFailPanel_->Show(p.ItemPanel && p.PassFailFrame);
    chkPassFailOn_->SetValue(p.PassFailOn);
    SetLabelText(lblPFMin_, p.MinCaption);
    SetLabelText(lblPFMax_, p.MaxCaption);
    for (size_t i = 0; i < 3; ++i) {
        SetLabelText(lblPFLabel_[i], FromCp1252(p.Limits[i].Label));
        SetLabelText(lblPFUnit_[i], FromCp1252(p.Limits[i].Unit));
        lblPFLabel_[i]->Show(p.Limits[i].Visible);
        lblPFUnit_[i]->Show(p.Limits[i].Visible);
    }
    for (int b = 0; b < D::kBoxCount; ++b) {
        const D::ValueBox& v = presenter_.BoxAt(D::Box(b));
        SetText(boxes_[size_t(b)], FromCp1252(v.Text));
        boxes_[size_t(b)]->Show(v.Visible);
    }
    // Hidden controls take no room in their sizers and labels change width, so the positions are
    // worked out again.
    Layout();
    mirroring_ = false;
}

// Enter or Escape can trigger a button while a box still has the focus, so the box is completed
// here before the button acts. Moving the focus to OK also queues the box's own deferred LeaveBox,
// which runs a second time if the dialog stays open.
void frmCalculations::TakeFocusedBox() {
    wxWindow* focus = FindFocus();
    for (int b = 0; b < D::kBoxCount; ++b)
        if (boxes_[size_t(b)] == focus) {
            presenter_.LeaveBox(D::Box(b));
            cmdCommand_[0]->SetFocus();
        }
}

void frmCalculations::OnCommand(int16_t button) {
    TakeFocusedBox();
    presenter_.Click(button);
    if (presenter_.Closed()) {
        // EndModal is valid only for a dialog in its modal loop; one shown otherwise is left to
        // its owner.
        if (IsModal()) EndModal(button == D::OK ? wxID_OK : wxID_CANCEL);
        return;
    }
    // The dialog stays open, and completing the box or the button's action may have changed what
    // is shown.
    MirrorTree();
    Mirror();
}

}  // namespace forms
