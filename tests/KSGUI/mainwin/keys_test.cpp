// The main window's keys: the arrow keys nudge the crosshair faster the
// longer they are held and recalculate on release; Shift, Ctrl or Alt with
// F7 switches the beam mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KSGUI/view/ViewFixture.h"
#include "capture/Capture.h"
#include "core/KeyRate.h"
#include "mainwin/Keys.h"

namespace test {
namespace {

// Presses and releases keys through Keys::KeyDown and Keys::KeyUp and reads the outcome from
// shared program state: the crosshair of View, the rate of KeyRate and the beam mode of Analysis.
// SetUp puts the crosshair at 1000, 1000 with a fresh rate. Hold turns repeated presses into moves
// along x, and Steps turns those moves into multiples of the first, so the tests compare rates and
// not distances. The rate lives on between calls, so the order of presses and releases within a
// test matters.
class KeysTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone; without this check
        // the lines below would run on a view that did not come up.
        if (HasFatalFailure()) return;
        KeyRate::ResetKeyRate();
        View::Crosshair.X = View::Crosshair.FixedPosX = 1000.0f;
        View::Crosshair.Y = View::Crosshair.FixedPosY = 1000.0f;
        View::SetCrosshairConfig(View::Crosshair);
    }
    // The moves of the crosshair along x on n presses of a held key.
    static std::vector<float> Hold(Keys::Key key, int n, bool ctrl = false) {
        std::vector<float> moves;
        for (int i = 0; i < n; ++i) {
            const float before = View::Crosshair.X;
            // EXPECT, because ASSERT needs a void function. No release follows, so the rate a hold
            // reaches is still there for the next call.
            EXPECT_TRUE(Keys::KeyDown(key, false, ctrl, false));
            moves.push_back(View::Crosshair.X - before);
        }
        return moves;
    }
    // Moves in steps of the first, rounded.
    static std::vector<int> Steps(const std::vector<float>& moves) {
        std::vector<int> steps;
        // Dividing by the size of the first move keeps the direction: moves of -2 and -4 give -1
        // and -2.
        for (float m : moves) steps.push_back(int(std::lround(m / std::fabs(moves.at(0)))));
        return steps;
    }
};

TEST_F(KeysTest, AHeldArrowSpeedsUpAndCtrlGoesAtTheTopRate) {
    const std::vector<float> moves = Hold(Keys::Right, 15);
    ASSERT_GT(moves[0], 0.0f);
    // Two presses at 1, then three each at 2, 4, 8 and 16; the 15th would double to 32 but stops
    // at 20.
    EXPECT_EQ(Steps(moves), (std::vector<int>{1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16, 16, 16, 20}));
    EXPECT_FLOAT_EQ(View::Crosshair.FixedPosX, View::Crosshair.X);
    EXPECT_TRUE(Keys::KeyUp(Keys::Right, false, false, false));

    std::vector<float> fast = Hold(Keys::Right, 3, true);
    for (float m : fast) EXPECT_NEAR(m, 20 * moves[0], 1e-3f);
    EXPECT_TRUE(Keys::KeyUp(Keys::Right, false, true, false));
}

TEST_F(KeysTest, AnotherArrowRestartsTheRateAndTheEdgeHolds) {
    Hold(Keys::Right, 7);
    // Seven presses brought the rate to 4, so a first move to the left of a single step shows the
    // restart.
    const std::vector<float> back = Hold(Keys::Left, 2);
    EXPECT_LT(back[0], 0.0f);
    EXPECT_NEAR(back[0], back[1], 1e-4f);
    EXPECT_NEAR(std::fabs(back[0]), std::fabs(Hold(Keys::Right, 1)[0]), 1e-4f) << "a new key starts at 1";

    // Up moves y up the image (towards 0).
    const float y = View::Crosshair.Y;
    EXPECT_TRUE(Keys::KeyDown(Keys::Up, false, false, false));
    EXPECT_LT(View::Crosshair.Y, y);

    View::Crosshair.X = View::Crosshair.FixedPosX = 0.0f;
    View::SetCrosshairConfig(View::Crosshair);
    for (int i = 0; i < 5; ++i) Keys::KeyDown(Keys::Left, false, false, false);
    EXPECT_FLOAT_EQ(View::Crosshair.X, 0.0f) << "clamped at the image's left edge";
    EXPECT_GE(View::Crosshair.FixedPosX, 0.0f);
}

TEST_F(KeysTest, ReleaseRecalculatesAtTheNewPositionAndOnlyArrowsAreTakenOnPress) {
    Hold(Keys::Right, 4);
    EXPECT_EQ(KeyRate::Rate(), 2);
    EXPECT_TRUE(Keys::KeyUp(Keys::Right, false, false, false));
    EXPECT_EQ(KeyRate::Rate(), 1);
    for (Keys::Key k : {Keys::Home, Keys::End, Keys::PageUp, Keys::PageDown, Keys::F5, Keys::F7})
        EXPECT_FALSE(Keys::KeyDown(k, false, false, false)) << "the press reaches the focused control";
    EXPECT_FALSE(Keys::KeyUp(Keys::Other, false, false, false));
}

TEST_F(KeysTest, AModifierWithF7SwitchesTheBeamModeAndF7AloneIsLeftToTheMenu) {
    const bool cw = Analysis::IsCWMode();
    EXPECT_FALSE(Keys::KeyUp(Keys::F7, false, false, false));
    EXPECT_EQ(Analysis::IsCWMode(), cw);
    EXPECT_TRUE(Keys::KeyUp(Keys::F7, true, false, false));
    EXPECT_EQ(Analysis::IsCWMode(), !cw);
    EXPECT_TRUE(Keys::KeyUp(Keys::F7, false, false, true));
    EXPECT_EQ(Analysis::IsCWMode(), cw);
    EXPECT_TRUE(Keys::KeyUp(Keys::F7, false, true, false));
    EXPECT_EQ(Analysis::IsCWMode(), !cw);
}

}  // namespace
}  // namespace test
