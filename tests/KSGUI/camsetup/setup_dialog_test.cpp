// The Cameras dialog's presenter over the demo camera, with the camera
// library's answers scripted where a test needs other cameras or statuses.
#include <array>

#include "CameraFixture.h"
#include "camsetup/SetupDialog.h"
#include "core/PasswordDialog.h"
#include "core/Tools.h"

namespace test {
namespace {

using Camera::CameraDescription;
using Camera::SetupDialog;

// Drives the dialog's presenter directly: a test loads it through Load or UpdateUI, types into its
// boxes, clicks its buttons, then checks captions, globals and the library calls recorded in
// scripted::Calls. The dialog is borrowed by reference from Camera::frmSetup(), not built here, so
// TearDown closes it and resets the password view and the lock before the base fixture goes. Tests
// that need other cameras or statuses replace scripted::OnCameraCount or scripted::OnConfig before
// the step that asks for them. Calls are cleared just before the click under test, so earlier
// traffic is not counted.
class CamerasDialog : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
    }
    void TearDown() override {
        // A test that ended with OK or Cancel has already closed the dialog, so it is unloaded
        // only if still open.
        if (dialog.Loaded()) dialog.Unload();
        // The view a test installs captures that test's locals by reference, so it must not
        // outlive the test.
        frmPassword::SetModalView(nullptr);
        gbSettingsLocked = false;
        CameraFixture::TearDown();
    }
    // The exposure the program sent last, or none.
    std::vector<uint32_t> ExposuresSent() { return scripted::Records<uint32_t>("fgConfig", FGM_EXPOSURE, FG_SET); }

    SetupDialog& dialog = Camera::frmSetup();
};

TEST_F(CamerasDialog, OneOptionPerOpenCameraAndAStoredSessionShowsTheFirst) {
    scripted::OnCameraCount = [] { return int16_t(3); };
    // No camera has number -1, so Load has to pick one itself; with three cameras open it is
    // expected to settle on 0.
    CameraDescription.Number = -1;
    dialog.Load();
    // Options 0, 1 and 2 are shown and enabled, the rest hidden and disabled, and only option 0 is
    // chosen.
    for (int i = 0; i < SetupDialog::kChannels; ++i) {
        EXPECT_EQ(dialog.Channel(i).Visible, i < 3) << i;
        EXPECT_EQ(dialog.Channel(i).Enabled, i < 3) << i;
        EXPECT_EQ(dialog.Channel(i).Chosen, i == 0) << i;
    }
    EXPECT_EQ(CameraDescription.Number, 0);
    EXPECT_EQ(Camera::gnSelectedCamera, 0);
    EXPECT_EQ(dialog.SerialText(), "DEMO0001");
    // A refresh for another tab changes nothing.
    scripted::Calls.clear();
    // Load has just made calls of its own, hence the clear before this. An unknown tab must be
    // traced and dropped before it reaches the library.
    dialog.UpdateUI(2, true);
    EXPECT_TRUE(scripted::Calls.empty());
    EXPECT_TRUE(Traced("BUG invalid Setup tab:2"));
}

TEST_F(CamerasDialog, TheIdNumberIsPaddedToEightCharacters) {
    ScriptedUi ui;
    dialog.UpdateUI(1, true);
    EXPECT_EQ(dialog.HelpContext(), 339);
    const struct {
        const char* Typed;
        const char* Written;
    } cases[] = {{"AB", "AB      "}, {"ABCDEFGHIJ", "ABCDEFGH"}, {"\x80" "7", "\x80" "7      "}};
    for (const auto& c : cases) {
        scripted::Calls.clear();
        dialog.SetSerialText(c.Typed);
        dialog.CmdSNClick();
        const auto sent = scripted::Records<std::array<char, 8>>("fgConfig", FGM_SERIAL, FG_SET);
        ASSERT_EQ(sent.size(), 1u);
        // The record is eight characters with no room for a terminator, so the length is given
        // instead of relying on a null.
        EXPECT_EQ(std::string(sent[0].data(), 8), c.Written);
        EXPECT_EQ(dialog.SerialCaption(), "Written!");
        EXPECT_EQ(std::string(Capture::CurrentCaptureConfig.Serial, 8), c.Written);
    }
    // After the write the box shows the padded text, not what was typed.
    EXPECT_EQ(dialog.SerialText(), "\x80" "7      ");
}

// An empty ID, or one with characters the code page cannot hold, stops
// after its message: neither the camera nor the capture configuration
// takes blanks or question marks.
TEST_F(CamerasDialog, AnIdThatCannotBeWrittenStopsAfterItsMessage) {
    ScriptedUi ui;
    dialog.UpdateUI(1, true);
    // A copy taken before the cases, so the comparison below shows that a refused ID left the
    // configuration alone.
    const std::string configured(Capture::CurrentCaptureConfig.Serial, 8);
    const struct {
        const char* Text;
        const char* Unheld;
        const char* Message;
    } cases[] = {{"", "", " Please enter up to 8 characters"},
                 {"?9", "\xCE\xA9", "These characters cannot be stored: \xCE\xA9\r\nPlease replace or remove them."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        scripted::Calls.clear();
        ui.Expect(c.Message);
        // The second argument carries the characters that could not be held; the first has a
        // question mark in their place. Without it, "?9" would look like an ordinary ID.
        dialog.SetSerialText(c.Text, c.Unheld);
        dialog.CmdSNClick();
        const auto sent = scripted::Records<std::array<char, 8>>("fgConfig", FGM_SERIAL, FG_SET);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(std::string(Capture::CurrentCaptureConfig.Serial, 8), configured);
        EXPECT_EQ(dialog.SerialCaption(), "Apply");
        // The refused text stays in the box for the operator to correct, and the caption stays at
        // Apply.
        EXPECT_EQ(dialog.SerialText(), c.Text);
    }
}

TEST_F(CamerasDialog, TheExposureIsTheLeadingNumberOfTheBox) {
    // Each exposure set is accepted here, so 12 and 0 go through although the demo camera's lower
    // limit is 1000.
    scripted::OnConfig = [](int32_t command, intptr_t mode, void*) -> int32_t {
        return command == FGM_EXPOSURE && mode == FG_SET ? 0 : -1;
    };
    dialog.UpdateUI(1, true);
    // Reading stops at the first character that is not part of a number, and an empty box counts
    // as 0. Halves go to the even neighbour: 2500.5 becomes 2500, but 2501.5 becomes 2502.
    const struct {
        const char* Typed;
        uint32_t Sent;
    } cases[] = {{"12x", 12}, {"", 0}, {"2500.5", 2500}, {"2501.5", 2502}};
    for (const auto& c : cases) {
        scripted::Calls.clear();
        dialog.SetExposureText(c.Typed);
        dialog.CmdExposureClick();
        ASSERT_EQ(ExposuresSent(), std::vector<uint32_t>{c.Sent}) << c.Typed;
        EXPECT_EQ(dialog.ExposureCaption(), "Written!");
    }
}

TEST_F(CamerasDialog, AnExposureOutsideTheRangeWarnsAndShowsTheKeptValue) {
    ScriptedUi ui;
    dialog.UpdateUI(1, true);
    EXPECT_EQ(dialog.ExposureText(), "10000");
    ui.Expect("This exposure time is outside the operating range of the camera.  \r\n"
              "Exposure time must be between 1000 and 1000000 uS");
    // 500 is below the lower limit of 1000, so the value is refused and the box goes back to the
    // 10000 the camera still has.
    dialog.SetExposureText("500");
    dialog.CmdExposureClick();
    EXPECT_EQ(dialog.ExposureText(), "10000");
    EXPECT_EQ(dialog.ExposureCaption(), "Apply");
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Title, "Camera Calibration");
}

TEST_F(CamerasDialog, AnExposureOutsideTheCalibratedRangeSaysSoWithEqualLimits) {
    ScriptedUi ui;
    dialog.UpdateUI(1, true);
    ui.Expect("");
    // 20000 lies inside the operating range of 1000 to 1000000 but off the calibrated value, so it
    // is written all the same, with a warning. Both calibrated limits are 10000, so the message
    // names one value instead of a range.
    dialog.SetExposureText("20000");
    dialog.CmdExposureClick();
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Text,
              "This exposure time is outside the calibrated operating range of the camera.  \r\n"
              "For optimal accuracy, exposure time should be  10000 uS");
    EXPECT_EQ(dialog.ExposureText(), "20000");
    EXPECT_EQ(dialog.ExposureCaption(), "Written!");
    const StatusValue* indicator = Services.LastMessage(StatusBar::Calibration);
    // Checked with an assertion because the next line dereferences the pointer.
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(std::get<double>(*indicator), 2.0);
    // A lower limit of 0 is printed as nothing, which leaves two blanks between "between" and
    // "and".
    EXPECT_EQ(Camera::OperatingRangeText(0, 5), "This exposure time is outside the operating range of the camera.  \r\n"
                                                "Exposure time must be between  and 5 uS");
}

TEST_F(CamerasDialog, OtherExposureStatusesGiveTheirMessageNotWritten) {
    ScriptedUi ui;
    dialog.UpdateUI(1, true);
    // The set fails with a status that is not about range, and the read that follows returns all
    // bits set. The message must come from the status, and the box from the read-back.
    scripted::OnConfig = [](int32_t command, intptr_t mode, void* record) -> int32_t {
        if (command != FGM_EXPOSURE) return -1;
        if (mode == FG_SET) return FG_CAMERA_FAILED;
        *static_cast<uint32_t*>(record) = 0xFFFFFFFFu;
        return 0;
    };
    ui.Expect("A camera function failed.");
    dialog.SetExposureText("20000");
    dialog.CmdExposureClick();
    EXPECT_EQ(dialog.ExposureCaption(), "Apply");
    EXPECT_EQ(dialog.ExposureText(), "") << "an all-bits-set read-back shows nothing";
}

TEST_F(CamerasDialog, AnExposureOrIdTheCameraDoesNotSupportIsDisabledAndEmpty) {
    // Only reading the two values is refused; that is enough for UpdateUI to disable both boxes.
    scripted::OnConfig = [](int32_t command, intptr_t mode, void*) -> int32_t {
        return (command == FGM_EXPOSURE || command == FGM_SERIAL) && mode == FG_GET ? FG_NOT_SUPPORTED : -1;
    };
    dialog.UpdateUI(1, true);
    EXPECT_FALSE(dialog.ExposureEnabled());
    EXPECT_EQ(dialog.ExposureText(), "");
    EXPECT_FALSE(dialog.SerialEnabled());
    EXPECT_EQ(dialog.SerialText(), "");
}

TEST_F(CamerasDialog, AWrongPasswordMakesOkACancel) {
    ScriptedUi ui;
    gbSettingsLocked = true;
    gsSettingsPassword = Tools::MakeStoredPassword("SECRET");
    dialog.UpdateUI(1, true);
    EXPECT_FALSE(Camera::gbSetupUnlocked);
    const float focal = CameraDescription.FocalLength;
    // The description and user ID are changed straight in the globals, as edits in the dialog
    // would leave them, so both have something to be put back.
    CameraDescription.FocalLength = 5;
    Camera::gsUserID = "Changed";
    int asked = 0;
    // The operator types a wrong password, is told so, and gives up.
    frmPassword::SetModalView([&](PasswordDialog& d) {
        ++asked;
        d.FocusBox();
        for (const char c : std::string("WRONG")) {
            int16_t key = int16_t(c);
            d.KeyPress(key);
        }
        ui.Expect("Sorry, Incorrect Password.");
        d.Click(PasswordDialog::OK);
        d.Click(PasswordDialog::Cancel);
    });
    dialog.SetExposureText("20000");
    // The typed exposure is still pending here. Clearing the calls means an exposure found
    // afterwards could only have been sent by the OK click.
    scripted::Calls.clear();
    // The click returns true because the dialog closes, though the edits are dropped as for
    // Cancel.
    EXPECT_TRUE(dialog.CommandClick(SetupDialog::OK));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(CameraDescription.FocalLength, focal);
    EXPECT_EQ(Camera::gsUserID, "User1");
    EXPECT_TRUE(ExposuresSent().empty());
    // TearDown resets the lock but not the password, so the test clears it itself.
    gsSettingsPassword.clear();
}

TEST_F(CamerasDialog, OkStoresSendsAndHandsTheCameraItsWindows) {
    ScriptedUi ui;
    // Sending 20000 raises the calibrated range warning, which this test lets pass without
    // requiring it.
    ui.Allow("calibrated operating range");
    // A description whose Frame window is not square shows how the areas
    // reach the library.
    dialog.UpdateUI(1, true);
    dialog.SetExposureText("20000");
    // With the old file gone, whatever is read back below was written by this OK.
    fs::remove(Brixel::gsMainIniPath);
    // The exposure's own button was not clicked, so OK itself must send the typed value, and
    // exactly once.
    EXPECT_TRUE(dialog.CommandClick(SetupDialog::OK));
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(ExposuresSent(), std::vector<uint32_t>{20000});
    const std::string settings = ReadFile(Brixel::gsMainIniPath);
    EXPECT_NE(settings.find("\r\nUserID=User1\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nMaxPanAreaXFrame=1280\r\n"), std::string::npos);
    EXPECT_NE(settings.find("[FG Config]"), std::string::npos) << "the library saved its own sections";
    // Half 640 x 512, Full and Frame 1280 x 1024, at 0,0, within the
    // library's own limits.
    for (uint16_t r = 0; r < 3; ++r) {
        CaptureRoi roi{};
        // The record states its own size, set before the call that fills it.
        roi.RecordSize = int32_t(sizeof roi);
        roi.Resolution = r;
        ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &roi), 0);
        EXPECT_EQ(roi.WinWidth, r == 0 ? 640 : 1280) << r;
        EXPECT_EQ(roi.WinHeight, r == 0 ? 512 : 1024) << r;
        EXPECT_EQ(roi.WinX, 0) << r;
        EXPECT_EQ(roi.WinY, 0) << r;
        EXPECT_EQ(roi.MaxX, r == 0 ? 640 : 1280) << r;
    }
    EXPECT_EQ(Image::CurrentImage.Width, 1280);
    EXPECT_EQ(Image::CurrentImage.Height, 1024);
    EXPECT_TRUE(Sample::gBuffer.BufferFull) << "the next Run starts with an empty buffer";
    // Read back from the library, so this shows what the camera holds and not what the dialog
    // believes.
    uint32_t exposure = 0;
    fgConfig(FGM_EXPOSURE, FG_GET, &exposure);
    EXPECT_EQ(exposure, 20000u);
}

TEST_F(CamerasDialog, CancelRestoresTheDescriptionAndHelpShowsItsTopic) {
    ScriptedUi ui;
    dialog.UpdateUI(1, true);
    // Help returns false because the dialog stays open; Cancel below returns true.
    EXPECT_FALSE(dialog.CommandClick(SetupDialog::Help));
    EXPECT_EQ(ui.HelpTopics, std::vector<std::string>{"Setup_Menu.htm"});
    EXPECT_TRUE(fs::exists(binDir_ + "help/Setup_Menu.htm"));
    // Changed behind the dialog's back; Cancel must bring back the 1.0 that was there when it
    // loaded.
    CameraDescription.ScaleFactor = 3;
    EXPECT_TRUE(dialog.CommandClick(SetupDialog::Cancel));
    EXPECT_EQ(CameraDescription.ScaleFactor, 1.0f);
    EXPECT_FALSE(dialog.Loaded());
}

}  // namespace
}  // namespace test
