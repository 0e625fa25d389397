// The sample and capture-mode commands over a fake link, with the capture
// pipeline and the main window stood in for by a recording program: a ring
// of samples that steps as the pipeline's navigation does.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RemoteFixture.h"
#include "capture/Sample.h"
#include "core/TestInfo.h"
#include "remote/CaptureModeCommands.h"

namespace remotetest {
namespace {

namespace fs = std::filesystem;

class RecordingProgram : public Remote::CaptureModeLinks {
public:
    int16_t CaptureState() override { return state; }
    void SetCaptureState(int16_t s) override {
        state = s;
        states.push_back(s);
    }
    int16_t GetCurrentSample() override { return count <= 0 ? 0 : current; }
    int16_t GetBufferSize() override { return size; }
    // The ring as the pipeline steps it: samples 1..count hold images; a
    // full ring wraps round, one that is not full stays at its ends.
    void NavigateSample(int16_t direction) override {
        ++steps;
        if (count <= 0) return;
        const bool full = count >= size;
        if (direction == Sample::NavigatePrevious) {
            if (current > 1)
                --current;
            else if (full)
                current = size;
            else
                ++beeps;
        } else {
            if (current < count)
                ++current;
            else if (full)
                current = 1;
            else
                ++beeps;
        }
        shown.push_back(current);
    }
    int16_t SetCurrentSample(int16_t n) override {
        if (n >= 1 && n <= count) current = n;
        return current;
    }
    void ClearAllSamples() override {
        ++clears;
        count = 0;
        current = 1;
    }
    bool MainWindowPicture(Remote::WindowPicture& p) override {
        if (!windowShown) return false;
        p = picture;
        return true;
    }
    std::string RemoteFilesFolder() override { return folder; }

    int16_t state = 0;
    std::vector<int16_t> states;
    int16_t size = 20, count = 0, current = 1;
    int steps = 0, beeps = 0, clears = 0;
    std::vector<int16_t> shown;
    bool windowShown = true;
    Remote::WindowPicture picture{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}};
    std::string folder;
};

class CaptureModeTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        program.folder = dir / "remote/";
        Remote::SetCaptureModeLinks(&program);
        TestInfo::TestInformation = {};
        ConnectTcp(true);
    }
    void TearDown() override {
        Remote::SetCaptureModeLinks(nullptr);
        RemoteFixture::TearDown();
    }
    std::string Send(const std::string& line) { return TcpExchange(line + "\n"); }
    // count samples stored, sample `current` on display, capture running.
    void Stored(int16_t count, int16_t current, int16_t size = 20) {
        program.count = count;
        program.current = current;
        program.size = size;
        program.state = 1;
        program.states.clear();
        program.steps = program.beeps = 0;
        program.shown.clear();
    }
    RecordingProgram program;
};

TEST_F(CaptureModeTest, CaptureModeIsQueriedAndSet) {
    const char* names[] = {"STOP", "RUN", "LIVE", "BURST", "CALCULATE ALL", "RUN NO CALCULATIONS", "UNKNOWN"};
    for (int16_t state = 0; state <= 6; ++state) {
        program.state = state;
        EXPECT_EQ(Send("CMODE?"), std::string(names[state]) + "\r\n") << state;
    }
    program.state = -1;
    EXPECT_EQ(Send("CMODE?"), "UNKNOWN\r\n");

    program.state = 0;
    EXPECT_EQ(Send("CMODE;R;"), "RUN\r\n");
    EXPECT_EQ(Send("CMODE;L;"), "LIVE\r\n");
    EXPECT_EQ(Send("CMODE;S;"), "STOP\r\n");
    // Stop is asked for even when the capture stands already.
    EXPECT_EQ(Send("CMODE;S;"), "STOP\r\n");
    EXPECT_EQ(program.states, (std::vector<int16_t>{1, 2, 0, 0}));
    // Only the three letters are modes.
    EXPECT_EQ(Send("CMODE;B;"), "ERROR 011\r\n");
    EXPECT_EQ(Send("CMODE;R"), "ERROR 011\r\n");
    EXPECT_EQ(program.states.size(), 4u);
}

TEST_F(CaptureModeTest, SampleQueryAnswersTheCurrentSample) {
    Stored(0, 1);
    EXPECT_EQ(Send("SAMPLE?"), "0\r\n");
    Stored(12, 7);
    EXPECT_EQ(Send("SAMPLE?"), "7\r\n");
    EXPECT_TRUE(program.states.empty()) << "a query leaves the capture running";
}

TEST_F(CaptureModeTest, SelectingASampleStepsToItOneSampleAtATime) {
    struct Case {
        const char* line;
        int16_t count, current, size;
        std::string reply;
        int16_t reached;
        int steps;
    } cases[] = {
        // Back three times.
        {"SAMPLE;4;", 12, 7, 20, "4", 4, 3},
        {"SAMPLE;9;", 12, 7, 20, "9", 9, 2},
        {"SAMPLE;7;", 12, 7, 20, "7", 7, 0},
        // Against the start of a ring that is not full: the steps stop at
        // sample 1 once a step stays there.
        {"SAMPLE;0;", 12, 3, 20, "0", 1, 3},
        // Beyond the stored samples, within the capacity.
        {"SAMPLE;15;", 12, 12, 20, "15", 12, 1},
        // Round a full ring of 8: back from 2 through 1 to 8 and 7.
        {"SAMPLE;-1;", 8, 2, 8, "-1", 7, 3},
        {"SAMPLE;3;", 8, 7, 8, "3", 3, 4},
        // The leading number, rounded half to even; blanks do not count.
        {"SAMPLE;2.5;", 12, 7, 20, "2", 2, 5},
        {"SAMPLE;3.5;", 12, 7, 20, "4", 4, 3},
        {"SAMPLE; 1 1;", 12, 7, 20, "11", 11, 4},
        {"SAMPLE;5TH;", 12, 7, 20, "5", 5, 2},
        {"SAMPLE;X;", 12, 7, 20, "0", 1, 7},
        // The argument is taken by position: text in front shifts it.
        {"XSAMPLE;5;", 12, 7, 20, "0", 1, 7},
    };
    for (const auto& k : cases) {
        Stored(k.count, k.current, k.size);
        EXPECT_EQ(Send(k.line), k.reply + "\r\n") << k.line;
        EXPECT_EQ(program.current, k.reached) << k.line;
        EXPECT_EQ(program.steps, k.steps) << k.line;
        EXPECT_EQ(program.states, std::vector<int16_t>{0}) << k.line << ": the capture stops first";
    }
}

TEST_F(CaptureModeTest, SelectingFarRoundAFullRingEndsWhereEveryStepWouldHaveEnded) {
    // 30002 steps back from sample 2 in a ring of 8 end where 2 steps end:
    // the steps after the first round only repeat it.
    Stored(8, 2, 8);
    EXPECT_EQ(Send("SAMPLE;-30000;"), "-30000\r\n");
    EXPECT_EQ(program.current, 8);
    EXPECT_EQ(program.steps, 10);
    EXPECT_EQ(program.shown.back(), 8);
    // An empty buffer: one step shows nothing and the rest are not taken.
    Stored(0, 1);
    EXPECT_EQ(Send("SAMPLE;15;"), "15\r\n");
    EXPECT_EQ(program.steps, 1);
}

TEST_F(CaptureModeTest, SampleSelectionFailures) {
    // No final ";": nothing happens, the capture runs on.
    Stored(12, 7);
    EXPECT_EQ(Send("SAMPLE;3"), "ERROR 011\r\n");
    EXPECT_TRUE(program.states.empty());
    // Too short: the capture has stopped all the same.
    Stored(12, 7);
    EXPECT_EQ(Send("SAMPLE;;"), "ERROR 011\r\n");
    EXPECT_EQ(program.states, std::vector<int16_t>{0});
    // Above the capacity (not the fill).
    Stored(12, 7, 20);
    EXPECT_EQ(Send("SAMPLE;21;"), "Error 029\r\n");
    EXPECT_EQ(program.steps, 0);
    EXPECT_EQ(program.current, 7);
    EXPECT_EQ(Send("SAMPLE;20;"), "20\r\n");
    // A number no 16-bit sample number holds is refused, not wrapped.
    for (const char* line : {"SAMPLE;99999;", "SAMPLE;-40000;"}) {
        Stored(12, 7);
        EXPECT_EQ(Send(line), "ERROR 019\r\n") << line;
        EXPECT_EQ(program.steps, 0) << line;
        EXPECT_EQ(program.states, std::vector<int16_t>{0}) << line;
    }
}

TEST_F(CaptureModeTest, ClearingTheBufferStopsACaptureFirst) {
    Stored(12, 7);
    EXPECT_EQ(Send("CLIB;ALL;"), "OK\r\n");
    EXPECT_EQ(program.states, std::vector<int16_t>{0});
    EXPECT_EQ(program.clears, 1);
    // A stopped capture is not stopped again.
    program.states.clear();
    EXPECT_EQ(Send("CLIB;ALL;"), "OK\r\n");
    EXPECT_TRUE(program.states.empty());
    EXPECT_EQ(program.clears, 2);
    for (const char* line : {"CLIB;SOME;", "CLIB;", "CLIB;ALL", "CLIB;ALL ;"}) {
        program.state = 1;
        EXPECT_EQ(Send(line), "ERROR 011\r\n") << line;
    }
    EXPECT_EQ(program.clears, 2);
    EXPECT_EQ(program.state, 1) << "a refused line stops nothing";
}

TEST_F(CaptureModeTest, WindowPictureIsSavedAsABitmapBelowTheRemoteFolder) {
    fs::create_directories(program.folder + "SHOTS");
    program.state = 1;
    EXPECT_EQ(Send("FLSS;C:\\SHOTS\\WINDOW.PNG;"), "OK\r\n");
    EXPECT_EQ(program.states, std::vector<int16_t>{0});
    // A bitmap whatever the extension.
    const std::string file = testfiles::Get(program.folder + "SHOTS/WINDOW.PNG");
    EXPECT_EQ(file, Remote::BitmapFileBytes(program.picture));
    EXPECT_EQ(file.substr(0, 2), "BM");
    // The same name again replaces the file whole; no temporary is left.
    EXPECT_EQ(Send("FLSS;/SHOTS/WINDOW.PNG;"), "OK\r\n");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(program.folder + "SHOTS")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(CaptureModeTest, WindowPictureFailures) {
    fs::create_directories(program.folder);
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", program.folder + "LINK");
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {"FLSS;", "ERROR 011"},
        {"FLSS;A.BMP", "ERROR 011"},
        // Names that lead out of the remote folder, or name no file.
        {"FLSS;..\\A.BMP;", "ERROR 005"},
        {"FLSS;C:\\SHOTS\\..\\..\\A.BMP;", "ERROR 005"},
        {"FLSS;;", "ERROR 005"},
        {"FLSS;SHOTS\\;", "ERROR 005"},
        {"FLSS;LINK\\A.BMP;", "ERROR 005"},
        // A folder that is not there.
        {"FLSS;NONE\\A.BMP;", "ERROR 005"},
    };
    for (const auto& k : cases) EXPECT_EQ(Send(k.line), std::string(k.reply) + "\r\n") << k.line;
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "A.BMP"));
    // No window to take.
    program.windowShown = false;
    EXPECT_EQ(Send("FLSS;A.BMP;"), "ERROR 005\r\n");
    EXPECT_FALSE(fs::exists(program.folder + "A.BMP"));
}

TEST(WindowBitmap, RowsFromTheBottomInBlueGreenRedPaddedToFourBytes) {
    // 2 x 2: red, green / blue, (10, 20, 30).
    Remote::WindowPicture p{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}};
    const std::string b = Remote::BitmapFileBytes(p);
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    ASSERT_EQ(b.size(), 54u + 2 * 8);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), b.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 2u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(uint8_t(b[28]), 24);
    EXPECT_EQ(u32(34), 16u);
    const std::string bottom("\xFF\x00\x00\x1E\x14\x0A\x00\x00", 8);
    const std::string top("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    EXPECT_EQ(b.substr(54, 8), bottom);
    EXPECT_EQ(b.substr(62, 8), top);
}

}  // namespace
}  // namespace remotetest
