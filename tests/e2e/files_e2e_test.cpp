// Image files, the clipboard and printing in the real program under Xvfb,
// by the keys an operator presses: a run in Demo is exported as one binary
// file from File > Export Image; after a restart File > Import Image of a
// tagged copy adds the same frames (exported again, byte for byte the
// same); Ctrl+C puts the view on the clipboard; Ctrl+P opens Report Setup,
// whose screen shot prints the main window as a PDF page.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <thread>

#include "e2e/DemoRun.h"
#include "e2e/ProgramProcess.h"
#include "e2e/FileDialogs.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kStartSeconds = 30;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int16_t FrameCount(const std::string& bytes) {
    int16_t count = 0;
    if (bytes.size() >= 128) std::memcpy(&count, bytes.data() + 40, 2);
    return count;
}

class FilesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open());
        char tmpl[] = "/tmp/ks-files-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        prints_ = root_ + "/prints";
        fs::create_directories(prints_);
        setenv("KS_PRINT_FOLDER", prints_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KS_PRINT_FOLDER");
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    std::string Output(const std::string& name) const {
        const char* out = std::getenv("KS_TEST_OUTPUT");
        return out ? std::string(out) + "/" + name : root_ + "/" + name;
    }
    unsigned long Start() {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        if (!program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds)) return 0;
        const unsigned long main = x_.WaitForWindow(kCaption, 10);
        if (main) x_.WaitUntilPainted(main, 20000, kStartSeconds);
        return main;
    }
    void Stop(unsigned long main) {
        x_.RequestClose(main);
        EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    }
    unsigned long FileMenu(unsigned long main, const char* key, std::vector<std::string> titles) {
        return e2e::FileMenu(x_, main, key, titles);
    }
    void Answer(unsigned long dialog, const std::string& title, const std::string& name, bool firstMatch = false) {
        AnswerFileDialog(x_, dialog, title, name, firstMatch, [&](const std::string& step, unsigned long w) {
            x_.SaveWindowPicture(w, Output("files_dialog_" + step + "_" + name + ".png"));
        });
    }
    bool SelectAllSamples() {
        return e2e::SelectAllSamples(x_, [&](const std::string&, unsigned long w) {
            x_.SaveWindowPicture(w, Output("files_image_select.png"));
        });
    }
    // File > Export Image as a binary file named name.
    std::string ExportAll(unsigned long main, const std::string& name) {
        const std::vector<std::string> titles = {"Export image (10-bit graphic)", "Export image (10-bit analysis)"};
        const unsigned long save = FileMenu(main, "e", titles);
        if (!save) return {};
        x_.SaveWindowPicture(save, Output("files_export_dialog.png"));
        std::string title;
        for (const auto& t : titles)
            if (!x_.FindWindows(t).empty()) title = t;
        Answer(save, title, name);
        if (!SelectAllSamples()) return {};
        for (int i = 0; i < 100; ++i) {
            for (const auto& e : fs::directory_iterator(DataFolder() + "image"))
                if (e.path().filename().string().rfind(name, 0) == 0 && e.path().extension() == ".bin")
                    return e.path().string();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    XDisplay x_;
    std::string root_;
    std::string prints_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(FilesProgram, ExportImportCopyAndPrintFromTheKeyboard) {
    unsigned long main = Start();
    ASSERT_NE(main, 0u);
    // A short run in Demo, then Stop.
    ASSERT_TRUE(RunUntilASampleShows(x_, *program_, main));

    const std::string exported = ExportAll(main, "demo");
    if (exported.empty()) {
        const auto trace = program_->Trace();
        for (size_t i = trace.size() > 30 ? trace.size() - 30 : 0; i < trace.size(); ++i) std::cerr << trace[i] << "\n";
        for (const auto& e : fs::recursive_directory_iterator(DataFolder())) std::cerr << e.path() << "\n";
        x_.SaveWindowPicture(main, Output("files_failed_export.png"));
    }
    // Exports are put in place whole: the file is complete once it is there.
    ASSERT_FALSE(exported.empty()) << "no binary file exported";
    const std::string first = ReadFile(exported);
    const int16_t frames = FrameCount(first);
    ASSERT_GE(frames, 1);
    ASSERT_GT(first.size(), 128u);
    const size_t frameBytes = (first.size() - 128) / size_t(frames);
    EXPECT_EQ(first.size(), 128 + frameBytes * size_t(frames)) << "FrameCount matches the frames written";
    // The frames hold the beam.
    uint16_t peak = 0;
    for (size_t i = 128; i + 1 < first.size(); i += 2) peak = std::max<uint16_t>(peak, uint16_t(uint8_t(first[i]) | uint8_t(first[i + 1]) << 8));
    EXPECT_GT(peak, 10000);
    Stop(main);

    // After a restart the tagged copy comes back in as the same frames.
    const std::string tagged = DataFolder() + "image/copy-UV.bin";
    fs::copy_file(exported, tagged);
    main = Start();
    ASSERT_NE(main, 0u);
    const unsigned long open = FileMenu(main, "i", {"Import data"});
    ASSERT_NE(open, 0u);
    x_.SaveWindowPicture(open, Output("files_import_dialog.png"));
    // The dialog opens on the export folder; the name's start completes
    // to the copy's name.
    Answer(open, "Import data", "copy", true);
    EXPECT_TRUE(program_->WaitForTrace(tagged + ": import status 0", 30));
    {
        const auto trace = program_->Trace();
        for (size_t i = trace.size() > 15 ? trace.size() - 15 : 0; i < trace.size(); ++i) std::cerr << trace[i] << "\n";
    }
    x_.SaveWindowPicture(main, Output("files_imported.png"));
    const std::string again = ExportAll(main, "again");
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again.find("again-UV.bin"), std::string::npos) << again;
    const std::string second = ReadFile(again);
    EXPECT_EQ(FrameCount(second), frames);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_TRUE(second.compare(128, std::string::npos, first, 128, std::string::npos) == 0) << "the same frames";

    // Ctrl+C on the main window: the view goes to the clipboard.
    ASSERT_TRUE(x_.PressKey(main, XK_c, {XK_Control_L}));
    bool copied = false;
    for (int i = 0; i < 50 && !copied; ++i) {
        copied = program_->WaitForTrace("vView:gnVM_VIEW_COPY: Copying Plot to Clipboard.", 0.1);
    }
    EXPECT_TRUE(copied);

    // Ctrl+P: Report Setup; the screen shot (the second option) on OK.
    ASSERT_TRUE(x_.PressKey(main, XK_p, {XK_Control_L}));
    const unsigned long setup = x_.WaitForWindow("Report Setup", 10);
    ASSERT_NE(setup, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.SaveWindowPicture(setup, Output("files_report_setup.png"));
    x_.Focus(setup);
    x_.PressKey("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.SaveWindowPicture(setup, Output("files_report_setup_screen_shot.png"));
    x_.Focus(setup);
    x_.PressKey("Return");
    const std::string pdf = prints_ + "/job-1.pdf";
    for (int i = 0; i < 100 && !fs::exists(pdf); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(std::regex_search(Shell("pdfinfo '" + pdf + "'"), std::regex("Pages: +1\n")));
    const std::string images = Shell("pdfimages -list '" + pdf + "'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(images, m, std::regex("image +([0-9]+) +([0-9]+) "))) << images;
    const int width = std::stoi(m[1]), height = std::stoi(m[2]);
    EXPECT_GT(width, 400);
    EXPECT_GT(height, 300);
    // The page shows the window: not a white page.
    Shell("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + root_ + "/page'");
    fs::copy_file(root_ + "/page.png", Output("files_printed_page.png"), fs::copy_options::overwrite_existing);
    const std::string info = Shell("convert '" + root_ + "/page.png' -crop 100%x30%+0+0 -format '%[fx:mean]' info:");
    EXPECT_LT(std::stod(info.empty() ? "1" : info), 0.95) << info;
    EXPECT_TRUE(x_.FindWindows("Kestrova Report Generator").empty());
    Stop(main);
}

}  // namespace
}  // namespace e2e
