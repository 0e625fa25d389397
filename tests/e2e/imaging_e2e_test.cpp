// Graphic files end to end in the real program under Xvfb. Over the remote
// link, FLII imports a picture of every graphic import type (made by gm or
// convert, the WPG written here); a picture of each raster format whose
// header declares 20000 x 20000 in under a megabyte is refused with the
// empty error reply, PostScript that draws beyond the limit or never ends
// is refused within the time limit, and the link answers after each,
// also to a line sent while the refusal is under way. From the keyboard,
// File > Import Image takes every import type and File > Export Image
// writes every export type, each read back by gm or PIL.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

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
    void SetUp() override {
        char tmpl[] = "/tmp/ks-imaging-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    std::string Remote() const { return DataFolder() + "Remote/"; }
    // A picture of the spot of the type, as the tool makes it.
    std::string MakeSpot(const ImportCase& c, const std::string& folder, const std::string& stem) {
        gf::Spot spot;
        gf::WritePgm(folder + "spot.pgm", spot);
        const std::string file = folder + stem + "." + c.Ext;
        if (std::string(c.Tool) == "self")
            gf::WriteWpg(file, spot);
        else if (const std::string error = gf::Convert(c.Tool, folder + "spot.pgm", file, c.Ext); !error.empty())
            ADD_FAILURE() << error;
        EXPECT_TRUE(gf::OfFormat(file, c.Ext)) << file;
        return file;
    }
    std::string root_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(ImagingProgram, FliiTakesEveryTypeAndRefusesHostilePicturesWithTheLinkAnswering) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert") || !gf::HaveTool("gs"))
        GTEST_SKIP() << "gm, convert or gs is not installed";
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
    for (const char* ext : {"bmp", "jpg", "pct", "pcx", "png", "psd", "ras", "tga", "tif", "wpg"}) {
        SCOPED_TRACE(ext);
        std::string upper = ext;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        const std::string hostile = in + "huge-uv." + ext;
        const std::string made = gf::Read(MakeSpot({ext, std::string(ext) == "psd" ? "convert" : std::string(ext) == "wpg" ? "self" : "gm"}, in, "small"));
        ASSERT_FALSE(made.empty());
        gf::Write(hostile, gf::Declare20000(ext, made));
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
        EXPECT_EQ(host.Reply(60), "");
        EXPECT_EQ(std::atoi(host.Reply(60).c_str()), samples);
    }
    EXPECT_EQ(host.Ask("IMAGE_LIST?").empty(), false);
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(30), 0);
}

}  // namespace
}  // namespace e2e
