// Graphic files end to end in the real program under Xvfb. Over the remote
// link, FLII imports a picture of every graphic import type (made by gm or
// convert, the WPG written here); a picture of each raster format whose
// header declares 20000 x 20000 in under a megabyte is refused with the
// empty error reply, PostScript that draws beyond the limit or never ends
// is refused within the time limit, and the link answers after each,
// also to a line sent while the refusal is under way. From the keyboard,
// File > Import Image takes every import type and File > Export Image
// writes every export type, each read back by gm or PIL. PostScript that
// never ends, imported from the menu and by FLII, keeps the window
// repainting and the link taking lines until it is refused at the limit.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/FileDialogs.h"
#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/XDisplay.h"
#include "platform/imaging/GraphicFixtures.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace gf = graphicfixtures;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";

// The process's peak resident memory, kilobytes.
long PeakKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct ImportCase {
    const char* Ext;
    const char* Tool;
};
const ImportCase kImports[] = {{"bmp", "gm"}, {"eps", "gm"}, {"jpg", "gm"}, {"pct", "gm"},
                               {"pcx", "gm"}, {"png", "gm"}, {"psd", "convert"}, {"ras", "gm"},
                               {"tga", "gm"}, {"tif", "gm"}, {"wpg", "self"}};

class ImagingProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root_.empty()) << "no temporary data home"; }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
    }
    std::string DataFolder() const { return home_.DataFolder(); }
    std::string Remote() const { return DataFolder() + "Remote/"; }
    // The link over TCP on a free port for the next start, with the remote
    // folder's import folder; the port.
    int OpenLinkWithImportFolder() {
        const int port = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
        fs::create_directories(Remote() + "in/");
        return port;
    }
    // A picture of the spot of the type, as the tool makes it.
    std::string MakeSpot(const ImportCase& c, const std::string& folder, const std::string& stem) {
        gf::Spot spot;
        gf::WritePgm(folder + "spot.pgm", spot);
        const std::string file = folder + stem + "." + c.Ext;
        EXPECT_EQ(gf::Make(c.Tool, spot, folder + "spot.pgm", file, c.Ext), "");
        EXPECT_TRUE(gf::OfFormat(file, c.Ext)) << file;
        return file;
    }
    DataHome home_;
    const std::string root_ = home_.Root();
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(ImagingProgram, FliiTakesEveryTypeAndRefusesHostilePicturesWithTheLinkAnswering) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert") || !gf::HaveTool("gs"))
        FAIL() << "gm, convert or gs is not installed";
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", 30));
    Host host;
    ASSERT_TRUE(host.Connect(port));
    ASSERT_TRUE(fs::is_directory(Remote()));
    const std::string in = Remote() + "in/";
    fs::create_directories(in);

    int samples = std::atoi(host.Ask("SAMPLE?").c_str());
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(c.Ext);
        std::string upper = c.Ext;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        MakeSpot(c, in, "spot-uv");
        EXPECT_EQ(host.Ask("FLII;C:\\IN\\SPOT-UV." + upper + ";", 30), "OK");
        EXPECT_EQ(std::atoi(host.Ask("SAMPLE?").c_str()), ++samples);
    }

    // Pictures declaring 20000 x 20000, each under a megabyte: refused
    // (the empty error reply), no sample added, the link answering.
    gf::Spot small;
    small.Width = 16, small.Height = 16, small.X = 8, small.Y = 8, small.Sigma = 3;
    gf::WritePgm(in + "small.pgm", small);
    const long peakBefore = PeakKilobytes(program_->Pid());
    ASSERT_GT(peakBefore, 0);
    for (const auto& [tool, ext] : gf::RasterSources()) {
        SCOPED_TRACE(ext);
        std::string upper = ext;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        const std::string hostile = in + "huge-uv." + ext;
        const std::string made = in + "small." + ext;
        ASSERT_EQ(gf::Make(tool, small, in + "small.pgm", made, ext), "");
        ASSERT_TRUE(gf::OfFormat(made, ext));
        gf::Write(hostile, gf::Declare20000(ext, gf::Read(made)));
        ASSERT_LT(fs::file_size(hostile), uintmax_t(1) << 20);
        // The refusal and a question sent right behind it: both answered.
        ASSERT_TRUE(host.Send("FLII;C:\\IN\\HUGE-UV." + upper + ";"));
        ASSERT_TRUE(host.Send("SAMPLE?"));
        EXPECT_EQ(host.Reply(30), "");
        EXPECT_EQ(std::atoi(host.Reply(30).c_str()), samples);
    }

    EXPECT_LT(PeakKilobytes(program_->Pid()) - peakBefore, 100 * 1024) << "kilobytes beyond the program's own peak";

    // PostScript beyond the limits: a page too large, a loop for ever.
    gf::Write(in + "large-uv.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20000 20000\nshowpage\n");
    gf::Write(in + "loop-uv.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ 1 pop } loop\n");
    for (const char* name : {"LARGE-UV.EPS", "LOOP-UV.EPS"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(host.Send(std::string("FLII;C:\\IN\\") + name + ";"));
        ASSERT_TRUE(host.Send("SAMPLE?"));
        EXPECT_EQ(host.Reply(120), "");
        EXPECT_EQ(std::atoi(host.Reply(120).c_str()), samples);
    }
    EXPECT_EQ(host.Ask("IMAGE_LIST?").empty(), false);
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(30), 0);
}


// True while the process has a Ghostscript child: a picture is rendering.
bool Rendering(int pid) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string text;
        if (!stat || !std::getline(stat, text)) continue;
        // pid (comm) state ppid ...
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == pid && text.substr(open + 1, close - open - 1) == "gs" && state != "Z") return true;
    }
    return false;
}

// Waits until the condition holds, answering once with its default button
// each window of the titles that comes up meanwhile (a key more would wait
// in the program's queue for the next window); false when the time ran out.
template <class Condition>
bool WaitAnswering(XDisplay& x, const std::vector<std::string>& titles, Condition done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<unsigned long> answered;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        for (const std::string& title : titles)
            for (const unsigned long w : x.FindWindows(title)) {
                if (std::find(answered.begin(), answered.end(), w) != answered.end()) continue;
                answered.push_back(w);
                x.Focus(w);
                x.PressKey("Return");
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The bottom rows of the picture's left columns: the status bar's edge.
std::vector<unsigned char> BottomLeft(const XDisplay::Picture& p, int rows, int columns) {
    std::vector<unsigned char> out;
    for (int y = std::max(p.Height - rows, 0); y < p.Height; ++y)
        for (int x = 0; x < std::min(columns, p.Width); ++x)
            for (int c = 0; c < 3; ++c) out.push_back(p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3 + size_t(c)]);
    return out;
}

// PostScript that never ends keeps Ghostscript at work up to the time limit,
// and the program goes on answering meanwhile. Imported from File > Import
// Image (the File menu refuses while the remote link is on), the window
// lays itself out and repaints: made smaller, its status bar is drawn at its
// new bottom while the picture is still rendering. Imported by FLII, a line
// that is no command is answered at once, and a question waits behind FLII
// as behind any running command. Both imports end with the file error at
// the limit, nothing stored.
TEST_F(ImagingProgram, AnEndlessPostScriptRendersWithTheProgramAnswering) {
    if (!gf::HaveTool("gs")) FAIL() << "gs is not installed";
    XDisplay x;
    ASSERT_TRUE(x.Open());
    const std::string endless = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ 1 pop } loop\n";
    const std::string refused = ": the PostScript took longer than the time limit";
    const char* out = std::getenv("KS_TEST_OUTPUT");
    auto picture = [&](const std::string& step, unsigned long w) {
        x.SaveWindowPicture(w, (out ? std::string(out) : root_) + "/imaging_endless_" + step + ".png");
    };
    int pid = 0;
    auto start = [&]() -> unsigned long {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        pid = program_->Pid();
        if (!program_->WaitForTrace("Entering>>>>>>Control Loop!", 30)) return 0;
        return x.WaitForWindow(kCaption, 10);
    };

    {
        SCOPED_TRACE("File > Import Image");
        const std::string image = DataFolder() + "image/";
        fs::create_directories(image);
        gf::Write(image + "loop-uv.eps", endless);
        const unsigned long main = start();
        ASSERT_NE(main, 0u);
        const unsigned long open = FileMenu(x, main, "i", {"Import data"});
        ASSERT_NE(open, 0u);
        AnswerFileDialog(x, open, "Import data", "loop-uv.eps", true, picture);
        // The camera type is asked on the way (the name typed has no tag).
        ASSERT_TRUE(WaitAnswering(x, {"Select Camera Type"}, [&] { return Rendering(pid); }, 60));
        const XDisplay::Picture before = x.WindowPicture(main);
        ASSERT_GT(before.Height, 300);
        const std::vector<unsigned char> edge = BottomLeft(before, 4, 120);
        ASSERT_TRUE(x.Resize(main, 800, before.Height - 200));
        const bool laidOut = WaitAnswering(x, {}, [&] {
            const XDisplay::Picture now = x.WindowPicture(main);
            return now.Height == before.Height - 200 && BottomLeft(now, 4, 120) == edge;
        }, 30);
        const bool stillRendering = Rendering(pid);
        picture("resized", main);
        EXPECT_TRUE(laidOut) << "the status bar was not drawn at the new bottom";
        EXPECT_TRUE(stillRendering) << "drawn only after the render";
        EXPECT_EQ(program_->WaitForTraceStart(image + "loop-uv.eps: import status", 0), "");
        // The limit: the file error at the instrument, nothing stored.
        const unsigned long error = x.WaitForWindow("File Error", 60);
        ASSERT_NE(error, 0u);
        picture("file_error", error);
        EXPECT_TRUE(program_->WaitForTrace(image + "loop-uv.eps" + refused, 0));
        EXPECT_TRUE(program_->WaitForTrace(image + "loop-uv.eps: import status 3", 0));
        EXPECT_FALSE(Rendering(pid));
        x.Focus(error);
        x.PressKey("Return");
        EXPECT_TRUE(x.WaitUntilClosed("File Error", 10));
        x.RequestClose(main);
        EXPECT_EQ(program_->WaitForExit(30), 0);
    }
    {
        SCOPED_TRACE("FLII");
        const int port = OpenLinkWithImportFolder();
        const std::string in = Remote() + "in/";
        gf::Write(in + "loop-uv.eps", endless);
        ASSERT_NE(start(), 0u);
        Host host;
        ASSERT_TRUE(host.Connect(port));
        const std::string samples = host.Ask("SAMPLE?");
        ASSERT_TRUE(host.Send("FLII;C:\\IN\\LOOP-UV.EPS;"));
        ASSERT_TRUE(WaitAnswering(x, {}, [&] { return Rendering(pid); }, 30));
        ASSERT_TRUE(host.Send("SAMPLE?"));
        ASSERT_TRUE(host.Send("X"));
        // The line without a command is answered before FLII ends.
        EXPECT_EQ(host.Reply(30), "ERROR 011");
        EXPECT_TRUE(Rendering(pid)) << "answered only after the render";
        // FLII refused at the limit (the empty error reply), then the
        // question that waited behind it.
        EXPECT_EQ(host.Reply(60), "");
        EXPECT_EQ(host.Reply(30), samples);
        EXPECT_TRUE(program_->WaitForTrace(in + "loop-uv.eps" + refused, 0));
        EXPECT_FALSE(Rendering(pid));
        EXPECT_TRUE(host.Send("QUIT;"));
        EXPECT_TRUE(host.Closed());
        EXPECT_EQ(program_->WaitForExit(30), 0);
    }
}

// Pictures that ended the program (the imaging library sent to a reader or
// an outside program of its own choosing), a picture that imported another
// format's drawing, an EPS under a PNG's name that writes outside its
// folder, a JPEG cut in half: each is refused with the file error, from
// File > Import Image and by FLII, and the program goes on.
TEST_F(ImagingProgram, HostilePicturesAreRefusedFromTheMenuAndByFlii) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("gs")) GTEST_SKIP() << "gm or gs is not installed";
    XDisplay x;
    ASSERT_TRUE(x.Open());
    const std::string outside = "/tmp/ks-e2e-written-" + std::to_string(::getpid());
    std::vector<gf::Hostile> files = gf::HostilePictures();
    files.push_back({"an EPS under a PNG's name writing outside its folder", "png",
                     "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 8\n(" + outside + ") (w) file closefile\n"});
    {
        const std::string whole = MakeSpot({"jpg", "gm"}, root_ + "/", "whole");
        const std::string bytes = gf::Read(whole);
        files.push_back({"a JPEG cut in half", "jpg", bytes.substr(0, bytes.size() / 2)});
    }
    // Written under names of their own, each a prefix of no other.
    auto write = [&](const std::string& folder) {
        std::vector<std::string> names;
        for (size_t i = 0; i < files.size(); ++i) {
            names.push_back("hostile" + std::to_string(i) + "-uv." + files[i].Ext);
            gf::Write(folder + names.back(), files[i].Bytes);
        }
        return names;
    };
    auto start = [&]() -> unsigned long {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        if (!program_->WaitForTrace("Entering>>>>>>Control Loop!", 30)) return 0;
        return x.WaitForWindow(kCaption, 10);
    };
    {
        SCOPED_TRACE("File > Import Image");
        const std::string image = DataFolder() + "image/";
        fs::create_directories(image);
        const std::vector<std::string> names = write(image);
        const unsigned long main = start();
        ASSERT_NE(main, 0u);
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].Name);
            const unsigned long open = FileMenu(x, main, "i", {"Import data"});
            ASSERT_NE(open, 0u);
            AnswerFileDialog(x, open, "Import data", names[i], true, [](const std::string&, unsigned long) {});
            // The camera type (the name's tag typed in lower case is no
            // tag) and the JPEG advice when the type is jpg are answered.
            ASSERT_TRUE(WaitAnswering(x, {"Select Camera Type", "Kestrova-USB"},
                                      [&] { return !x.FindWindows("File Error").empty(); }, 60));
            // Unreadable (3), or too large (5) where the reader took its bytes for a size.
            const std::string status = program_->WaitForTraceStart(image + names[i] + ": import status ", 10);
            EXPECT_TRUE(status.ends_with(" 3") || status.ends_with(" 5")) << status;
            const unsigned long error = x.WaitForWindow("File Error", 10);
            x.Focus(error);
            x.PressKey("Return");
            ASSERT_TRUE(x.WaitUntilClosed("File Error", 10));
            EXPECT_TRUE(program_->Running());
        }
        x.RequestClose(main);
        EXPECT_EQ(program_->WaitForExit(30), 0);
    }
    {
        SCOPED_TRACE("FLII");
        const int port = OpenLinkWithImportFolder();
        const std::vector<std::string> names = write(Remote() + "in/");
        ASSERT_NE(start(), 0u);
        Host host;
        ASSERT_TRUE(host.Connect(port));
        const std::string samples = host.Ask("SAMPLE?");
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].Name);
            std::string upper = names[i];
            for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(host.Ask("FLII;C:\\IN\\" + upper + ";", 30), "");
            EXPECT_EQ(host.Ask("SAMPLE?"), samples);
        }
        EXPECT_TRUE(host.Send("QUIT;"));
        EXPECT_TRUE(host.Closed());
        EXPECT_EQ(program_->WaitForExit(30), 0);
    }
    EXPECT_FALSE(fs::exists(outside));
    fs::remove(outside);
}

// The main settings file's line of the key, set to the value.
void SetSetting(const std::string& folder, const std::string& key, const std::string& value) {
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name != "ovtwin.ini") continue;
        std::string text = gf::Read(e.path().string());
        const size_t at = text.find(key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = text.find("\r\n", at);
        text.replace(at, end - at, key + "=" + value);
        gf::Write(e.path().string(), text);
        return;
    }
    ADD_FAILURE() << "no main settings file";
}

TEST_F(ImagingProgram, EveryImportAndExportTypeFromTheFileMenu) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert") || !gf::HaveTool("gs"))
        FAIL() << "gm, convert or gs is not installed";
    XDisplay x;
    ASSERT_TRUE(x.Open());
    const char* out = std::getenv("KS_TEST_OUTPUT");
    const PictureSink picture = [&](const std::string& step, unsigned long w) {
        x.SaveWindowPicture(w, (out ? std::string(out) : root_) + "/imaging_" + step + ".png");
    };
    auto start = [&]() -> unsigned long {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        if (!program_->WaitForTrace("Entering>>>>>>Control Loop!", 30)) return 0;
        const unsigned long main = x.WaitForWindow(kCaption, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return main;
    };
    auto stop = [&](unsigned long main) {
        x.RequestClose(main);
        EXPECT_EQ(program_->WaitForExit(30), 0);
    };
    const std::string image = DataFolder() + "image/";
    fs::create_directories(image);

    // Every import type: a spot of the type typed into the open dialog.
    unsigned long main = start();
    ASSERT_NE(main, 0u);
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(c.Ext);
        const std::string file = MakeSpot(c, image, "walk-uv");
        const unsigned long open = FileMenu(x, main, "i", {"Import data"});
        ASSERT_NE(open, 0u);
        // The dialog opens on the import folder; the name is typed there
        // (the keys type lower case only, and the folder's path has capitals).
        AnswerFileDialog(x, open, "Import data", fs::path(file).filename().string(), true, picture);
        // On the way: the JPEG advice while the type chosen is jpg (titled
        // with the program's name), and the camera type, asked because the
        // name's tag typed in lower case is no tag. Each is answered with
        // its default button.
        for (int i = 0; i < 300 && !program_->WaitForTrace(file + ": import status 0", 0.05); ++i) {
            for (const char* title : {"Kestrova-USB", "Select Camera Type"})
                if (const auto w = x.FindWindows(title); !w.empty() && i % 10 == 0) {
                    picture(title[0] == 'K' ? "advice" : "camera_type", w.front());
                    x.Focus(w.front());
                    x.PressKey("Return");
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(program_->WaitForTrace(file + ": import status 0", 60));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    picture("imported", main);
    stop(main);

    // Every export type: the type the dialog offers (the one stored last),
    // a short run in Demo written in it.
    const char* const exts[] = {"", "", "bmp", "jpg", "pct", "pcx", "png", "psd", "ras", "tga", "tif", "tif"};
    for (int type = 2; type <= 11; ++type) {
        SCOPED_TRACE(exts[type]);
        SetSetting(DataFolder(), "ExportType", std::to_string(type));
        main = start();
        ASSERT_NE(main, 0u);
        x.Focus(main);
        x.PressKey("F12");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        x.Focus(main);
        x.PressKey("F12");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        const std::string title = "Export image (10-bit graphic)";
        const unsigned long save = FileMenu(x, main, "e", {title});
        ASSERT_NE(save, 0u);
        const std::string stem = "walk" + std::to_string(type);
        AnswerFileDialog(x, save, title, stem, false, picture);
        // The JPEG advice first when the type is jpg.
        if (type == 3) {
            const unsigned long advice = x.WaitForWindow("Kestrova-USB", 10);
            ASSERT_NE(advice, 0u);
            picture("export_advice", advice);
            for (int i = 0; i < 50 && !x.FindWindows("Kestrova-USB").empty(); ++i) {
                if (i % 10 == 0) {
                    x.Focus(advice);
                    x.PressKey("Return");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ASSERT_TRUE(SelectAllSamples(x, picture));
        std::string written;
        for (int i = 0; i < 200 && written.empty(); ++i) {
            for (const auto& e : fs::directory_iterator(image)) {
                const std::string name = e.path().filename().string();
                if (name.rfind(stem, 0) == 0 && e.path().extension() == std::string(".") + exts[type] &&
                    name.find(".tmp") == std::string::npos)
                    written = e.path().string();
            }
            if (written.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop(main);
        ASSERT_FALSE(written.empty()) << "nothing written";
        EXPECT_TRUE(gf::OfFormat(written, exts[type])) << written;
        // 8 bits on the view's palette (jpg true colour), as gm or PIL reads it.
        if (type == 7) {
            EXPECT_EQ(gf::Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; print(Image.open(sys.argv[1]).mode)\" '" +
                                written + "'"),
                      "P\n");
        } else if (type == 4) {
            EXPECT_EQ(gf::PictIndexed(written), true);
        } else {
            EXPECT_EQ(gf::Shell("gm identify -format '%r' '" + written + "'"), type == 3 ? "TrueColor\n" : "Palette\n");
        }
    }
}

}  // namespace
}  // namespace e2e
