// The sample buffer's dialogs reached from the keyboard in the real program
// under Xvfb: Ctrl+G opens the Sample Number dialog and Shift+F11 the Clear
// Buffer dialog; each closes again without a change and the program ends
// cleanly. A sample chosen by its number shows as when stepped to.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kStartSeconds = 30;

class SampleBufferKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open());
        char tmpl[] = "/tmp/ks-keys-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Output(const std::string& name) const {
        const char* out = std::getenv("KS_TEST_OUTPUT");
        return out ? std::string(out) + "/" + name : root_ + "/" + name;
    }
    // The dialog a key opens over the main window, pictured, then closed
    // with its close request (Cancel).
    void OpenAndClose(unsigned long main, unsigned long keysym, std::vector<unsigned long> modifiers,
                      const std::string& title, const std::string& picture) {
        ASSERT_TRUE(x_.PressKey(main, keysym, modifiers)) << "no XTest extension";
        const unsigned long dialog = x_.WaitForWindow(title, 10);
        ASSERT_NE(dialog, 0u) << title << " did not open";
        EXPECT_TRUE(x_.SaveWindowPicture(dialog, Output(picture)));
        EXPECT_TRUE(x_.RequestClose(dialog));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!x_.FindWindows(title).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(x_.FindWindows(title).empty()) << title << " did not close";
    }

    // The window's picture once it has stopped changing: the same twice,
    // a moment apart.
    XDisplay::Picture Settled(unsigned long window) {
        XDisplay::Picture last = x_.WindowPicture(window);
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XDisplay::Picture now = x_.WindowPicture(window);
            if (now.Width > 0 && now.Rgb == last.Rgb) return now;
            last = std::move(now);
        }
        return {};
    }

    XDisplay x_;
    std::string root_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(SampleBufferKeysTest, KeysOpenTheSampleNumberAndClearBufferDialogs) {
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long main = x_.WaitForWindow(kCaption, 5);
    ASSERT_NE(main, 0u);
    OpenAndClose(main, XK_g, {XK_Control_L}, "Sample Number", "keys_sample_number.png");
    OpenAndClose(main, XK_F11, {XK_Shift_L}, "Clear Buffer", "keys_clear_buffer.png");
    // Through the menus by their access keys: Capture > Buffer... and
    // Analysis > Average Images...
    ASSERT_TRUE(x_.PressKey(main, XK_c, {XK_Alt_L}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    OpenAndClose(main, XK_f, {}, "Capture Buffer", "keys_capture_buffer.png");
    ASSERT_TRUE(x_.PressKey(main, XK_a, {XK_Alt_L}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    OpenAndClose(main, XK_v, {}, "Image Averaging", "keys_average_images.png");
    for (auto w : x_.FindWindows(kCaption)) x_.RequestClose(w);
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

// A sample reached with Ctrl+G's Sample Number dialog shows what stepping
// to it shows: crosshair and aperture on its stored centroid, so the same
// image, results and status bar, pixel for pixel.
TEST_F(SampleBufferKeysTest, ASampleChosenByNumberShowsAsWhenSteppedTo) {
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long main = x_.WaitForWindow(kCaption, 5);
    ASSERT_NE(main, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Demo samples, their beam wandering from frame to frame.
    ASSERT_TRUE(x_.PressKey(main, XK_F12));
    ASSERT_TRUE(program_->WaitForTrace("        -> Capture RUN/BURST", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(x_.PressKey(main, XK_F12));
    ASSERT_TRUE(program_->WaitForTrace("        -> Capture Stop", 10));

    // Home steps to sample 1; then PgUp to sample 2.
    ASSERT_TRUE(x_.PressKey(main, XK_Home));
    const XDisplay::Picture stepped = Settled(main);
    ASSERT_GT(stepped.Width, 0);
    x_.SaveWindowPicture(main, Output("keys_sample_stepped.png"));
    ASSERT_TRUE(x_.PressKey(main, XK_Page_Up));
    const XDisplay::Picture second = Settled(main);
    ASSERT_NE(second.Rgb, stepped.Rgb) << "sample 2 shows as sample 1 does: nothing to tell apart";

    // Ctrl+G, "1" typed over the number, OK.
    ASSERT_TRUE(x_.PressKey(main, XK_g, {XK_Control_L}));
    const unsigned long dialog = x_.WaitForWindow("Sample Number", 10);
    ASSERT_NE(dialog, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.PressKey(dialog, XK_a, {XK_Control_L});
    x_.PressKey(dialog, XK_1);
    x_.PressKey(dialog, XK_Return);
    ASSERT_TRUE(x_.WaitUntilClosed("Sample Number", 10));
    const XDisplay::Picture chosen = Settled(main);
    x_.SaveWindowPicture(main, Output("keys_sample_chosen.png"));
    ASSERT_EQ(chosen.Width, stepped.Width);
    ASSERT_EQ(chosen.Height, stepped.Height);
    size_t differing = 0;
    for (size_t i = 0; i < chosen.Rgb.size(); ++i) differing += chosen.Rgb[i] != stepped.Rgb[i];
    EXPECT_EQ(differing, 0u) << "sample 1 by number differs from sample 1 stepped to";
    for (auto w : x_.FindWindows(kCaption)) x_.RequestClose(w);
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

}  // namespace
}  // namespace e2e
