// The View dialog's form under Xvfb: every tab opens with its title and its
// frames, a change in it reaches the view at once, and Cancel puts the
// record back.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "KSGUI/core_forms/FormDriver.h"
#include "KSGUI/view/ViewFixture.h"
#include "view/ViewDialog.h"
#include "view/forms/frmView.h"

namespace test {
namespace {

// Drives the View dialog as a modal window and checks what its controls do to the global View
// records. A test sets View::ViewDialogTab, builds forms::frmView and hands RunModal a list of
// steps to run in order while the dialog is open; the last step clicks Command(0) for OK or
// Command(1) for Cancel. Changes must show in the records before the dialog closes. Cancel then
// has to put them back without writing the settings file, while OK keeps and stores them.
class ViewFormTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        PrintScreen::LoadViewSettings(root_ + "/none.ini");
        // Sent after the load, so that the display starts from the same defaults as the records.
        PrintScreen::SendViewSettings();
        // The file does not exist yet. The Cancel test relies on this when it checks at its end
        // that nothing was stored.
        Brixel::gsMainIniPath = root_ + "/stored.ini";
        Ui.Allow("Currently...");
    }
    void TearDown() override {
        // A test that ends early can leave the form loaded. It is unloaded before the base fixture
        // takes down what it stands on.
        if (View::frmView().Loaded()) View::frmView().Unload();
        ViewFixture::TearDown();
    }
};

// Toggles the check box as a click does.
void ClickCheckBox(wxCheckBox* box) {
    // SetValue changes the box without sending an event, so the event a click would send is built
    // by hand, with the new state as its integer.
    box->SetValue(!box->GetValue());
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(box->GetValue() ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(e);
}

// The colour the tab's record holds, and its On switch.
int16_t ColourOf(int16_t tab) {
    switch (tab) {
        case View::PlotTab: return View::Plot.ColorScale;
        case View::CrosshairTab: return View::Crosshair.Color;
        case View::ProfileTab: return View::Profile.Color;
        case View::RefProfileTab: return View::RefProfile.Color;
        case View::FitProfileTab: return View::FitProfile.Color;
        case View::ApertureTab: return View::Aperture.Color;
        case View::RefPositionTab: return View::RefPoint.Color;
        // The inclusion tab has no colour here and gives -1 both before and after. Its test
        // compares the On switch and the width instead.
        default: return -1;
    }
}

TEST_F(ViewFormTest, EachTabOpensChangesTheViewAndCancelPutsItBack) {
    const char* const titles[] = {"Plot Type",    "Crosshair", "Profiles",           "Reference Profiles",
                                  "Fit Profiles", "Apertures", "Reference Position", "Inclusion Area"};
    View::Plot.Type = kPlotThreeD;
    View::SetPlotConfig(View::Plot);
    for (int16_t tab = 0; tab < View::kViewDialogTabs; ++tab) {
        // Set before the dialog is built, since the title checked right after the construction
        // already depends on it.
        View::ViewDialogTab = tab;
        forms::frmView dialog(nullptr);
        EXPECT_EQ(dialog.GetTitle(), titles[tab]);
        EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
        // Taken before the dialog runs, as the values Cancel has to bring back.
        const int16_t colour = ColourOf(tab);
        const Bool16 inclusionOn = View::Inclusion.On;
        const float inclusionWidth = View::Inclusion.ShapeBlock.Width;
        form_driver::RunModal(dialog, {
            [&] {
                const std::string shot = form_driver::Screenshot(&dialog, "view_dialog_tab" + std::to_string(tab));
                ASSERT_FALSE(shot.empty());
                // The picture shows the controls: more than one colour.
                wxImage picture(shot);
                // A failed assertion leaves only this step's function. The step that closes the
                // dialog is a separate one.
                ASSERT_TRUE(picture.IsOk());
                const unsigned char* rgb = picture.GetData();
                bool varied = false;
                // Starts at the second pixel, three bytes in, and stops at the first one that
                // differs from the first pixel.
                for (int i = 3; i < picture.GetWidth() * picture.GetHeight() * 3 && !varied; i += 3)
                    varied = rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2];
                EXPECT_TRUE(varied) << titles[tab];
            },
            [&] {
                if (tab == View::InclusionTab) {
                    ClickCheckBox(dialog.OnBox());
                    // The text as the box takes it; its change reaches the presenter.
                    dialog.ValueBox(2)->SetValue("200");
                    // No focus moves in the test, so the handler that follows an edit is called
                    // directly. Only then is the width expected to be 200.
                    View::frmView().txtValue_LostFocus(2);
                    EXPECT_EQ(View::Inclusion.ShapeBlock.Width, 200.0f);
                    EXPECT_NE(View::Inclusion.On, inclusionOn);
                } else {
                    // Picks an entry that is sure to differ from the current one: 2 normally, or 3
                    // when the colour is already 2. Choosing the same entry would make the next
                    // check meaningless.
                    form_driver::Choose(dialog.AttribList(0), colour == 2 ? 3 : 2);
                    EXPECT_NE(ColourOf(tab), colour) << titles[tab] << ": applied while the dialog is open";
                }
            },
            [&] { form_driver::Screenshot(&dialog, "view_dialog_tab" + std::to_string(tab) + "_changed"); },
            [&] { form_driver::Click(dialog.Command(1)); },
        });
        EXPECT_EQ(ColourOf(tab), colour) << titles[tab] << ": Cancel put the record back";
        EXPECT_EQ(View::Inclusion.On, inclusionOn);
        EXPECT_EQ(View::Inclusion.ShapeBlock.Width, inclusionWidth);
        // The form must be unloaded after each pass, because the next tab builds a new dialog on
        // the same presenter.
        EXPECT_FALSE(View::frmView().Loaded());
    }
    // All tabs were changed and cancelled by now, so the settings file must still be absent.
    EXPECT_FALSE(std::filesystem::exists(Brixel::gsMainIniPath));
}

// The button of every descendant of a window whose caption is `caption`.
wxButton* FindButton(wxWindow* window, const wxString& caption) {
    for (wxWindow* child : window->GetChildren()) {
        // A child is tested before its own descendants and the first match wins. The result is
        // null when no button has the caption, so callers have to check it.
        if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == caption) return b;
        if (wxButton* b = FindButton(child, caption)) return b;
    }
    return nullptr;
}

// "Zero" (crosshair angle) and "Set" (reference position) show their whole
// captions at the dialog's font, inside their frame.
TEST_F(ViewFormTest, TheZeroAndSetButtonsShowTheirWholeCaptions) {
    for (auto [tab, caption] : {std::pair{View::CrosshairTab, "Zero"}, std::pair{View::RefPositionTab, "Set"}}) {
        SCOPED_TRACE(caption);
        View::ViewDialogTab = tab;
        forms::frmView dialog(nullptr);
        form_driver::RunModal(dialog, {
            [&] {
                wxButton* button = FindButton(&dialog, caption);
                ASSERT_NE(button, nullptr);
                ASSERT_TRUE(button->IsShownOnScreen());
                // The best size is what the toolkit asks for at the current font, so a smaller
                // width would cut the caption. The next check wants room beyond the bare text.
                EXPECT_GE(button->GetSize().GetWidth(), button->GetBestSize().GetWidth());
                EXPECT_GT(button->GetSize().GetWidth(), button->GetTextExtent(caption).GetWidth());
                wxWindow* frame = button->GetParent();
                // The button's position is relative to its parent, so its right edge can be
                // compared with the parent's client width directly.
                EXPECT_LE(button->GetPosition().x + button->GetSize().GetWidth(), frame->GetClientSize().GetWidth())
                    << "inside its frame";
                form_driver::Screenshot(&dialog, std::string("view_dialog_button_") + caption);
            },
            [&] { form_driver::Click(dialog.Command(1)); },
        });
    }
}

TEST_F(ViewFormTest, ThePlotTypeRestacksTheFramesAndOkStores) {
    // Starts from the contour type, which hides settings frame 0, so that the switch to polar has
    // a frame to bring in.
    View::Plot.Type = kPlotContour;
    View::SetPlotConfig(View::Plot);
    View::ViewDialogTab = View::PlotTab;
    forms::frmView dialog(nullptr);
    // Declared outside the steps because the first one stores the height and a later one compares
    // with it.
    int contourHeight = 0;
    form_driver::RunModal(dialog, {
        [&] {
            EXPECT_FALSE(dialog.SettingsFrame(0)->IsShown());
            contourHeight = dialog.GetClientSize().y;
        },
        [&] { form_driver::Choose(dialog.TypeList(), kPlotPolar); },
        [&] {
            EXPECT_TRUE(dialog.SettingsFrame(0)->IsShown());
            EXPECT_TRUE(dialog.SettingsFrame(1)->IsShown());
            // The dialog has to grow with the frames it now shows; otherwise they would not fit
            // below the others.
            EXPECT_GT(dialog.GetClientSize().y, contourHeight);
            form_driver::Screenshot(&dialog, "view_dialog_polar");
        },
        [&] { form_driver::Click(dialog.Command(0)); },
    });
    EXPECT_EQ(View::Plot.Type, kPlotPolar);
    // OK writes the settings file, which did not exist before this test. Finding the section name
    // is enough here, as the exact text is covered by the settings tests.
    EXPECT_NE(ReadFile(Brixel::gsMainIniPath).find("[Plot]"), std::string::npos);
}

}  // namespace
}  // namespace test
