// The System Status window in the running program: Help > "System
// Status..." typed on the main window opens it over the main window with
// the computer's figures drawn; OK closes it and the program ends cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kStartSeconds = 30;

TEST(ReportsEndToEnd, HelpMenuOpensTheSystemStatusWindow) {
    XDisplay x;
    ASSERT_TRUE(x.Open());
    char tmpl[] = "/tmp/ks-e2e-status-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    {
        ProgramProcess program(root, root + "/trace.txt");
        ASSERT_TRUE(program.WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        const unsigned long main = x.WaitForWindow(kCaption, 5);
        ASSERT_NE(main, 0u);

        // Alt+H opens the Help menu, S its item "&System Status...".
        unsigned long status = 0;
        for (int attempt = 0; attempt < 5 && !status; ++attempt) {
            ASSERT_TRUE(x.Focus(main));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_TRUE(x.PressKey("h", true));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            x.PressKey("s");
            status = x.WaitForWindow("System Status ", 3);
        }
        ASSERT_NE(status, 0u) << "the System Status window opened from the Help menu";
        EXPECT_GT(x.WaitForDarkPixels(status, 90, 500, 10), 500) << "the status text is drawn";
        const std::string out = std::string(std::getenv("KS_TEST_OUTPUT")) + "/system_status_e2e.png";
        EXPECT_TRUE(x.SaveWindowPicture(status, out));

        // OK is the default button.
        x.Focus(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x.PressKey("Return");
        for (int i = 0; i < 50 && !x.FindWindows("System Status ").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(x.FindWindows("System Status ").empty()) << "OK closed it";

        x.RequestClose(main);
        EXPECT_EQ(program.WaitForExit(kStartSeconds), 0);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace e2e
