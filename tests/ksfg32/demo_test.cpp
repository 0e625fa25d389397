// "Demo" (virtual mode 2) through the shipped library and the demo frame
// file in the program folder, as the program meets it on a machine without
// a camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ksfg32.h"

namespace {

namespace fs = std::filesystem;

// One row of the answers file: the centroid expected for a demo frame, in pixels, and the
// background to subtract before taking it. The row's place in the vector is the frame's number.
struct Answer {
    double CentroidX, CentroidY, Background;
};

// Gives one entry for each data line. KS_BIN_DIR has to be an absolute path, because SetUp has
// already moved to the temporary folder when a test body gets here. A file that cannot be opened
// yields an empty vector, not an error.
std::vector<Answer> ReadAnswers() {
    const char* bin = std::getenv("KS_BIN_DIR");
    std::ifstream in(std::string(bin ? bin : ".") + "/" KSFG_DEMO_FRAME_FILE ".answers");
    std::vector<Answer> answers;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // The file writes numbers with a decimal point. Without the classic locale, a global
        // locale with a decimal comma would stop reading 676.5 at the point.
        fields.imbue(std::locale::classic());
        int index = 0;
        Answer a{};
        fields >> index >> a.CentroidX >> a.CentroidY >> a.Background;
        // Callers look answers up by position, so the rows must be numbered 0, 1, 2 and so on
        // without a gap. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_EQ(index, int(answers.size()));
        answers.push_back(a);
    }
    return answers;
}

// First moments of the frame above its background, in pixels.
void Centroid(const std::vector<uint16_t>& frame, double background, double& cx, double& cy) {
    // The sums are doubles, since a whole frame of 16-bit samples weighted by their position would
    // overflow 32-bit integers.
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < kWorkFrameHeight; ++y) {
        double rowSum = 0, rowX = 0;
        const uint16_t* row = frame.data() + size_t(y) * kWorkFrameWidth;
        for (int x = 0; x < kWorkFrameWidth; ++x) {
            // The difference keeps its sign. Noise below the background then cancels noise above
            // it; clamping at zero would pull the centroid towards the middle of the frame.
            const double v = double(row[x]) - background;
            rowSum += v;
            rowX += v * x;
        }
        sum += rowSum;
        sx += rowX;
        // y is the same for the whole row, so one multiplication by the row's sum replaces one for
        // each sample.
        sy += rowSum * y;
    }
    // If the samples average exactly the background, sum is 0 and the results are NaN or infinite,
    // which the tolerance checks of the callers reject.
    cx = sx / sum;
    cy = sy / sum;
}

// Gives each test its own folder, which is at once the working directory and XDG_DATA_HOME. The
// settings files must be in place before fgInit runs, so SetUp writes them and leaves starting the
// library to the test.
class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ksfg-demo-XXXXXX";
        folder_ = mkdtemp(pattern);
        old_ = fs::current_path();
        fs::current_path(folder_);
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        fs::create_directories(folder_ + "/Marquell/Kestrova");
        // The unnamed stream is closed at the end of the statement, so the text is on file before
        // the library looks for it.
        std::ofstream(folder_ + "/ovtwin.ini") << "[Camera]\r\nDeviceImageSizeHalf=640,512\r\n"
                                                  "DeviceImageSizeLowField=1280,1024\r\n"
                                                  "DeviceImageSizeHighField=1280,1024\r\n"
                                                  "DeviceImageSizeFrame=1280,1024\r\n"
                                                  "[FG Config]\r\nVideo=digital\r\nResolution=full\r\n";
        std::ofstream(folder_ + "/ovtwenv.ini") << "[FG Hardware]\r\nVirtualMode=2\r\n";
    }
    void TearDown() override {
        // The library is shut down first, while its folder still exists. The working directory
        // then leaves the folder before it is deleted.
        fgInit(FGM_EXIT, 0, nullptr);
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    // The library in Demo with its camera and a settings file ("ovtwin.ini"
    // here when none is named).
    static void StartDemo(const std::string& settings = "") {
        int32_t mode = -1;
        // The library writes the mode it found through this address. A failed ASSERT leaves only
        // StartDemo, and the calling test carries on.
        ASSERT_EQ(fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), nullptr), 0);
        ASSERT_EQ(fgConfig(FGM_SELECT_CAMERA, 0, nullptr), 0);
        ASSERT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, settings.empty() ? nullptr : const_cast<char*>(settings.c_str())), 0);
    }
    std::string folder_;
    fs::path old_;
};

}  // namespace

TEST_F(Demo, HundredCapturesDeliverTheDemoFramesInOrder) {
    const std::vector<Answer> answers = ReadAnswers();
    // Besides checking the file, this keeps the modulo below from dividing by zero.
    ASSERT_EQ(answers.size(), size_t(kFgRingSlots));

    int32_t mode = -1;
    ASSERT_EQ(fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), nullptr), 0);  // "ovtwenv.ini" here
    EXPECT_EQ(mode, FG_VIRTUAL_DEMO);
    EXPECT_EQ(fgGetNumOpenCameras(), 1);
    ASSERT_EQ(fgConfig(FGM_SELECT_CAMERA, 0, nullptr), 0);
    ASSERT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, nullptr), 0);  // "ovtwin.ini" here

    BoardInfo info{};
    ASSERT_EQ(fgInit(FGM_BOARD_INFO, FG_GET, &info), 0);
    EXPECT_STREQ(info.BoardName, "Demo");
    // The dots show that the four letters compared below came from the call. What follows them in
    // the name is left open.
    char name[31] = "..............................";
    ASSERT_EQ(fgConfig(FGM_MODEL_NAME, 0, name), 0);
    EXPECT_EQ(std::string(name, 4), "Demo");

    CaptureConfig config{};
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &config), 0);
    // Only the timing bits are replaced; the rest of the mode word goes back as it was read.
    config.ModeWord = (config.ModeWord & ~kFgTimingModeMask) | 1;  // cw
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &config), 0);

    std::vector<uint16_t> frame(kWorkFrameSamples);
    for (int i = 0; i < 100; ++i) {
        uint32_t tag = 0;
        // Starting from FG_NOT_READY makes the loop poll at least once. Any other status, good or
        // bad, ends it, and after 400 tries the assertion sees the last one.
        uint16_t status = FG_NOT_READY;
        for (int tries = 0; tries < 400 && status == FG_NOT_READY; ++tries) status = fgCapture(FGM_GRAB, 1, &tag);
        ASSERT_EQ(status, 0) << "capture " << i;
        // The tag the grab returned selects the frame to copy, so the transfer cannot pick up a
        // later one.
        FrameTransfer t{frame.data(), uint32_t(frame.size()), 0, 0, int32_t(tag)};
        ASSERT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), 0);
        // The frames repeat after the last one. With sixteen answers, capture 16 expects frame 0
        // again and capture 99 expects frame 3.
        const Answer& expected = answers[size_t(i) % answers.size()];
        double cx = 0, cy = 0;
        Centroid(frame, expected.Background, cx, cy);
        EXPECT_NEAR(cx, expected.CentroidX, 0.05) << "capture " << i;
        EXPECT_NEAR(cy, expected.CentroidY, 0.05) << "capture " << i;
    }
}

TEST_F(Demo, TheFlipTurnsTheFramesUpsideDownAndBack) {
    const std::vector<Answer> answers = ReadAnswers();
    StartDemo();
    CaptureConfig config{};
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &config), 0);
    config.ModeWord = (config.ModeWord & ~kFgTimingModeMask) | 1;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &config), 0);

    std::vector<uint16_t> frame(kWorkFrameSamples);
    // Flipped first, then upright, so the second pass shows that the setting can be taken back.
    for (const uint16_t flip : {uint16_t(1), uint16_t(0)}) {
        CaptureRoi roi{};
        roi.RecordSize = int32_t(sizeof roi);
        roi.Resolution = 1;
        ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &roi), 0);
        // Only FlipY differs from the record just read, so the rest of the window is written back
        // unchanged.
        roi.FlipY = flip;
        ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_SET, &roi), 0);
        // The frames the worker grabbed before the change are passed over.
        for (int i = 0; i < kFgRingSlots + 2; ++i) {
            uint32_t tag = 0;
            uint16_t status = FG_NOT_READY;
            for (int tries = 0; tries < 400 && status == FG_NOT_READY; ++tries) status = fgCapture(FGM_GRAB, 1, &tag);
            ASSERT_EQ(status, 0);
            // Each transfer overwrites the same buffer. The eighteen rounds go past all sixteen
            // slots, and only the last frame is examined.
            FrameTransfer t{frame.data(), uint32_t(frame.size()), 0, 0, int32_t(tag)};
            ASSERT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), 0);
        }
        // Whichever demo frame came last, its mirror image (or itself) is
        // one of the frame file's.
        double cx = 0, cy = 0;
        bool matched = false;
        for (const Answer& a : answers) {
            // Each answer has its own background, so the centroid is taken anew for every
            // candidate.
            Centroid(frame, a.Background, cx, cy);
            // Turning a frame over sends row y to height - 1 - y and leaves x alone: in 1024 rows,
            // a centre at 500 moves to 523.
            const double y = flip ? kWorkFrameHeight - 1 - a.CentroidY : a.CentroidY;
            matched = matched || (std::fabs(cx - a.CentroidX) < 0.05 && std::fabs(cy - y) < 0.05);
        }
        // The centroid printed on failure is the one computed with the last answer's background.
        EXPECT_TRUE(matched) << "flip " << flip << ": centroid " << cx << ", " << cy;
    }
}

TEST_F(Demo, PreviewReadsTheSlotsFrameFromTheFrameFile) {
    int32_t mode = -1;
    ASSERT_EQ(fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), nullptr), 0);
    ASSERT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, nullptr), 0);
    CaptureConfig config{};
    fgConfig(FGM_ACQ_CONFIG, FG_GET, &config);
    config.ModeWord = (config.ModeWord & ~kFgTimingModeMask) | 2;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &config), 0);
    uint32_t tag = 0;
    uint16_t status = FG_NOT_READY;
    for (int tries = 0; tries < 100 && status == FG_NOT_READY; ++tries) status = fgCapture(FGM_GRAB, 1, &tag);
    ASSERT_EQ(status, 0);

    // 320 x 256 is a quarter of 1280 x 1024 in each direction.
    std::vector<uint16_t> preview(320 * 256, 0);
    FrameTransfer t{preview.data(), uint32_t(preview.size()), 0, 0, int32_t(tag)};
    ASSERT_EQ(fgXfr(FGM_XFR_PREVIEW, FG_GET, &t), 0);
    // Rows 4, 8, ... of frame 0 (flipped), every fourth column: the beam
    // centre (676, 512) lands near preview column 169.
    const auto peak = std::max_element(preview.begin(), preview.end());
    const long index = peak - preview.begin();
    // The column is 676 / 4 = 169. Unflipped, source row 512 is preview row 512 / 4 - 1 = 127,
    // because the first row taken is 4; subtracting from 255 undoes the flip. An untouched buffer
    // has its maximum at index 0 and fails here.
    EXPECT_NEAR(index % 320, 169, 3);
    EXPECT_NEAR(255 - index / 320, 127, 3);
    EXPECT_GT(*peak, 20000);
    EXPECT_LT(preview[0], 200);
}

TEST_F(Demo, PreviewOfTheLastSlotStaysInsideItsFrame) {
    int32_t mode = -1;
    ASSERT_EQ(fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), nullptr), 0);
    ASSERT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, nullptr), 0);
    // Sixteen registered tags: the last stands in slot 15, whose frame is the
    // last of the frame file.
    std::vector<uint16_t> unused(16);
    int32_t tag = 0;
    for (int slot = 0; slot < kFgRingSlots; ++slot) {
        FrameTransfer reg{unused.data(), uint32_t(unused.size()), 0, 0, 0};
        // Registering a buffer writes a new tag into the record. No capture is made, and the
        // buffer's content plays no part in the comparison below.
        ASSERT_EQ(fgXfr(FGM_XFR_FRAME, FG_SET, &reg), 0);
        tag = reg.FrameTag;
    }

    const char* bin = std::getenv("KS_BIN_DIR");
    std::ifstream file(std::string(bin ? bin : ".") + "/" KSFG_DEMO_FRAME_FILE, std::ios::binary);
    std::vector<uint16_t> last(kWorkFrameSamples);
    // Frames follow each other without a header, two bytes a sample. At 1280 x 1024 a frame takes
    // 2,621,440 bytes, so the sixteenth starts at byte 39,321,600.
    file.seekg(std::streamoff(kWorkFrameSamples * 2) * (kFgRingSlots - 1));
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(last.data()), std::streamsize(last.size() * 2)));

    // The fill value makes samples that were not written stand out, where zeros could pass for
    // dark background.
    std::vector<uint16_t> preview(320 * 256, 0xEEEE);
    FrameTransfer t{preview.data(), uint32_t(preview.size()), 0, 0, tag};
    ASSERT_EQ(fgXfr(FGM_XFR_PREVIEW, FG_GET, &t), 0);
    // Every fourth column of rows 4, 8, ..., 1020 and, for the last preview
    // row, the frame's own last row 1023; turned over (FlipY).
    for (int i = 1; i <= 256; ++i) {
        // i = 256 would ask for row 1024, one past the end, so it is held at 1023.
        const int source = std::min(4 * i, kWorkFrameHeight - 1);
        // The first source row goes to the bottom: i = 1 fills preview row 255 and i = 256 fills
        // row 0.
        const uint16_t* out = preview.data() + size_t(256 - i) * 320;
        for (int j = 0; j < 320; ++j)
            ASSERT_EQ(out[j], last[size_t(source) * kWorkFrameWidth + size_t(4 * j)]) << "preview row " << 256 - i;
    }
}

// The demo frames have no trigger to qualify: under an auto trigger above
// every sample they keep coming, as they do under the other modes.
TEST_F(Demo, AnAutoTriggerAboveTheBeamStillServesFrames) {
    StartDemo();
    CaptureConfig config{};
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &config), 0);
    // Both fields are cleared before the new values go in. Otherwise an old timing mode 1 combined
    // with 4 would read as 5.
    config.ModeWord = (config.ModeWord & ~(kFgTimingModeMask | kFgIntervalMask)) | 4 | kFgIntervalTime;
    config.TriggerLevel = 65000;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &config), 0);
    for (int i = 0; i < 3; ++i) {
        uint32_t tag = 0;
        uint16_t status = FG_NOT_READY;
        for (int tries = 0; tries < 400 && status == FG_NOT_READY; ++tries) status = fgCapture(FGM_GRAB, 0, &tag);
        EXPECT_EQ(status, 0) << "capture " << i;
    }
}

// The interval kind a settings file gave is what a camera that was never
// given one reports, so it survives a restart.
TEST_F(Demo, TheLoadedIntervalKindIsReported) {
    std::ofstream(folder_ + "/main.ini") << "[FG Config]\r\nVideo=digital\r\nInterval=timeinterval\r\nTimeInterval=2000\r\n";
    StartDemo(folder_ + "/main.ini");
    CaptureConfig config{};
    config.RecordSize = kCaptureConfigExchanged;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &config), 0);
    EXPECT_EQ(config.ModeWord & kFgIntervalMask, kFgIntervalTime);
    EXPECT_EQ(config.TimeInterval, 2000);
    // Once set, the camera's own kind is what it reports.
    config.ModeWord = (config.ModeWord & ~kFgIntervalMask) | kFgIntervalKeyPress;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &config), 0);
    // A fresh record, so the kind compared below can only have come from the library.
    CaptureConfig back{};
    back.RecordSize = kCaptureConfigExchanged;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &back), 0);
    EXPECT_EQ(back.ModeWord & kFgIntervalMask, kFgIntervalKeyPress);
}
