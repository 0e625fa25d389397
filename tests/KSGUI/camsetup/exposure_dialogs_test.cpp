// The Camera Gate and Camera Shutter presenters over the demo camera.
#include <chrono>
#include <thread>

#include "CameraFixture.h"
#include "camsetup/ExposureDialogs.h"
#include "capture/Image.h"

namespace test {
namespace {

using Camera::GateDialog;
using Camera::ShutterDialog;

// Drives the gate and shutter dialogs through their event methods and compares the result with the
// timing records read straight from the library. The dialogs are shared instances, so each test
// loads one, edits it and closes it with a command; CommandClick returns true when that command
// closes the dialog. Edits reach the library before OK, which is why Cancel has something to
// restore. The timer tick of a loaded dialog also fetches the preview frames.
class ExposureDialogsTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        StartDescribedDemoCamera();
    }
    static GateTiming Gate() {
        GateTiming g{};
        fgTiming(FGM_GATE, FG_GET, &g);
        return g;
    }
    static TriggerTiming Trigger() {
        TriggerTiming t{};
        fgTiming(FGM_TRIGGER_TIMING, FG_GET, &t);
        return t;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    static void SelectResolution(int16_t r) { ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &r), 0); }
};

TEST_F(ExposureDialogsTest, ShutterTextReducesTheFraction) {
    // The text is n / 15000 in lowest terms: 30 divides both parts and gives 1/500, 250 gives
    // 1/60, and 7 shares no factor with 15000. Zero and negative counts give an empty text.
    const std::pair<int32_t, const char*> cases[] = {{1, "(1/15000)"}, {30, "(1/500)"}, {100, "(1/150)"},
                                                     {250, "(1/60)"},   {7, "(7/15000)"}, {0, ""}, {-3, ""}};
    for (const auto& [n, text] : cases) EXPECT_EQ(Camera::ShutterText(n), text) << n;
}

TEST_F(ExposureDialogsTest, TheShutterOpensOffAndKeepsTypedValuesInRange) {
    ShutterDialog& dialog = Camera::frmCamShutter();
    dialog.Load();
    EXPECT_FALSE(dialog.Enabled());
    EXPECT_EQ(dialog.Shutter(), 250);
    EXPECT_EQ(dialog.Reduced(), "(1/60)");
    EXPECT_TRUE(dialog.TimerEnabled());
    struct Case {
        const char* typed;
        int16_t n, rate;
    } cases[] = {{"300", 250, 1}, {"0", 1, 250}, {"x", 1, 250}, {"30", 30, 221}};
    for (const Case& c : cases) {
        dialog.TextChange(c.typed);
        EXPECT_EQ(dialog.Shutter(), c.n) << c.typed;
        EXPECT_EQ(dialog.Sent().Rate, c.rate) << c.typed;
    }
    dialog.SliderChange(0);
    EXPECT_EQ(dialog.Shutter(), 1);
    dialog.ChkEnableClick(true);
    EXPECT_EQ(dialog.Sent().Enable, 1);
    EXPECT_TRUE(dialog.CommandClick(ShutterDialog::Cancel));
    // Cancel puts back the disabled state found at opening, even though the box was ticked in
    // between.
    EXPECT_EQ(dialog.Sent().Enable, 0);
    EXPECT_FALSE(dialog.TimerEnabled());

    dialog.Load();
    EXPECT_TRUE(dialog.CommandClick(ShutterDialog::OK));
    EXPECT_NE(ReadFile(Brixel::gsMainIniPath).find("ShutterRate"), std::string::npos);
}

TEST_F(ExposureDialogsTest, TheGateEditsThePairOfTheResolutionAndCancelRestores) {
    GateDialog& dialog = Camera::frmCamGate();
    for (const int16_t resolution : {int16_t(2), int16_t(1), int16_t(0)}) {
        SelectResolution(resolution);
        // Both records are taken before the dialog opens, as the reference for Cancel.
        const GateTiming gate = Gate();
        const TriggerTiming trigger = Trigger();
        dialog.Load();
        // The record keeps one start and width pair for Frame in Values[0] and [1], and one shared
        // by Full and Half in Values[2] and [3].
        const size_t first = resolution == 2 ? 0 : 2;
        EXPECT_EQ(dialog.GateText(0), std::to_string(gate.Values[first]));
        EXPECT_EQ(dialog.GateText(1), std::to_string(gate.Values[first + 1]));
        EXPECT_EQ(dialog.TrigText(0), std::to_string(trigger.TrigOutDelay));
        dialog.SetGateText(0, "11");
        dialog.SetGateText(1, "junk");
        dialog.SetTrigText(0, "1");
        dialog.SetTrigText(1, "250");
        EXPECT_FALSE(dialog.CommandClick(GateDialog::Apply));
        EXPECT_EQ(Gate().Values[first], 11);
        // Text that is not a number is sent as 0.
        EXPECT_EQ(Gate().Values[first + 1], 0);
        EXPECT_EQ(Trigger().TrigOutDelay, 1);
        EXPECT_EQ(Trigger().TrigOutWidth, 250);
        EXPECT_TRUE(dialog.CommandClick(GateDialog::Cancel));
        // Cancel goes back to the values of the opening, not to those of the last Apply, and all
        // five are compared so that a change to the other pair would show.
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Gate().Values[i], gate.Values[i]);
        EXPECT_EQ(Trigger().TrigOutDelay, trigger.TrigOutDelay);
        EXPECT_EQ(Trigger().TrigOutWidth, trigger.TrigOutWidth);
    }
    SelectResolution(2);
    dialog.Load();
    dialog.SetGateText(0, "5");
    dialog.SetGateText(1, "600");
    EXPECT_TRUE(dialog.CommandClick(GateDialog::Ok));
    EXPECT_EQ(Camera::CameraDescription.FrameGateStart, 5);
    EXPECT_EQ(Camera::CameraDescription.FrameGateWidth, 600);
}

// The previews transfer a frame once one is ready; a tick after the dialog
// closed must not.
TEST_F(ExposureDialogsTest, APreviewTickAfterCloseDoesNothing) {
    auto transfers = [] { return scripted::Commands("fgXfr").size(); };
    auto tickUntilAFrame = [&](const std::function<void()>& tick) {
        const size_t before = transfers();
        // Gives up after 300 ticks of 10 ms, about three seconds, so a missing frame fails the
        // test and does not hang it.
        for (int i = 0; i < 300 && transfers() == before; ++i) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return transfers() > before;
    };
    GateDialog& gate = Camera::frmCamGate();
    gate.Load();
    EXPECT_TRUE(tickUntilAFrame([&] { gate.Timer(); }));
    EXPECT_TRUE(gate.CommandClick(GateDialog::Ok));
    // Gives another frame time to become ready. A tick without a transfer then shows that the
    // dialog is closed, and not merely that there was nothing to fetch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t before = transfers();
    gate.Timer();
    EXPECT_EQ(transfers(), before);

    ShutterDialog& shutter = Camera::frmCamShutter();
    shutter.Load();
    EXPECT_TRUE(tickUntilAFrame([&] { shutter.Timer(); }));
    EXPECT_TRUE(shutter.TimerEnabled());
    EXPECT_TRUE(shutter.CommandClick(ShutterDialog::Cancel));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    before = transfers();
    shutter.Timer();
    EXPECT_EQ(transfers(), before);
    EXPECT_FALSE(shutter.TimerEnabled());
}

}  // namespace
}  // namespace test
