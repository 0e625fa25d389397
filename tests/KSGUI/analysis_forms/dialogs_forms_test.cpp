// The Calculations and Fault Actions dialogs under the window system:
// opened, changed and cancelled (and once confirmed), with a picture of each
// in the test output folder.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "KSGUI/analysis/AnalysisFixture.h"
#include "KSGUI/core_forms/FormDriver.h"
#include "analysis/FaultActions.h"
#include "analysis/calcs.h"
#include "analysis/forms/frmCalculations.h"
#include "analysis/forms/frmFaultActions.h"

namespace antest {
namespace {

using form_driver::Step;
using D = CalculationsDialog;

// SetValue changes a wx check box without raising an event, so the click event is built by hand
// and sent to the box. ProcessEvent runs the dialog's handler before Tick returns, so the caller
// can check the effect on its next line. A hidden or disabled box fails the test and stays
// unchanged, but the assertion leaves only Tick and the calling step goes on.
void Tick(wxCheckBox* box, bool on) {
    ASSERT_TRUE(box->IsShown() && box->IsEnabled());
    box->SetValue(on);
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetInt(on ? 1 : 0);
    e.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(e);
}

// Works as Tick does: SetValue moves the mark within the radio group silently, and the event sent
// afterwards lets the dialog react. The option has to be enabled already, so a step first ticks
// the check box it depends on.
void Pick(wxRadioButton* option) {
    ASSERT_TRUE(option->IsEnabled());
    option->SetValue(true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, option->GetId());
    e.SetInt(1);
    e.SetEventObject(option);
    option->GetEventHandler()->ProcessEvent(e);
}

class DialogForms : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // This global outlives a test. Starting from 0 means that a key found in it later was put
        // there by the dialog under test.
        gnLastCalcKey = 0;
        InitCatalogue();
    }
    // Searches the presenter's nodes for a calculation key. Nodes count from 1, which leaves 0
    // free to mean that the key has no node.
    int NodeOf(forms::frmCalculations& f, int16_t key) {
        for (int n = 1; n <= f.Presenter().NodeCount(); ++n)
            if (f.Presenter().NodeAt(n).Key == key) return n;
        return 0;
    }
};

TEST_F(DialogForms, CalculationsOpenChangeAndCancel) {
    forms::frmCalculations dialog(nullptr);
    const int16_t diam = 1028;
    // The limit is read before the dialog opens, so the check after Cancel compares with the real
    // starting value and not with a fixed number.
    const float maxBefore = calcs::CalcCatalogue.Items[size_t(calcs::CalcIndexFromKey(diam))].PFMax[0];
    form_driver::RunModal(dialog, std::vector<Step>{
        [&] {
            EXPECT_EQ(dialog.Tree()->GetItemText(dialog.TreeItem(1)), "Peak (X,Y)R");
            dialog.ClickNode(NodeOf(dialog, diam));
            EXPECT_EQ(dialog.CalcNameOn()->GetLabel(), "d4 Sigma Diam");
            EXPECT_TRUE(dialog.PassFailOn()->IsShown());
            EXPECT_EQ(dialog.Units()->GetStringSelection(), "mm");
        },
        [&] {
            dialog.TickNode(NodeOf(dialog, diam), true);
            EXPECT_EQ(dialog.Tree()->GetCheckedState(dialog.TreeItem(NodeOf(dialog, diam))), wxCHK_CHECKED);
            Tick(dialog.PassFailOn(), true);
            wxTextCtrl* max = dialog.TextBox(D::TxtPFMax0);
            // The box needs the focus first, because the next step moves it away and relies on
            // that loss of focus to format the value.
            max->SetFocus();
            form_driver::TypeText(max, "9");
            // SetValue replaces the whole content, so the box holds exactly "9" whatever the typed
            // key did to the text already there.
            max->SetValue("9");
        },
        [&] {
            // The focus leaves the box: its value is formatted in the unit.
            dialog.Command(D::Cancel)->SetFocus();
        },
        [&] {
            EXPECT_EQ(dialog.TextBox(D::TxtPFMax0)->GetValue(), "9.000");
            EXPECT_FALSE(form_driver::Screenshot(&dialog, "analysis_calculations_dialog").empty());
            // Moving to a second calculation makes 1025 the current one, which is the key expected
            // in gnLastCalcKey after the dialog has closed.
            dialog.ClickNode(NodeOf(dialog, 1025));
            EXPECT_TRUE(dialog.UseFluence()->IsShown());
            Tick(dialog.UseFluence(), true);
            EXPECT_EQ(dialog.TextBox(D::TxtCalcParam)->GetValue(), "0");
        },
        [&] { form_driver::Click(dialog.Command(D::Cancel)); },
    });
    EXPECT_TRUE(dialog.Presenter().Closed());
    const CalcItem& item = calcs::CalcCatalogue.Items[size_t(calcs::CalcIndexFromKey(diam))];
    EXPECT_FALSE(calcs::IsCalcOn(calcs::CalcIndexFromKey(diam))) << "Cancel restores the selection";
    EXPECT_EQ(item.PFOn, 0);
    EXPECT_FLOAT_EQ(item.PFMax[0], maxBefore);
    EXPECT_EQ(calcs::CalcCatalogue.Items[7].FluenceOn, 0);
    // The last calculation looked at is not part of what Cancel undoes.
    EXPECT_EQ(gnLastCalcKey, 1025);
}

TEST_F(DialogForms, CalculationsOkStoresAndOpensTheFaultActions) {
    forms::frmCalculations dialog(nullptr);
    // Set inside the nested step and checked after both dialogs have closed, so the test also
    // fails when that step never ran.
    bool nestedSeen = false;
    form_driver::RunModal(dialog, std::vector<Step>{
        [&] { dialog.TickNode(NodeOf(dialog, 1794), true); },
        [&] {
            // The click opens a second modal dialog and comes back only once that one has closed.
            // The steps for the nested dialog are therefore handed over together with the click; a
            // following outer step would come too late to close it.
            form_driver::RunWhileOpen([&] { form_driver::Click(dialog.Command(D::FaultActions)); },
                                      std::vector<Step>{[&] {
                                          auto* nested = form_driver::OpenDialog<forms::frmFaultActions>();
                                          ASSERT_NE(nested, nullptr);
                                          nestedSeen = true;
                                          form_driver::Click(nested->Command(FaultActionsDialog::Cancel));
                                      }});
        },
        [&] { form_driver::Click(dialog.Command(D::OK)); },
    });
    EXPECT_TRUE(nestedSeen);
    // The item starts zeroed, so a nonzero CalcOn can come only from the library's answer to the
    // GET.
    CalcItem angle{};
    calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, 1794, &angle);
    EXPECT_NE(angle.CalcOn, 0) << "the library has the choice";
    EXPECT_NE(testfiles::Get(settings).find("LowOnPass"), std::string::npos);
}

TEST_F(DialogForms, FaultActionsOpenChangeAndCancel) {
    forms::frmFaultActions dialog(nullptr);
    form_driver::RunModal(dialog, std::vector<Step>{
        [&] {
            EXPECT_EQ(dialog.Check(2)->GetLabel(), "Reverse Background Color");
            EXPECT_FALSE(dialog.Option(0)->IsEnabled()) << "Save waits for Image";
            EXPECT_FALSE(dialog.Ttl(0)->IsEnabled());
            // Check 3 unlocks the Option pair and check 4 the Ttl pair. Each tick has to come
            // before its Pick, which asserts that the option is enabled.
            Tick(dialog.Check(3), true);
            EXPECT_TRUE(dialog.Option(1)->IsEnabled());
            Pick(dialog.Option(1));
            Tick(dialog.Check(4), true);
            EXPECT_TRUE(dialog.Ttl(1)->IsEnabled());
            Pick(dialog.Ttl(0));
        },
        [&] {
            // Ttl(0) was picked after Option(1), yet Option(1) is still set: the two pairs are
            // separate radio groups and do not clear each other.
            EXPECT_TRUE(dialog.Option(1)->GetValue());
            EXPECT_FALSE(dialog.Option(0)->GetValue());
            EXPECT_FALSE(form_driver::Screenshot(&dialog, "analysis_fault_actions_dialog").empty());
            form_driver::Click(dialog.Command(FaultActionsDialog::Cancel));
        },
    });
    // Image was ticked, DiscardImage chosen and the polarity picked in the dialog. None of the
    // three may reach the stored actions after Cancel.
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::Image));
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::DiscardImage));
    EXPECT_FALSE(calcs::TtlPolarity);
}

TEST_F(DialogForms, FaultActionsOkStores) {
    // Emptied first, so the comparison of the file's opening characters sees only what OK writes.
    testfiles::Put(settings, "");
    forms::frmFaultActions dialog(nullptr);
    form_driver::RunModal(dialog, std::vector<Step>{
        [&] {
            Tick(dialog.Check(0), true);
            // The polarity is stored even after TTL Pulse is switched off again.
            Tick(dialog.Check(4), true);
            Pick(dialog.Ttl(0));
            Tick(dialog.Check(4), false);
            EXPECT_FALSE(dialog.Ttl(0)->IsEnabled());
            form_driver::Click(dialog.Command(FaultActionsDialog::OK));
        },
    });
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::Beep));
    EXPECT_TRUE(calcs::TtlPolarity);
    // The 31 characters are 13 for the section name, 2 for the line end, 7 for "Beep=on", 2 for
    // the line end and 7 for "Stop=of". The comparison thus ends inside the value of Stop.
    EXPECT_EQ(testfiles::Get(settings).substr(0, 31), "[FaultAction]\r\nBeep=on\r\nStop=of");
}

}  // namespace
}  // namespace antest
