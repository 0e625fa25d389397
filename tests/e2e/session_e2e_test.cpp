// Test sessions in the real program under Xvfb, in Demo with the remote link
// off as shipped: the test information typed into Ctrl+I's dialog, samples
// taken with F12, Ctrl+S through Save As and the image selection, the file
// checked by an outside reader against the demo frames; after a restart
// Ctrl+O opens a tagged copy named outside ASCII, whose name the printed
// report shows as it is spelt, and Ctrl+S writes the same samples again. A
// replace refused at Save As leaves the file and the test's name alone.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>
#include <thread>

#include "e2e/DemoRun.h"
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

std::map<std::string, std::string> OutsideReader(const std::string& path, const std::string& second) {
    const std::string script = std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/KSGUI/session/read_session.py";
    const std::string command = "/usr/bin/python3 " + script + " '" + path + "' '" + second + "' 2>&1";
    std::map<std::string, std::string> facts;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return facts;
    char line[8192];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        facts["#output"] += s;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        const size_t eq = s.find('=');
        if (eq != std::string::npos) facts[s.substr(0, eq)] = s.substr(eq + 1);
    }
    facts["#status"] = std::to_string(::pclose(p));
    return facts;
}

class SessionProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-session-e2e-XXXXXX";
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
    unsigned long Start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt", env);
        if (!program_->WaitForTrace(kLoopEntered, kSeconds)) return 0;
        const unsigned long window = x_.WaitForWindow(kCaption, 10);
        if (window) x_.WaitUntilPainted(window, 20000, kSeconds);
        return window;
    }
    void Stop(unsigned long window) {
        x_.RequestClose(window);
        EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    }
    // Types a text into the window with the focus, Shift held for capitals.
    void Type(unsigned long window, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            // The two letters beyond ASCII the names here hold (UTF-8).
            if (text.compare(i, 2, "\xC3\xBC") == 0 || text.compare(i, 2, "\xC3\x9F") == 0) {
                x_.PressKey(window, text[i + 1] == '\xBC' ? XK_udiaeresis : XK_ssharp);
                ++i;
                continue;
            }
            // Printable ASCII key symbols are the characters' own codes.
            const char c = text[i];
            const bool upper = c >= 'A' && c <= 'Z';
            const unsigned long keysym = upper ? unsigned(c - 'A' + 'a') : unsigned(c);
            x_.PressKey(window, keysym, upper ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{});
        }
    }
    // The image selection: every sample, then OK.
    bool ChooseAllImages(const std::string& picture) {
        const unsigned long select = x_.WaitForWindow("Image Select", 10);
        if (select == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.PressKey(select, XK_s, {XK_Alt_L});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.SaveWindowPicture(select, Output(picture));
        x_.PressKey(select, XK_Return);
        return true;
    }
    // Presses a key until the trace shows the program read it. A key sent
    // while a closing dialog's modal loop still holds the main window
    // disabled is dropped; one the program reads shows within seconds.
    bool PressUntilTraced(unsigned long window, unsigned long keysym, const std::string& line) {
        const size_t before = program_->TraceCount(line);
        for (int attempt = 0; attempt < 3; ++attempt) {
            x_.PressKey(window, keysym);
            if (program_->WaitForTraceCount(line, before + 1, 5)) return true;
        }
        return false;
    }
    // F12 runs for a while, F12 stops: the buffer holds demo frames.
    // Runs until `samples` samples were drawn one after the other, then stops.
    bool TakeSamples(unsigned long window, int samples) {
        XDisplay::Picture shown = x_.WindowPicture(window);
        return PressUntilTraced(window, XK_F12, kRunTraceLine) &&
               WaitForSamplesShown(x_, window, shown, samples, kSeconds) &&
               PressUntilTraced(window, XK_F12, kStopTraceLine);
    }
    bool WaitForFile(const std::string& path, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // A session file is put in place whole.
            if (fs::exists(path) && fs::file_size(path) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    XDisplay x_;
    std::string root_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(SessionProgram, SaveWithTheKeysReadOutsideAndOpenAfterARestart) {
    unsigned long main = Start();
    ASSERT_NE(main, 0u);

    // Ctrl+I: the five texts, OK with Return.
    x_.Focus(main);
    ASSERT_TRUE(x_.PressKey(main, XK_i, {XK_Control_L})) << "no XTest extension";
    const unsigned long info = x_.WaitForWindow("Test Information", 10);
    ASSERT_NE(info, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Type(info, "Beam7");
    x_.PressKey(info, XK_Tab);
    Type(info, "SN-42");
    x_.PressKey(info, XK_Tab);
    Type(info, "Ann");
    x_.PressKey(info, XK_Tab);
    Type(info, "one");
    x_.PressKey(info, XK_Return);
    Type(info, "two");
    x_.PressKey(info, XK_Return);
    Type(info, "three");
    x_.PressKey(info, XK_Tab);
    Type(info, "WS-3");
    x_.SaveWindowPicture(info, Output("session_test_information.png"));
    x_.PressKey(info, XK_Return);
    EXPECT_TRUE(x_.WaitUntilClosed("Test Information", 10)) << "OK closes the dialog";

    // F12 runs, F12 stops: the buffer holds demo frames, more than one.
    ASSERT_TRUE(TakeSamples(main, 3));

    // Ctrl+S: the test is still "Test", so Save As asks for the name; its
    // proposal in Demo is taken.
    x_.PressKey(main, XK_s, {XK_Control_L});
    const unsigned long saveAs = x_.WaitForWindow("Save Test Session As", 10);
    ASSERT_NE(saveAs, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.SaveWindowPicture(saveAs, Output("session_save_as.png"));
    x_.PressKey(saveAs, XK_Return);
    ASSERT_TRUE(ChooseAllImages("session_image_select.png"));
    const std::string saved = DataFolder() + "image/TestVS.ATS";
    ASSERT_TRUE(WaitForFile(saved, 20)) << "no session written";
    x_.SaveWindowPicture(main, Output("session_saved_main.png"));

    auto facts = OutsideReader(saved, std::string(std::getenv("KS_BIN_DIR")) + "/ksdemo.frames");
    ASSERT_EQ(facts["#status"], "0") << facts["#output"];
    EXPECT_EQ(facts["title"], "Beam7") << facts["#output"];
    EXPECT_EQ(facts["author"], "Ann");
    EXPECT_EQ(facts["comments"], "one|two|three");
    EXPECT_EQ(facts["creating_application"], "Ovantis");
    EXPECT_EQ(facts["create_time"], "set");
    EXPECT_EQ(facts["version"], "1.3");
    EXPECT_EQ(facts["gsf_agrees"], "yes");
    EXPECT_EQ(facts["additional"], "SerialNum=SN-42|WorkStation=WS-3|AppVersion=4.8.3");
    int samples = 0;
    for (int n = 1; facts.count("sample" + std::to_string(n)); ++n) {
        ++samples;
        EXPECT_GE(std::stoi(facts["frame" + std::to_string(n)]), 0)
            << "Image" << n << " is no demo frame: " << facts["sample" + std::to_string(n)];
    }
    EXPECT_GE(samples, 2) << facts["#output"];
    EXPECT_EQ(facts.count("sample0"), 0u);
    Stop(main);
    EXPECT_NE(ReadFile(DataFolder() + "ovtwenv.ini").find("WorkStation=WS-3"), std::string::npos);

    // A tagged copy opened after a restart, then saved again with Ctrl+S.
    const std::string copy = DataFolder() + "image/M\xC3\xBC\xC3\x9F-V1.ATS";
    fs::copy_file(saved, copy);
    const std::string prints = root_ + "/prints";
    fs::create_directories(prints);
    main = Start({{"KS_PRINT_FOLDER", prints}});
    ASSERT_NE(main, 0u);
    x_.Focus(main);
    x_.PressKey(main, XK_o, {XK_Control_L});
    const unsigned long open = x_.WaitForWindow("Open Test Session", 10);
    ASSERT_NE(open, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Type(open, copy);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.SaveWindowPicture(open, Output("session_open.png"));
    const std::string settings = DataFolder() + "ovtwin.ini";
    const auto settingsBefore = fs::last_write_time(settings);
    x_.PressKey(open, XK_Return);
    ASSERT_TRUE(program_->WaitForTrace(kLoopEntered, 1));
    // Opening a session ends by storing the file settings.
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return fs::last_write_time(settings) != settingsBefore; }))
        << "the session was not opened";
    x_.SaveWindowPicture(main, Output("session_opened_main.png"));
    EXPECT_TRUE(x_.FindWindows("Select Camera Type").empty()) << "a tagged name asks for no camera type";
    EXPECT_TRUE(x_.FindWindows("File Error").empty());
    EXPECT_TRUE(x_.FindWindows("USB Camera Error").empty()) << "the camera stays after the configuration";

    // Ctrl+P, Report Setup's OK, the report window's Print (Alt+P): the page
    // names the file as the system spells it.
    x_.Focus(main);
    x_.PressKey(main, XK_p, {XK_Control_L});
    const unsigned long setup = x_.WaitForWindow("Report Setup", 10);
    ASSERT_NE(setup, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.PressKey(setup, XK_Return);
    const unsigned long report = x_.WaitForWindow("Kestrova Report Generator", 10);
    ASSERT_NE(report, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.PressKey(report, XK_p, {XK_Alt_L});
    std::string page;
    for (int i = 0; i < 200 && page.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& e : fs::directory_iterator(prints))
            if (e.path().extension() == ".pdf" && WaitForFile(e.path().string(), 5))
                page = Shell("pdftotext -layout '" + e.path().string() + "' -");
    }
    EXPECT_NE(page.find("M\xC3\xBC\xC3\x9F-V1.ATS"), std::string::npos) << page;
    EXPECT_EQ(page.find("M\xC3\x83\xC2\xBC"), std::string::npos) << "no UTF-8 read as Windows-1252";
    if (!x_.FindWindows("Kestrova Report Generator").empty()) x_.RequestClose(report);
    EXPECT_TRUE(x_.WaitUntilClosed("Kestrova Report Generator", 10));

    const auto before = fs::last_write_time(copy);
    x_.Focus(main);
    x_.PressKey(main, XK_s, {XK_Control_L});
    ASSERT_TRUE(ChooseAllImages("session_image_select_again.png"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::last_write_time(copy) == before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(fs::last_write_time(copy), before) << "not saved again";

    auto again = OutsideReader(copy, saved);
    ASSERT_EQ(again["#status"], "0") << again["#output"];
    int same = 0;
    for (int n = 1; again.count("sample" + std::to_string(n)); ++n) {
        EXPECT_EQ(again["same" + std::to_string(n)], "yes") << n << "\n" << again["#output"];
        ++same;
    }
    EXPECT_EQ(same, samples);
    EXPECT_EQ(again["title"], "Beam7");
    Stop(main);
}

// Save As onto a session file that is there, refused at the question: the
// test keeps its name, so Ctrl+S asks for a name again rather than writing
// over the refused file, which keeps its bytes.
TEST_F(SessionProgram, ARefusedReplaceKeepsTheFileAndTheTestName) {
    fs::create_directories(DataFolder() + "image");
    const std::string kept = DataFolder() + "image/KeptVS.ATS";
    std::ofstream(kept, std::ios::binary) << "the kept test file";
    const unsigned long main = Start();
    ASSERT_NE(main, 0u);
    x_.Focus(main);
    ASSERT_TRUE(TakeSamples(main, 2));

    // Ctrl+S on a test never saved: Save As, the name typed over the
    // proposal; the tagged file is there, so the program asks. Escape is
    // Cancel.
    x_.PressKey(main, XK_s, {XK_Control_L});
    const unsigned long saveAs = x_.WaitForWindow("Save Test Session As", 10);
    ASSERT_NE(saveAs, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.PressKey(saveAs, XK_a, {XK_Control_L});
    Type(saveAs, "Kept.ATS");
    x_.PressKey(saveAs, XK_Return);
    ASSERT_TRUE(program_->WaitForTraceStart("MsgBox [File Message] " + kept, 10) != "")
        << "no question before replacing " << kept;
    const unsigned long question = x_.WaitForWindow("File Message", 10);
    ASSERT_NE(question, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.SaveWindowPicture(question, Output("session_replace_question.png"));
    x_.PressKey(question, XK_Escape);
    ASSERT_TRUE(x_.WaitUntilClosed("File Message", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Ctrl+S again: the name is asked for; had the refused name been taken,
    // the image selection would come and the file be written over.
    x_.Focus(main);
    x_.PressKey(main, XK_s, {XK_Control_L});
    unsigned long asked = 0;
    bool selection = false;
    for (int i = 0; i < 100 && !asked && !selection; ++i) {
        if (const auto w = x_.FindWindows("Save Test Session As"); !w.empty()) asked = w.front();
        selection = !x_.FindWindows("Image Select").empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (selection) {
        ASSERT_TRUE(ChooseAllImages("session_refused_selection.png"));
        for (int i = 0; i < 100 && ReadFile(kept) == "the kept test file"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(asked, 0u) << "Ctrl+S saved without asking for a name";
    if (asked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.PressKey(asked, XK_Escape);
        EXPECT_TRUE(x_.WaitUntilClosed("Save Test Session As", 10));
    }
    const std::string bytes = ReadFile(kept);
    EXPECT_TRUE(bytes == "the kept test file") << "the refused file was written over: " << bytes.size() << " bytes";
    Stop(main);
}

}  // namespace
}  // namespace e2e
