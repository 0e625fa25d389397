// Test configurations in the real program under Xvfb, in Demo: File > Save
// Config and File > Load Config chosen with the keyboard through the X
// server, the file dialogs answered with Return.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "durable.h"
#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
const char* const kLoopEntered = "Entering>>>>>>Control Loop!";
constexpr double kSeconds = 30;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitForFile(const std::string& path, const std::string& holding, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadFile(path).find(holding) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool HasTemporary(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (durable::TemporaryNameOwner(e.path().filename().string())) return true;
    return false;
}

bool WaitForNoTemporary(const std::string& folder, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (HasTemporary(folder)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class ConfigurationProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-config-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    static std::string Output(const std::string& name) {
        return std::string(std::getenv("KS_TEST_OUTPUT")) + "/" + name;
    }
    // Alt+F, then the item's letter; waits for the file dialog and takes
    // its suggested name with Return.
    bool ChooseFromFileMenu(unsigned long window, const char* itemKey, const char* title, const std::string& picture) {
        x_.Focus(window);
        x_.PressKey("f", true);
        x_.PressKey(itemKey);
        const unsigned long dialog = x_.WaitForWindow(title, 10);
        if (dialog == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.SaveWindowPicture(dialog, Output(picture));
        x_.Focus(dialog);
        x_.PressKey("Return");
        return true;
    }

    XDisplay x_;
    std::string root_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(ConfigurationProgram, SaveEditLoadAndSaveAgain) {
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace(kLoopEntered, kSeconds));
    const unsigned long window = x_.WaitForWindow(kCaption, 10);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x_.WaitUntilPainted(window, 20000, kSeconds));

    const std::string config = DataFolder() + "test1.ATC";
    ASSERT_TRUE(ChooseFromFileMenu(window, "c", "Save Current Configuration", "config_save_dialog.png"));
    ASSERT_TRUE(WaitForFile(config, "[GlobalUnits]", 10)) << "no configuration written";
    std::string text = ReadFile(config);
    // The camera description first, the power calibration last.
    const size_t camera = text.find("[Camera]");
    const size_t buffer = text.find("[Capture]");
    const size_t units = text.find("[GlobalUnits]");
    const size_t faults = text.find("[FaultAction]");
    const size_t power = text.find("[Power]");
    ASSERT_NE(camera, std::string::npos) << text;
    ASSERT_NE(buffer, std::string::npos) << text;
    EXPECT_LT(camera, buffer);
    EXPECT_LT(buffer, units);
    EXPECT_NE(text.find("BufferSize="), std::string::npos) << text;
    EXPECT_LT(units, faults);
    ASSERT_NE(power, std::string::npos) << text;
    EXPECT_LT(faults, power);
    EXPECT_NE(text.find("Spatial=102"), std::string::npos) << text;
    EXPECT_TRUE(WaitForFile(DataFolder() + "ovtwin.ini", "ConfigPath=" + DataFolder(), 5));
    // The program may be replacing another settings file right now; a
    // temporary file the save left behind would stay for good.
    EXPECT_TRUE(WaitForNoTemporary(DataFolder(), 10)) << "a temporary file was left behind";

    // The view sections come between the calculations and the power.
    const size_t plot = text.find("[Plot]");
    ASSERT_NE(plot, std::string::npos) << text;
    EXPECT_LT(faults, plot);
    EXPECT_LT(plot, power);
    EXPECT_NE(text.find("[ReferencePoint]"), std::string::npos) << text;

    // The operator edits the file and loads it.
    const size_t at = text.find("Spatial=102");
    text.replace(at, 11, "Spatial=101");
    const size_t style = text.find("ColorStyle=", plot);
    ASSERT_NE(style, std::string::npos) << text;
    text.replace(style, text.find('\r', style) - style, "ColorStyle=3");
    std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(ChooseFromFileMenu(window, "l", "Load New Configuration", "config_load_dialog.png"));
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Saved again over the same name: the replace question is answered OK.
    ASSERT_TRUE(ChooseFromFileMenu(window, "c", "Save Current Configuration", "config_save_again_dialog.png"));
    const unsigned long question = x_.WaitForWindow("File Message", 10);
    ASSERT_NE(question, 0u);
    x_.SaveWindowPicture(question, Output("config_replace_question.png"));
    x_.Focus(question);
    x_.PressKey("Return");
    EXPECT_TRUE(WaitForFile(config, "Spatial=101", 10)) << ReadFile(config);
    EXPECT_NE(ReadFile(config).find("ColorStyle=3\r\n"), std::string::npos) << ReadFile(config);
    x_.SaveWindowPicture(window, Output("config_main_window.png"));

    x_.RequestClose(window);
    EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    // The loaded plot settings are the program's own: they are kept at exit.
    const std::string settings = ReadFile(DataFolder() + "ovtwin.ini");
    const size_t kept = settings.find("[Plot]");
    ASSERT_NE(kept, std::string::npos);
    EXPECT_NE(settings.find("ColorStyle=3\r\n", kept), std::string::npos) << settings;
}

}  // namespace
}  // namespace e2e
