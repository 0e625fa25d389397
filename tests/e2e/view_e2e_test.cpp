// The view objects worked in the real program under Xvfb, in Demo, the way
// an operator works them: a capture run over the remote link, then with
// the mouse (XTEST) a right click selects the crosshair and a drag moves
// it, and the keys F5 (crosshair), F11 (colour style) and F2 (profiles)
// each change the picture of the window. The settings file then holds the
// changes, and a second start keeps them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/SettingsText.h"
#include "e2e/XDisplay.h"
#include "e2e/XInput.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kStartSeconds = 30;
const char* const kCaption = "Kestrova-USB 4. 8. 3 ";

// A 24-bit picture as the remote link's screen save writes it.
struct Picture {
    int Width = 0, Height = 0;
    std::string Rgb;  // top row first, 3 bytes a pixel (red, green, blue)

    static Picture FromBmp(const std::string& bytes) {
        Picture p;
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return p;
        auto le = [&](size_t at) {
            return int32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
                           uint8_t(bytes[at + 3]) << 24);
        };
        const int32_t offset = le(10), width = le(18), height = le(22);
        const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
        if (width <= 0 || height == 0 || bytes.size() < size_t(offset) + row * size_t(std::abs(height))) return p;
        p.Width = width;
        p.Height = std::abs(height);
        p.Rgb.resize(size_t(p.Width) * size_t(p.Height) * 3);
        for (int y = 0; y < p.Height; ++y) {
            const size_t from = size_t(offset) + row * size_t(height > 0 ? p.Height - 1 - y : y);
            for (int x = 0; x < p.Width; ++x) {
                const size_t s = from + size_t(x) * 3, d = (size_t(y) * size_t(p.Width) + size_t(x)) * 3;
                p.Rgb[d] = bytes[s + 2];
                p.Rgb[d + 1] = bytes[s + 1];
                p.Rgb[d + 2] = bytes[s];
            }
        }
        return p;
    }
    bool IsCrosshairColour(int x, int y) const {
        const size_t i = (size_t(y) * size_t(Width) + size_t(x)) * 3;
        return uint8_t(Rgb[i]) <= 40 && uint8_t(Rgb[i + 1]) >= 220 && uint8_t(Rgb[i + 2]) >= 220;
    }
    // The column and row with the most crosshair-coloured pixels: the
    // crosshair's two lines run across the whole view.
    bool FindCrosshair(int& cx, int& cy, int& count) const {
        std::map<int, int> columns, rows;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (IsCrosshairColour(x, y)) {
                    ++columns[x];
                    ++rows[y];
                }
        int best = 0;
        for (auto [x, n] : columns)
            if (n > best) best = n, cx = x;
        count = best;
        best = 0;
        for (auto [y, n] : rows)
            if (n > best) best = n, cy = y;
        return count > 100 && best > 100;
    }
};

class ViewProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        ASSERT_TRUE(input_.Open()) << "no XTEST extension";
        char tmpl[] = "/tmp/ks-view-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
        port_ = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary)
            << "TCP/IP\r\n" << port_ << "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n";
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    std::string Settings() const { return ReadFile(DataFolder() + "ovtwin.ini"); }

    void Start(Host& host) {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        ASSERT_TRUE(host.Connect(port_));
        window_ = x_.WaitForWindow(kCaption, 5);
        ASSERT_NE(window_, 0u);
    }
    void Quit(Host& host) {
        host.Send("QUIT;");
        EXPECT_TRUE(host.Closed());
        EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    }
    // The window's picture through the remote link's screen save.
    Picture Shot(Host& host, const std::string& name) {
        EXPECT_EQ(host.Ask("FLSS;" + name + ".BMP;"), "OK");
        const std::string bytes = ReadFile(DataFolder() + "Remote/" + name + ".BMP");
        if (const char* out = std::getenv("KS_TEST_OUTPUT"))
            std::ofstream(std::string(out) + "/view_e2e_" + name + ".bmp", std::ios::binary) << bytes;
        return Picture::FromBmp(bytes);
    }

    // A key pressed and released over the window, after the events before
    // it reached the program.
    void Key(const std::string& name) {
        input_.Sync();
        EXPECT_TRUE(x_.PressKey(name)) << name;
    }

    // A picture taken again until it differs from the last one (the program
    // takes the input events between its passes), for at most 5 seconds.
    Picture ShotAfterChange(Host& host, const std::string& name, const Picture& last) {
        Picture now = Shot(host, name);
        for (int i = 0; i < 50 && now.Rgb == last.Rgb; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            now = Shot(host, name);
        }
        return now;
    }

    XDisplay x_;
    XInput input_;
    std::string root_;
    int port_ = 0;
    unsigned long window_ = 0;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(ViewProgramTest, MouseAndKeysWorkTheViewObjectsAndTheSettingsSurviveARestart) {
    Host host;
    Start(host);
    if (HasFatalFailure()) return;
    EXPECT_EQ(IniValue(Settings(), "Crosshair", "FixedPosX"), "1200");

    // A few samples, so that the view shows a beam with its overlays.
    EXPECT_EQ(host.Ask("CMODE;R;"), "RUN");
    for (int i = 0; i < 500 && std::atoi(host.Ask("SAMPLE?").c_str()) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host.Ask("CMODE;S;"), "STOP");

    const Picture before = Shot(host, "BEFORE");
    ASSERT_GT(before.Width, 0);
    int cx = 0, cy = 0, n = 0;
    ASSERT_TRUE(before.FindCrosshair(cx, cy, n)) << "the crosshair is drawn";
    int ox = 0, oy = 0;
    ASSERT_TRUE(input_.Origin(window_, ox, oy));

    // Right click on the crosshair selects it; a left drag moves it.
    input_.MoveTo(ox + cx, oy + cy);
    input_.Click(3);
    input_.Press(1);
    for (int step = 1; step <= 4; ++step) input_.MoveTo(ox + cx + 15 * step, oy + cy + 10 * step);
    input_.Release(1);
    const Picture dragged = ShotAfterChange(host, "DRAGGED", before);
    EXPECT_NE(dragged.Rgb, before.Rgb) << "the drag changed the picture";

    Key("F5");  // crosshair off
    const Picture noCrosshair = ShotAfterChange(host, "F5", dragged);
    EXPECT_NE(noCrosshair.Rgb, dragged.Rgb);
    int x2 = 0, y2 = 0, n2 = 0;
    noCrosshair.FindCrosshair(x2, y2, n2);
    EXPECT_LT(n2, n / 2) << "the crosshair's lines are gone";

    Key("F11");  // next colour style
    const Picture recoloured = ShotAfterChange(host, "F11", noCrosshair);
    EXPECT_NE(recoloured.Rgb, noCrosshair.Rgb);

    Key("F2");  // profiles off
    const Picture noProfiles = ShotAfterChange(host, "F2", recoloured);
    EXPECT_NE(noProfiles.Rgb, recoloured.Rgb);

    Key("F8");  // zoom one step up: x1.5 with scroll bars
    const Picture zoomed = ShotAfterChange(host, "F8", noProfiles);
    EXPECT_NE(zoomed.Rgb, noProfiles.Rgb);

    Quit(host);
    const std::string saved = Settings();
    EXPECT_EQ(IniValue(saved, "Crosshair", "On"), "off");
    const std::string fixedX = IniValue(saved, "Crosshair", "FixedPosX");
    EXPECT_NE(fixedX, "1200") << "the drag moved the crosshair's own position";
    EXPECT_FALSE(fixedX.empty());
    EXPECT_EQ(IniValue(saved, "Plot", "ColorStyle"), "2");
    EXPECT_EQ(IniValue(saved, "Profile", "On"), "off");

    // A second start reads them and keeps them.
    Host again;
    Start(again);
    if (HasFatalFailure()) return;
    const Picture restarted = Shot(again, "RESTARTED");
    int x3 = 0, y3 = 0, n3 = 0;
    restarted.FindCrosshair(x3, y3, n3);
    EXPECT_LT(n3, n / 2) << "the crosshair stays off";
    Quit(again);
    const std::string kept = Settings();
    EXPECT_EQ(IniValue(kept, "Crosshair", "On"), "off");
    EXPECT_EQ(IniValue(kept, "Crosshair", "FixedPosX"), fixedX);
    EXPECT_EQ(IniValue(kept, "Plot", "ColorStyle"), "2");
    EXPECT_EQ(IniValue(kept, "Profile", "On"), "off");
}

}  // namespace
}  // namespace e2e
