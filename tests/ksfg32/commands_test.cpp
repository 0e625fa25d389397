// The command tables of the frame grabber: sticky status, modes, clamping,
// settings files, the current camera and the statuses of each virtual mode.
// Timing modes here start no worker (mode bits 0: a capture succeeds at
// once); the workers have their own suite.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FgTestSupport.h"
#include "profile.h"

using namespace fgtest;

namespace {

// Describes the caller's vector without copying it, so the vector must outlive the record and must
// not be resized while the record is in use. Capacity counts 16-bit samples, not bytes. The tag
// field has a second use: FGM_XFR_LINE takes it as the row number.
FrameTransfer Transfer(std::vector<uint16_t>& buffer, int32_t tag) {
    FrameTransfer t{};
    t.Buffer = buffer.data();
    t.Capacity = static_cast<uint32_t>(buffer.size());
    t.FrameTag = tag;
    return t;
}

}  // namespace

// Runs first: nothing has started the library yet.
TEST_F(FgFixture, BeforeInitAndAfterCloseCommandsAnswerNoCamera) {
    // Run once before the first start and again after a close, so both states are held to the same
    // answers. Code 9999 shows that the sticky status is checked before the code is looked up: in
    // an open library an unknown code answers FG_NOT_SUPPORTED, here it answers FG_NO_CAMERA like
    // any other.
    auto expectClosed = [] {
        uint32_t tag = 0;
        std::vector<uint16_t> buffer(16);
        FrameTransfer t = Transfer(buffer, 1);
        EXPECT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, nullptr), FG_NO_CAMERA);
        EXPECT_EQ(fgConfig(9999, FG_GET, nullptr), FG_NO_CAMERA);
        EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NO_CAMERA);
        EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), FG_NO_CAMERA);
        EXPECT_EQ(fgGetNumOpenCameras(), 0);
        // fgInit and fgTiming do not look at the sticky status.
        EXPECT_EQ(fgTiming(411, 0, nullptr), 0);
        EXPECT_EQ(fgInit(FGM_BOARD_INFO, FG_QUERY, nullptr), 0);
    };
    expectClosed();
    ASSERT_EQ(Init(0), 0);
    CaptureConfig c = GetConfig();
    EXPECT_EQ(c.RecordSize, 44);
    EXPECT_EQ(c.Reserved0, 529);
    EXPECT_EQ(fgInit(FGM_EXIT, 0, nullptr), 0);
    expectClosed();
    EXPECT_EQ(fgInit(FGM_EXIT, 0, nullptr), 0);  // a second close does nothing
}

// The source has no scripts, so it counts zero cameras of every kind. The start still succeeds,
// and each command then has its own answer for an empty list: some report a placeholder value with
// status 0, others fail.
TEST_F(FgFixture, NoCameraGivesTheEmptyListAnswers) {
    int32_t mode = -1;
    ASSERT_EQ(Init(0, &mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(fgGetNumOpenCameras(), 0);

    char text[10];
    // The fill shows how much the command writes. Only "-1" arrives, with no terminator behind it,
    // so the third character is still a star. The string is therefore built with an explicit
    // length of 3.
    std::memset(text, '*', sizeof text);
    EXPECT_EQ(fgConfig(FGM_CAMERA_TEXT, 10, text), 0);
    EXPECT_EQ(std::string(text, 3), "-1*");
    EXPECT_EQ(fgConfig(FGM_CAMERA_TEXT, 10, nullptr), FG_BAD_MODE);
    int32_t code = 55;
    EXPECT_EQ(fgConfig(FGM_MODEL_CODE, 0, &code), 0);
    EXPECT_EQ(code, 0);
    float gain = 0;
    EXPECT_EQ(fgConfig(FGM_GAIN, FG_GET, &gain), 0);
    EXPECT_EQ(gain, -1.0f);
    // Without a camera a read still stores a value, all bits set, and reports it as not optimal.
    // The gain read above stores -1 but answers 0, so the status alone does not tell a caller that
    // no camera is there.
    uint32_t exposure = 0;
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_GET, &exposure), FG_EXPOSURE_NOT_OPTIMAL);
    EXPECT_EQ(exposure, 0xFFFFFFFFu);
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_SET, &exposure), FG_CAMERA_FAILED);
    char serial[9] = "ABCDEFGH";
    EXPECT_EQ(fgConfig(FGM_SERIAL, FG_SET, serial), FG_CAMERA_FAILED);
    EXPECT_EQ(fgConfig(FGM_OUTPUT_LINE, 1, nullptr), 0);
    // Both start at 9, so the zeros below prove that they were written. The address of the lower
    // limit travels in the mode argument, cast to an integer, and the upper one in the data
    // pointer.
    uint32_t low = 9, high = 9;
    EXPECT_EQ(fgConfig(FGM_LIMITS_A, reinterpret_cast<intptr_t>(&low), &high), 0);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 0u);
    AnalogSettings analog{};
    EXPECT_EQ(fgConfig(FGM_ANALOG_SETTINGS, FG_GET, &analog), FG_CAMERA_FAILED);
    EXPECT_EQ(fgConfig(FGM_TEST_VIDEO, 0, nullptr), FG_UNSUPPORTED_MODEL);
    EXPECT_EQ(fgConfig(FGM_SELECT_CAMERA, 0, nullptr), FG_NO_CAMERA);
    // The identity level table went to the background-map library.
    ASSERT_EQ(LevelTables::Last.size(), 65536u);
    EXPECT_EQ(LevelTables::Last[1234], 1234);
}

// Separates what fgInit returns from what later commands see. FG_INIT_WARNING is returned once and
// then forgotten, while 18 is returned and also answered by the following fgConfig. The camera
// counts as open in all three cases, even when its Initialize failed.
TEST_F(FgFixture, InitResultAndStickyStatus) {
    struct Case {
        uint16_t initStatus;
        uint16_t result;
        uint16_t sticky;
    };
    // Each pass replaces the script and closes the library at its end, so a sticky 18 or an open
    // camera cannot carry over into the next case. Reading the camera index merely serves as a
    // probe for the sticky status.
    for (const Case c : {Case{0, 0, 0}, Case{FG_INIT_WARNING, FG_INIT_WARNING, 0}, Case{18, 18, 18}}) {
        CameraScript script;
        script.InitStatus = c.initStatus;
        source.Scripts[2] = {script};
        EXPECT_EQ(Init(0), c.result);
        EXPECT_EQ(fgGetNumOpenCameras(), 1);
        int32_t index = -1;
        EXPECT_EQ(fgConfig(FGM_CAMERA_INDEX, FG_GET, &index), c.sticky) << c.initStatus;
        fgInit(FGM_EXIT, 0, nullptr);
    }
}

// With cameras of two kinds, kind 2 is opened before kind 3 and the last one opened becomes
// current. That is why the single kind 3 camera has index 2 and its serial appears in the
// acquisition record.
TEST_F(FgFixture, OpenLimitAndCameraNumber) {
    CameraScript a, b, c;
    a.Serial = "USB00001";
    b.Serial = "USB00002";
    c.Serial = "IR000003";
    c.ModelCode = 202;
    source.Scripts[2] = {a, b};
    source.Scripts[3] = {c};
    ASSERT_EQ(Init(0), 0);
    EXPECT_EQ(fgGetNumOpenCameras(), 3);
    CaptureConfig config = GetConfig();
    EXPECT_EQ(config.CameraNumber, 1);  // (2 - 1) + (1 - 1)
    EXPECT_EQ(std::string(config.Serial, 8), "IR000003");
    int32_t index = -1;
    fgConfig(FGM_CAMERA_INDEX, FG_GET, &index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(fgConfig(FGM_TEST_VIDEO, 0, nullptr), 0);  // model 202 taken at start
    fgInit(FGM_EXIT, 0, nullptr);

    // The limit is set while the library is closed and holds through the next start. It applies
    // per kind: a limit of 1 opens one of the two kind 2 cameras and the one of kind 3, two in
    // all, and the camera number becomes (1 - 1) + (1 - 1) = 0.
    ASSERT_EQ(fgInit(FGM_OPEN_LIMIT, 1, nullptr), 0);
    ASSERT_EQ(Init(0), 0);
    EXPECT_EQ(fgGetNumOpenCameras(), 2);  // the first of each kind
    EXPECT_EQ(GetConfig().CameraNumber, 0);
    // All tests share one library object, and the limit outlives a start, so it has to go back to
    // 0. Later tests open two cameras of the same kind and would find only one.
    fgInit(FGM_OPEN_LIMIT, 0, nullptr);
}

TEST_F(FgFixture, AnUnpluggedCameraIsNoLongerCountedButKeepsItsSection) {
    CameraScript a, b;
    a.Serial = "USB00001";
    b.Serial = "USB00002";
    source.Scripts[2] = {a, b};
    ASSERT_EQ(Init(0), 0);
    EXPECT_EQ(fgGetNumOpenCameras(), 2);
    // Unplug only clears the fake's presence value; the object stays in the camera list. The count
    // drops at once without a restart, so it follows presence at the time of the call and not the
    // length of the list.
    source.Cameras[0]->Unplug();
    EXPECT_EQ(fgGetNumOpenCameras(), 1);
    source.Cameras[1]->Unplug();
    EXPECT_EQ(fgGetNumOpenCameras(), 0);
    // The file is read after the close, when both cameras have already left the bus. Each must
    // still have its section, named by the prefix and its serial, so losing a camera does not lose
    // its settings.
    fgInit(FGM_EXIT, 0, nullptr);
    const std::string ini = ReadText(temp.DataFolder() + "/camera.ini");
    EXPECT_NE(ini.find("[MarquellSN_USB00001]"), std::string::npos);
    EXPECT_NE(ini.find("[MarquellSN_USB00002]"), std::string::npos);
}

TEST_F(FgFixture, ModesOfEveryCommand) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    // One zeroed block serves as the record of every row, whatever type the command expects. The
    // rows run in order on the same library and the same block, so a new row sees whatever earlier
    // rows left behind.
    std::vector<uint8_t> record(64, 0);
    void* r = record.data();
    // The four command functions share one signature, which lets a single table drive them through
    // a function pointer. fgXfr is given a FrameTransfer record and has its own table further
    // down.
    struct Case {
        const char* name;
        uint16_t (*fn)(int32_t, intptr_t, void*);
        int32_t code;
        intptr_t mode;
        uint16_t expected;
    };
    const Case cases[] = {
        {"config 102 query", fgConfig, 102, FG_QUERY, 0},
        {"config 102 get", fgConfig, 102, FG_GET, FG_BAD_MODE},
        {"config 103 set", fgConfig, 103, FG_SET, FG_NOT_SUPPORTED},
        {"config 110 get", fgConfig, 110, FG_GET, FG_NOT_SUPPORTED},
        {"config 111 other", fgConfig, 111, 0x4000, FG_BAD_MODE},
        {"config 104 query", fgConfig, FGM_LEVELS, FG_QUERY, FG_NOT_SUPPORTED},
        {"config 104 other", fgConfig, FGM_LEVELS, 0, FG_BAD_MODE},
        {"config 101 query", fgConfig, FGM_ACQ_CONFIG, FG_QUERY, 0},
        {"config 101 other", fgConfig, FGM_ACQ_CONFIG, 1, FG_BAD_MODE},
        {"config 105 query", fgConfig, FGM_ROI_CONFIG, FG_QUERY, 0},
        {"config 106 query", fgConfig, FGM_CURRENT_BUFFER, FG_QUERY, 0},
        {"config 108 query", fgConfig, FGM_GEOMETRY, FG_QUERY, 0},
        {"config 108 set", fgConfig, FGM_GEOMETRY, FG_SET, FG_BAD_MODE},
        {"config 112 query", fgConfig, FGM_LOCK_ALL, FG_QUERY, 0},
        {"config 113 query", fgConfig, FGM_SETTINGS_FILE, FG_QUERY, 0},
        {"config 113 other", fgConfig, FGM_SETTINGS_FILE, 0, FG_BAD_MODE},
        {"config 119 query", fgConfig, FGM_GAIN, FG_QUERY, FG_BAD_MODE},
        {"config 120 other", fgConfig, FGM_EXPOSURE, 0, FG_BAD_MODE},
        {"config 123 set", fgConfig, FGM_CAMERA_INDEX, FG_SET, FG_BAD_MODE},
        {"config 126 set", fgConfig, FGM_ANALOG_SETTINGS, FG_SET, FG_NOT_SUPPORTED},
        {"config unknown", fgConfig, 127, FG_GET, FG_NOT_SUPPORTED},
        {"init 6 set", fgInit, FGM_BOARD_INFO, FG_SET, FG_BAD_MODE},
        {"init 7", fgInit, 7, 0, 0},
        {"init 113 query", fgInit, FGM_VIRTUAL_MODE, FG_QUERY, 0},
        {"init 113 other", fgInit, FGM_VIRTUAL_MODE, 0, FG_BAD_MODE},
        {"init unknown", fgInit, 8, 0, FG_NOT_SUPPORTED},
        {"capture 206", fgCapture, 206, 0, 0},
        {"capture unknown", fgCapture, 207, 0, FG_NOT_SUPPORTED},
        {"timing 403", fgTiming, FGM_SHUTTER, 0, 0},
        {"timing 408", fgTiming, 408, 0, 0},
        {"timing 409", fgTiming, 409, FG_GET, 0},
        {"timing 410", fgTiming, 410, FG_SET, 0},
        {"timing 411", fgTiming, 411, 0, 0},
        {"timing 401 query", fgTiming, FGM_GATE, FG_QUERY, 0},
        {"timing 401 other", fgTiming, FGM_GATE, 0, FG_BAD_MODE},
        {"timing 402 query", fgTiming, FGM_TRIGGER_TIMING, FG_QUERY, 0},
        {"timing 405 query", fgTiming, FGM_FRAME_AGE, FG_QUERY, 0},
        {"timing 406 query", fgTiming, FGM_THREAD_STATE, FG_QUERY, 0},
        {"timing 407 get", fgTiming, FGM_FRAME_REQUEST, FG_GET, FG_NOT_SUPPORTED},
        {"timing 407 query", fgTiming, FGM_FRAME_REQUEST, FG_QUERY, 0},
        {"timing 407 other", fgTiming, FGM_FRAME_REQUEST, 0, FG_BAD_MODE},
        {"timing 412", fgTiming, FGM_NOTIFY_WINDOW, 1234, 0},
    };
    // Uses EXPECT so that one wrong row does not hide the rest; the row's name in the message
    // tells which command and mode failed.
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.code, c.mode, r), c.expected) << c.name;

    // One row of 1280 samples and tag 0 are enough, because for the line command tag 0 means row
    // 0. In the table, status 3 is the answer to unsupported modes and to the codes 300 and 306,
    // and status 5 the answer to mode 0.
    std::vector<uint16_t> buffer(1280);
    FrameTransfer t = Transfer(buffer, 0);
    struct XfrCase {
        int32_t code;
        intptr_t mode;
        uint16_t expected;
    };
    for (const XfrCase c : {XfrCase{FGM_XFR_LINE, FG_SET, 3}, XfrCase{FGM_XFR_LINE, FG_QUERY, 0},
                            XfrCase{FGM_XFR_LINE, 0, 5}, XfrCase{FGM_XFR_FLIPPED, FG_SET, 3},
                            XfrCase{FGM_XFR_CLEAR, FG_QUERY, 0}, XfrCase{FGM_XFR_CLEAR, FG_SET, 3},
                            XfrCase{FGM_XFR_PREVIEW, FG_SET, 3}, XfrCase{FGM_XFR_FRAME, 0, 5},
                            XfrCase{300, FG_GET, 3}, XfrCase{306, FG_GET, 3}}) {
        EXPECT_EQ(fgXfr(c.code, c.mode, &t), c.expected) << c.code << "/" << c.mode;
    }

    // A query judges the value in the record without storing it. 5 is the highest timing mode
    // accepted, so 6 is refused and 5 passes.
    int32_t timing = 6;
    EXPECT_EQ(fgTiming(FGM_TIMING_MODE, FG_QUERY, &timing), FG_NOT_SUPPORTED);
    timing = 5;
    EXPECT_EQ(fgTiming(FGM_TIMING_MODE, FG_QUERY, &timing), 0);
    int16_t age = 7;
    EXPECT_EQ(fgTiming(FGM_FRAME_AGE, FG_GET, &age), 0);
    EXPECT_EQ(age, 0);
    EXPECT_EQ(fgTiming(FGM_FRAME_AGE, FG_SET, &age), 0);
}

// A read gives zeros here, and the seeds 12 and 34 prove that they were written. A set corrects
// the caller's own record to the range 0 to 255: 300 becomes 255 and -4 becomes 0, with status 0,
// so a caller learns of the change only by looking at the record again.
TEST_F(FgFixture, LevelsAreClampedInTheCallersRecord) {
    ASSERT_EQ(Init(0), 0);
    VideoLevels levels{12, 34};
    EXPECT_EQ(fgConfig(FGM_LEVELS, FG_GET, &levels), 0);
    EXPECT_EQ(levels.BlackLevel, 0);
    EXPECT_EQ(levels.WhiteLevel, 0);
    levels = {300, -4};
    EXPECT_EQ(fgConfig(FGM_LEVELS, FG_SET, &levels), 0);
    EXPECT_EQ(levels.BlackLevel, 255);
    EXPECT_EQ(levels.WhiteLevel, 0);
}

TEST_F(FgFixture, ModelNamesAndPitches) {
    CameraScript script;
    script.ModelName = "Fake camera";
    source.Scripts[2] = {script};
    ASSERT_EQ(Init(0), 0);
    struct Case {
        intptr_t code;
        const char* buffer;
        uint16_t status;
        const char* after;
    };
    // The text already in the buffer tells the library how much room it has. "xy" takes two
    // characters of the name, "Ze", while a single character is too little and is refused
    // untouched. A name shorter than the text overwrites only its own length: "Fake camera" fills
    // 11 of 16 dots and leaves 5, with no terminator added.
    const Case cases[] = {
        {172, "xy", 0, "Ze"},
        {172, "x", FG_CAMERA_FAILED, "x"},
        {202, "..............................", 0, "Zentacam-QX-InGaAs............"},
        {0, "................", 0, "Fake camera....."},
        {300, "....", 0, "Fake"},  // above 255 counts as the current camera
        {5, "....", 0, "...."},    // a code outside the lists copies nothing
        {174, "....", 0, "...."},
    };
    for (const Case& c : cases) {
        // The buffer is zeroed and longer than any text in the table, so the result stays
        // terminated although the library writes no terminator itself.
        char buffer[40] = {};
        std::strcpy(buffer, c.buffer);
        EXPECT_EQ(fgConfig(FGM_MODEL_NAME, c.code, buffer), c.status) << c.code;
        EXPECT_STREQ(buffer, c.after) << c.code;
    }

    for (auto [code, pitch, status] : {std::tuple{intptr_t(170), 6.7f, 0}, {172, 4.65f, 0}, {191, 6.45f, 0},
                                      {202, 7.5f, 0}, {174, 0.0f, int(FG_BAD_MODE)}}) {
        // Both values start at 9 to show that the command writes them even when it fails: for code
        // 174 it answers FG_BAD_MODE and still sets the pitch to 0.
        PixelPitch p{9, 9};
        EXPECT_EQ(fgConfig(FGM_PIXEL_PITCH, code, &p), status) << code;
        EXPECT_FLOAT_EQ(p.PixelWidth, pitch) << code;
        EXPECT_FLOAT_EQ(p.PixelHeight, pitch) << code;
    }
}

TEST_F(FgFixture, TestVideoAnswersByTheModelTakenAtStart) {
    // The answer depends on the model code read when the library started, so every model needs its
    // own start and close. Changing the script of a running library would have no effect on it.
    for (auto [model, status] : {std::pair{174, int(FG_UNSUPPORTED_MODEL)}, {202, 0}, {170, 0}, {185, 17}}) {
        CameraScript script;
        script.ModelCode = model;
        source.Scripts[2] = {script};
        ASSERT_EQ(Init(0), 0);
        EXPECT_EQ(fgConfig(FGM_TEST_VIDEO, 0, nullptr), status) << model;
        fgInit(FGM_EXIT, 0, nullptr);
    }
    // A negative model code does not stop the start. Reading it back stores -3 and reports
    // FG_UNSUPPORTED_MODEL, unlike the empty list, where the code is 0 with status 0.
    CameraScript negative;
    negative.ModelCode = -3;
    source.Scripts[2] = {negative};
    ASSERT_EQ(Init(0), 0);
    int32_t code = 0;
    EXPECT_EQ(fgConfig(FGM_MODEL_CODE, 0, &code), FG_UNSUPPORTED_MODEL);
    EXPECT_EQ(code, -3);
}

TEST_F(FgFixture, CameraSettingsThroughTheCurrentCamera) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    // The source keeps bare pointers to cameras that the library owns, so this reference is good
    // only until the library closes. It lets the test see what reached the camera, next to what
    // the commands answer.
    FakeCamera& camera = *source.Cameras.at(0);

    uint32_t low = 0, high = 0;
    EXPECT_EQ(fgConfig(FGM_LIMITS_A, reinterpret_cast<intptr_t>(&low), &high), 0);
    EXPECT_EQ(low, 1000u);
    EXPECT_EQ(high, 100000u);
    EXPECT_EQ(fgConfig(FGM_LIMITS_B, reinterpret_cast<intptr_t>(&low), &high), 0);
    EXPECT_EQ(low, 5000u);
    EXPECT_EQ(high, 20000u);

    // The fake accepts 1000 to 100000 and calls 5000 to 20000 optimal. 30000 is therefore set
    // without complaint, but reading it back gives the value together with
    // FG_EXPOSURE_NOT_OPTIMAL. 500 is refused by the camera, and 6000 lies in both ranges, so its
    // read answers 0.
    uint32_t exposure = 30000;
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_SET, &exposure), 0);
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_GET, &exposure), FG_EXPOSURE_NOT_OPTIMAL);
    EXPECT_EQ(exposure, 30000u);
    exposure = 500;
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_SET, &exposure), FG_OUT_OF_RANGE);
    exposure = 6000;
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_SET, &exposure), 0);
    EXPECT_EQ(fgConfig(FGM_EXPOSURE, FG_GET, &exposure), 0);

    float gain = 3.5f;
    EXPECT_EQ(fgConfig(FGM_GAIN, FG_SET, &gain), 0);
    gain = 0;
    EXPECT_EQ(fgConfig(FGM_GAIN, FG_GET, &gain), 0);
    EXPECT_FLOAT_EQ(gain, 3.5f);

    // Nine characters do not fit a serial; the command fails and the camera keeps its old one. A
    // shorter serial is accepted and comes back padded with blanks to eight characters, so "SER12"
    // reads as "SER12" and three blanks.
    char serial[16] = "ABCDEFGHI";
    EXPECT_EQ(fgConfig(FGM_SERIAL, FG_SET, serial), FG_CAMERA_FAILED);
    EXPECT_EQ(camera.GetSerial(), "FAKE0001");
    std::strcpy(serial, "SER12");
    EXPECT_EQ(fgConfig(FGM_SERIAL, FG_SET, serial), 0);
    char out[9] = "########";
    EXPECT_EQ(fgConfig(FGM_SERIAL, FG_GET, out), 0);
    EXPECT_STREQ(out, "SER12   ");

    // Here the mode argument is the number of characters to copy. Two are asked for, so "MA"
    // replaces two of the seven marks and the other five stay.
    char text[8] = "#######";
    EXPECT_EQ(fgConfig(FGM_CAMERA_TEXT, 2, text), 0);
    EXPECT_STREQ(text, "MA#####");

    // The line is driven through two camera calls, first the choice of output 1, then the value.
    // Mode 0 writes 4 and mode 1 writes 0; the fake just remembers the last of each.
    EXPECT_EQ(fgConfig(FGM_OUTPUT_LINE, 0, nullptr), 0);
    EXPECT_EQ(camera.lastOutput, 1);
    EXPECT_EQ(camera.lastWrite, 4);
    fgConfig(FGM_OUTPUT_LINE, 1, nullptr);
    EXPECT_EQ(camera.lastWrite, 0);

    AnalogSettings analog{};
    EXPECT_EQ(fgConfig(FGM_ANALOG_SETTINGS, FG_GET, &analog), 0);
    EXPECT_FLOAT_EQ(analog.Values[6], 3.0f);
    EXPECT_EQ(fgConfig(FGM_ANALOG_SETTINGS, FG_GET, nullptr), FG_CAMERA_FAILED);
}

// The fake adds the offset to its second correction table only, the first being the identity.
// Entry 10 thus tells both which table was handed over and whose it is: 10 + 2 = 12 for the second
// camera and 10 + 1 = 11 for the first. Indexes run from 0, so 2 and -1 are refused with two
// cameras open.
TEST_F(FgFixture, CameraSwitchHandsOverTheNewLevelTable) {
    CameraScript a, b;
    a.TableOffset = 1;
    b.TableOffset = 2;
    source.Scripts[2] = {a, b};
    ASSERT_EQ(Init(0), 0);
    EXPECT_EQ(LevelTables::Last[10], 12);  // the last camera opened is current
    EXPECT_EQ(fgConfig(FGM_SELECT_CAMERA, 2, nullptr), FG_NO_CAMERA);
    EXPECT_EQ(fgConfig(FGM_SELECT_CAMERA, -1, nullptr), FG_NO_CAMERA);
    EXPECT_EQ(fgConfig(FGM_SELECT_CAMERA, 0, nullptr), 0);
    EXPECT_EQ(LevelTables::Last[10], 11);
    int32_t index = -1;
    fgConfig(FGM_CAMERA_INDEX, FG_GET, &index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(fgConfig(FGM_SELECT_CAMERA, 1, nullptr), 0);
    EXPECT_EQ(LevelTables::Last[10], 12);
}

TEST_F(FgFixture, VideoStandards) {
    ASSERT_EQ(Init(0), 0);
    // The other two standards are only queried here, because setting one of them closes the
    // library, as the next test shows.
    for (auto [standard, status] : {std::pair{0x3000u, 0}, {0x1000u, 3}, {0x2000u, 3}}) {
        uint32_t word = standard;
        EXPECT_EQ(fgInit(FGM_VIDEO_STANDARD, FG_QUERY, &word), status) << standard;
    }
    uint32_t word = 0x3000;
    EXPECT_EQ(fgInit(FGM_VIDEO_STANDARD, FG_SET, &word), 0);
    word = 0;
    EXPECT_EQ(fgInit(FGM_VIDEO_STANDARD, FG_GET, &word), 0);
    EXPECT_EQ(word, 0x3000u);
    EXPECT_EQ(fgInit(FGM_VIDEO_STANDARD, 0, &word), FG_BAD_MODE);
}

TEST_F(FgFixture, AnAnalogueStandardClosesTheLibraryCleanly) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    // A timing mode is put in force first, so that the close has to deal with it. Afterwards no
    // worker may be running, and the commands answer FG_NO_CAMERA until the next start clears that
    // status; an extra close in between still answers 0.
    ASSERT_EQ(SetTimingMode(2), 0);
    uint32_t word = 0x1000;
    EXPECT_EQ(fgInit(FGM_VIDEO_STANDARD, FG_SET, &word), FG_NO_CAMERA);
    EXPECT_TRUE(Fg().Closed());
    EXPECT_EQ(Fg().Workers().RunningCount(), 0);
    EXPECT_EQ(fgGetNumOpenCameras(), 0);
    uint32_t tag = 0;
    EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NO_CAMERA);
    EXPECT_EQ(fgConfig(FGM_CAMERA_INDEX, FG_GET, &tag), FG_NO_CAMERA);
    EXPECT_EQ(fgInit(FGM_EXIT, 0, nullptr), 0);
    // The library starts again.
    EXPECT_EQ(Init(0), 0);
    EXPECT_EQ(fgGetNumOpenCameras(), 1);
}

TEST_F(FgFixture, BoardInfoOfEachVirtualMode) {
    struct Case {
        int32_t mode;
        const char* name;
        uint32_t base;
    };
    for (const Case c : {Case{0, "Tarnovelle Digital", 0xD0000000u}, Case{1, "Analysis", 0}, Case{2, "Demo", 0}}) {
        int32_t reported = -1;
        ASSERT_EQ(Init(c.mode, &reported), 0);
        EXPECT_EQ(reported, c.mode);
        BoardInfo info{};
        // The record is filled with a pattern so that fields expected to be zero, such as
        // Reserved0, prove that they were written and not just left alone.
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(fgInit(FGM_BOARD_INFO, FG_GET, &info), 0);
        EXPECT_STREQ(info.BoardName, c.name);
        EXPECT_STREQ(info.BoardVersion, "4.1");
        EXPECT_STREQ(info.DriverVersion, "3.0.0");
        EXPECT_EQ(info.MemoryBase, c.base);
        EXPECT_EQ(info.MemoryEnd, c.base);
        EXPECT_EQ(info.Width, 1280);  // geometry row 1 of [Camera]
        EXPECT_EQ(info.Reserved0, 0);
        EXPECT_EQ(info.Reserved1, 64);
        EXPECT_EQ(info.Reserved2, 4);
        fgInit(FGM_EXIT, 0, nullptr);
    }
}

// The directions are easy to mix up: FG_GET reads the file into the library, and FG_SET writes the
// library's mode to the file. The mode changes from 1 to 2 without a restart.
TEST_F(FgFixture, VirtualModeSetting) {
    ASSERT_EQ(Init(1), 0);
    const std::string other = temp.File("other.ini");
    WriteText(other, "[FG Hardware]\r\nVirtualMode=2\r\n");
    EXPECT_EQ(fgInit(FGM_VIRTUAL_MODE, FG_GET, const_cast<char*>(other.c_str())), 0);
    EXPECT_EQ(Fg().VirtualMode(), 2);
    const std::string written = temp.File("written.ini");
    EXPECT_EQ(fgInit(FGM_VIRTUAL_MODE, FG_SET, const_cast<char*>(written.c_str())), 0);
    EXPECT_EQ(profile::GetInt(written, "FG Hardware", "VirtualMode", -1), 2);
    // Missing key: the current value stays.
    WriteText(other, "[FG Hardware]\r\n");
    fgInit(FGM_VIRTUAL_MODE, FG_GET, const_cast<char*>(other.c_str()));
    EXPECT_EQ(Fg().VirtualMode(), 2);
}

TEST_F(FgFixture, CaptureStatusesOfTheVirtualModes) {
    source.Scripts[2] = {CameraScript{}};
    uint32_t tag = 77;
    // Analysis only: nothing is captured and the ring stays where it was.
    ASSERT_EQ(Init(1), 0);
    ASSERT_EQ(Load(""), 0);
    // A refused capture must not touch the ring: both position and tag counter are still 0 after
    // two attempts.
    EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NOT_SUPPORTED);
    EXPECT_EQ(fgCapture(FGM_GRAB_SINGLE, 0, &tag), FG_NOT_SUPPORTED);
    EXPECT_EQ(Fg().Ring().Position(), 0);
    EXPECT_EQ(Fg().Ring().TagCounter(), 0u);
    fgInit(FGM_EXIT, 0, nullptr);

    // Live, timing-mode bits outside 1 to 5: no wait at all.
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load(""), 0);
    ASSERT_EQ(NoWaits(), 0);
    EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), 0);
    EXPECT_EQ(tag, 1u);
    EXPECT_EQ(fgCapture(FGM_GRAB, 2, &tag), 0);
    EXPECT_EQ(tag, 2u);
    // The mode of a grab decides whether correction applies: 2 turns it on and 1 turns it off. The
    // source appends every camera it creates and removes none, so after several starts the last
    // entry is the one to ask.
    EXPECT_EQ(source.Cameras.back()->GetApplyCorrection(), 1);
    EXPECT_EQ(fgCapture(FGM_GRAB, 1, &tag), 0);
    EXPECT_EQ(source.Cameras.back()->GetApplyCorrection(), 0);
    fgCapture(FGM_GRAB, 0, &tag);
    EXPECT_EQ(fgCapture(FGM_GRAB_SINGLE, 0, &tag), 0);
    EXPECT_EQ(source.Cameras.back()->GetApplyCorrection(), 0);
    fgInit(FGM_EXIT, 0, nullptr);

    // Demo: the demo camera answers as a live one.
    int32_t reported = -1;
    ASSERT_EQ(Init(2, &reported), 0);
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(fgGetNumOpenCameras(), 1);
    ASSERT_EQ(Load(""), 0);
    // Timing mode 1 does make captures wait. The first attempt answers FG_NOT_READY and sets the
    // tag to 0, and the retries end with tag 1, so unsuccessful attempts use up no tag.
    ASSERT_EQ(SetTimingMode(1), 0);
    EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NOT_READY);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(CaptureFrame(&tag), 0);
    EXPECT_EQ(tag, 1u);
}

TEST_F(FgFixture, LoadingTheSettingsSections) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    // The keys are chosen to differ from the defaults checked further down, and DivideBy=5
    // deliberately conflicts with the 4 of the [Camera] section. VideoInput=3 lands in its own
    // bits of the mode word, as 3 << 16 = 0x30000.
    ASSERT_EQ(Load("[FG Config]\r\nInterval=PulseCount\r\nResolution=HALF\r\nFieldAlign=even\r\nPulseCount=9\r\n"
                   "TimeInterval=250\r\nDecimation=1\r\nVideoInput=3\r\nDivideBy=5\r\nShutterRate=7\r\n"
                   "[FG Channel0]\r\nFullArray=1\r\nFullPanXMax=1000\r\nHalfDataX=320\r\nBlackLevel=12\r\n"),
              0);
    const CaptureConfig& stored = Fg().StoredConfig();
    EXPECT_EQ(stored.ModeWord & kFgIntervalMask, kFgIntervalPulseCount);
    EXPECT_EQ(stored.ModeWord & kFgVideoStandardMask, kFgVideoDigital);  // no Video key: digital
    EXPECT_EQ(stored.ModeWord & kFgVideoInputMask, 0x30000u);
    EXPECT_EQ(stored.PulseCount, 9);
    EXPECT_EQ(stored.TimeInterval, 250);
    EXPECT_EQ(stored.Decimation, 1);
    EXPECT_EQ(stored.Reserved2, 0);
    int16_t resolution = -1;
    EXPECT_EQ(fgConfig(FGM_RESOLUTION, FG_GET, &resolution), 0);
    EXPECT_EQ(resolution, 0);
    EXPECT_EQ(Fg().Geometry().FieldSelect(), 2);  // even, half resolution

    // Resolution is an input even for a read: it picks which set of window values is returned. 1
    // gives those of the Full keys and 0 those of the Half keys, whose full width of 640 comes
    // from the [Camera] section.
    CaptureRoi roi{};
    roi.Resolution = 1;
    EXPECT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &roi), 0);
    EXPECT_EQ(roi.MaxX, 1000);  // digital: as read
    EXPECT_EQ(roi.FullArray, 1);
    roi.Resolution = 0;
    fgConfig(FGM_ROI_CONFIG, FG_GET, &roi);
    EXPECT_EQ(roi.WinWidth, 320);
    EXPECT_EQ(roi.FullWidth, 640);

    // Timing keys come from [FG Config], then the [Camera] values win.
    TriggerTiming timing{};
    EXPECT_EQ(fgTiming(FGM_TRIGGER_TIMING, FG_GET, &timing), 0);
    EXPECT_EQ(timing.FrameRate, 30);
    EXPECT_EQ(timing.DivideBy, 4);
    EXPECT_EQ(timing.TrigOutDelay, 1000);
    EXPECT_EQ(timing.TrigOutWidth, 100);

    // Words compare without case; an unknown one keeps the reset default.
    ASSERT_EQ(Load("[FG Config]\r\nInterval=sometimes\r\nResolution=frame\r\nVideo=DIGITAL\r\n"), 0);
    EXPECT_EQ(Fg().StoredConfig().ModeWord & kFgIntervalMask, kFgIntervalContinuous);
    fgConfig(FGM_RESOLUTION, FG_GET, &resolution);
    EXPECT_EQ(resolution, 2);
    EXPECT_EQ(Fg().StoredConfig().PulseCount, 5);
    EXPECT_EQ(Fg().StoredConfig().TimeInterval, 1000);
}

// With automatic alignment the field choice is worked out again whenever the acquisition record is
// set, not fixed at load time: timing mode 1 gives 3, and going on to mode 2 gives 1.
TEST_F(FgFixture, AutoFieldAlignmentInTimingModeOneSelectsOddFields) {
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nFieldAlign=auto\r\nResolution=full\r\n"), 0);
    ASSERT_EQ(SetTimingMode(1), 0);
    EXPECT_EQ(Fg().Geometry().FieldSelect(), 3);
    ASSERT_EQ(SetTimingMode(2), 0);
    EXPECT_EQ(Fg().Geometry().FieldSelect(), 1);
}

TEST_F(FgFixture, AnAnalogueVideoKeyClosesTheLibrary) {
    ASSERT_EQ(Init(0), 0);
    // The load itself reports the close. The status is sticky, so the next load is refused too,
    // although it asks for nothing analogue.
    EXPECT_EQ(Load("[FG Config]\r\nVideo=rs170\r\n"), FG_NO_CAMERA);
    EXPECT_TRUE(Fg().Closed());
    EXPECT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, nullptr), FG_NO_CAMERA);
}

TEST_F(FgFixture, WritingTheSettingsSections) {
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nInterval=keypress\r\nResolution=frame\r\nFieldAlign=odd\r\nVideo=digital\r\n"
                   "CameraNumber=2\r\nShutterEnable=1\r\n[FG Channel0]\r\nFramePanX=16\r\n"),
              0);
    const std::string out = temp.File("out.ini");
    EXPECT_EQ(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(out.c_str())), 0);
    // Compares the whole list, so a missing key, an extra one or a changed order all fail.
    // ShutterRate is written although the loaded text did not contain it.
    EXPECT_EQ(profile::SectionKeys(out, "FG Config"),
              (std::vector<std::string>{"FieldAlign", "Resolution", "Interval", "Video", "VideoInput", "PulseCount",
                                        "TimeInterval", "Decimation", "CameraNumber", "DivideBy", "ShutterEnable",
                                        "ShutterRate"}));
    EXPECT_EQ(profile::GetString(out, "FG Config", "Interval", ""), "keypress");
    EXPECT_EQ(profile::GetString(out, "FG Config", "Resolution", ""), "frame");
    EXPECT_EQ(profile::GetString(out, "FG Config", "FieldAlign", ""), "odd");
    EXPECT_EQ(profile::GetString(out, "FG Config", "ShutterEnable", ""), "1");
    const auto channel = profile::SectionKeys(out, "FG Channel0");
    // Stops the test if the count is wrong, because the lines below index up to 26. Three keys
    // come first, then 24 more run from HalfPanXMin at index 3 to FrameDataY at index 26.
    ASSERT_EQ(channel.size(), 27u);
    EXPECT_EQ(channel[0], "BlackLevel");
    EXPECT_EQ(channel[2], "FullArray");
    EXPECT_EQ(channel[3], "HalfPanXMin");
    EXPECT_EQ(channel[26], "FrameDataY");
    EXPECT_EQ(profile::GetInt(out, "FG Channel0", "FramePanX", -1), 16);

    // What was written loads back the same (113 GET reads as 1 does).
    EXPECT_EQ(fgConfig(FGM_SETTINGS_FILE, FG_GET, const_cast<char*>(out.c_str())), 0);
    EXPECT_EQ(Fg().StoredConfig().ModeWord & kFgIntervalMask, kFgIntervalKeyPress);
    EXPECT_EQ(Fg().StoredConfig().CameraNumber, 2);

    // Nibbles outside the word lists are not written.
    CaptureConfig c = GetConfig();
    c.ModeWord = (c.ModeWord & ~kFgIntervalMask) | 0x70;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
    const std::string out2 = temp.File("out2.ini");
    EXPECT_EQ(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(out2.c_str())), 0);
    EXPECT_EQ(profile::GetString(out2, "FG Config", "Interval", "(none)"), "(none)");
    EXPECT_EQ(profile::GetString(out2, "FG Config", "Video", ""), "digital");
}

TEST_F(FgFixture, CaptureWindowRecords) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nVideo=digital\r\n"), 0);
    FakeCamera& camera = *source.Cameras.at(0);

    CaptureRoi roi{};
    roi.Resolution = 0;
    ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &roi), 0);
    EXPECT_EQ(roi.RecordSize, 36);
    EXPECT_EQ(roi.FlipY, 0);  // the camera's FlipY
    // The library corrects the window in the caller's record and stores the corrected value: 13
    // becomes 16. Windows of the other resolutions follow by scale, so the same start reads back
    // as 32 at resolution 1, which is twice as wide.
    roi.WinX = 13;
    roi.WinWidth = 320;
    roi.FlipY = 1;
    EXPECT_EQ(fgConfig(FGM_ROI_CONFIG, FG_SET, &roi), 0);
    EXPECT_EQ(roi.WinX, 16);  // aligned in the caller's record
    EXPECT_EQ(camera.GetFlipY(), 1);
    CaptureRoi back{};
    back.Resolution = 0;
    fgConfig(FGM_ROI_CONFIG, FG_GET, &back);
    EXPECT_EQ(back.WinX, 16);
    back.Resolution = 1;
    fgConfig(FGM_ROI_CONFIG, FG_GET, &back);
    EXPECT_EQ(back.WinX, 32);

    // A step of 0 makes the record invalid, but alignment comes before that check. The caller's
    // copy therefore changes from 21 to 24 even though the set fails, and the stored window keeps
    // its 16.
    CaptureRoi bad = roi;
    bad.StepY = 0;
    bad.WinX = 21;
    EXPECT_EQ(fgConfig(FGM_ROI_CONFIG, FG_SET, &bad), FG_BAD_RECORD);
    EXPECT_EQ(bad.WinX, 24);  // aligned, not stored
    back.Resolution = 0;
    fgConfig(FGM_ROI_CONFIG, FG_GET, &back);
    EXPECT_EQ(back.WinX, 16);
    bad = roi;
    // Resolutions run from 0 to 2. Anything else is refused for reads as well, since the value
    // selects the window to return.
    bad.Resolution = 3;
    EXPECT_EQ(fgConfig(FGM_ROI_CONFIG, FG_SET, &bad), FG_BAD_RECORD);
    EXPECT_EQ(fgConfig(FGM_ROI_CONFIG, FG_GET, &bad), FG_BAD_RECORD);
}

TEST_F(FgFixture, ResolutionAndGeometry) {
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nVideo=digital\r\n"), 0);
    // The same bad index gets different answers: a set says FG_BAD_RECORD, a query
    // FG_NOT_SUPPORTED. Negative values are refused too, and must be, because the value selects a
    // row of sizes.
    int16_t index = 3;
    EXPECT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &index), FG_BAD_RECORD);
    EXPECT_EQ(fgConfig(FGM_RESOLUTION, FG_QUERY, &index), FG_NOT_SUPPORTED);
    index = -1;
    EXPECT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &index), FG_BAD_RECORD);
    index = 2;
    EXPECT_EQ(fgConfig(FGM_RESOLUTION, FG_QUERY, &index), 0);
    EXPECT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &index), 0);
    index = -1;
    fgConfig(FGM_RESOLUTION, FG_GET, &index);
    EXPECT_EQ(index, 2);
    FrameGeometry g{};
    EXPECT_EQ(fgConfig(FGM_GEOMETRY, FG_GET, &g), 0);
    EXPECT_EQ(g.Resolution, 2);
    EXPECT_EQ(g.Constant512, 512);
    EXPECT_EQ(g.BufferCount, 5);
    EXPECT_EQ(g.AcquiredWidth, 1280);
    EXPECT_EQ(g.AcquiredHeight, 1024);
    EXPECT_EQ(g.Width, 1280);
    EXPECT_EQ(g.Height, 1024);
    // The number of buffers goes with the resolution: 5 for frames of 1280 x 1024 and 16 for 640 x
    // 512. Changing the resolution therefore changes the size of the ring as well.
    index = 0;
    fgConfig(FGM_RESOLUTION, FG_SET, &index);
    fgConfig(FGM_GEOMETRY, FG_GET, &g);
    EXPECT_EQ(g.BufferCount, 16);
    EXPECT_EQ(g.Width, 640);
    EXPECT_EQ(g.AcquiredWidth, 640);
}

TEST_F(FgFixture, LockAllEmulatesTheControlRegister) {
    ASSERT_EQ(Init(0), 0);
    // A read does not return the value that was set. Setting 1 reads back as 260, and 0 is read
    // after a capture or after a set of 0, so callers must not compare the two directly.
    int16_t value = 1;
    EXPECT_EQ(fgConfig(FGM_LOCK_ALL, FG_SET, &value), 0);
    value = 0;
    fgConfig(FGM_LOCK_ALL, FG_GET, &value);
    EXPECT_EQ(value, 260);
    uint32_t tag = 0;
    fgCapture(FGM_GRAB, 0, &tag);  // a capture leaves grab mode 255
    fgConfig(FGM_LOCK_ALL, FG_GET, &value);
    EXPECT_EQ(value, 0);
    value = 1;
    fgConfig(FGM_LOCK_ALL, FG_SET, &value);
    value = 0;
    fgConfig(FGM_LOCK_ALL, FG_SET, &value);
    fgConfig(FGM_LOCK_ALL, FG_GET, &value);
    EXPECT_EQ(value, 0);
}

TEST_F(FgFixture, AcquisitionRecordGetAndSet) {
    CameraScript script;
    script.Serial = "SN123";
    source.Scripts[2] = {script};
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load(""), 0);
    FakeCamera& camera = *source.Cameras.at(0);

    CaptureConfig c = GetConfig();
    EXPECT_EQ(std::string(c.Serial, 8), "SN123   ");
    // Replaces only the timing and interval bits and keeps the rest of the mode word, among them
    // the video standard; an analogue one would close the library. The checks below follow each
    // value into the camera, whose stream must be on again at the end.
    c.ModeWord = (c.ModeWord & ~(kFgTimingModeMask | kFgIntervalMask)) | 3 | kFgIntervalTime;
    c.Decimation = 1;
    c.TriggerPolarity = 0;
    c.TriggerLevel = 4321;
    c.TriggerDelay = 77;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
    EXPECT_EQ(camera.GetTriggerMode(), 3);
    EXPECT_EQ(camera.GetIntervalKind(), 0x20);
    EXPECT_EQ(camera.GetResolution(), 1);
    EXPECT_EQ(camera.GetTriggerPolarity(), 0);
    EXPECT_EQ(camera.GetAutoTrigLevel(), 4321);
    EXPECT_EQ(camera.GetTriggerDelay(), 77u);
    EXPECT_EQ(camera.Streaming(), 1);

    // The size in this record is 0, and the read still fills it. The pattern lies just behind the
    // 44 exchanged bytes, in the part that belongs to the calling program, and must survive.
    CaptureConfig back{};
    std::memset(back.ProgramOwn, 0xAB, sizeof back.ProgramOwn);
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &back), 0);
    EXPECT_EQ(back.ModeWord & kFgTimingModeMask, 3u);
    EXPECT_EQ(back.ModeWord & kFgIntervalMask, 0x20u);
    EXPECT_EQ(back.Decimation, 1);
    EXPECT_EQ(back.TriggerLevel, 4321);
    EXPECT_EQ(back.ProgramOwn[0], 0xAB);  // only 44 bytes are exchanged

    // A record size past the exchanged part never writes beyond it.
    c.RecordSize = 1000;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &back), 0);
    EXPECT_EQ(back.ProgramOwn[3], 0xAB);
    // Puts the ordinary size back into the stored record, so that the oversized one does not
    // affect the checks that follow.
    c.RecordSize = 44;
    fgConfig(FGM_ACQ_CONFIG, FG_SET, &c);

    // Sync timing: the library's ticks trigger the camera externally, and
    // the record still reads back sync, so the next apply keeps it.
    c.ModeWord = (c.ModeWord & ~kFgTimingModeMask) | 2;
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
    EXPECT_EQ(camera.GetTriggerMode(), 3);
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &back), 0);
    EXPECT_EQ(back.ModeWord & kFgTimingModeMask, 2u);
}

// A [Camera] section without a divider key must not leave a divider of 0
// behind: the rep rate is frame rate / divider.
TEST_F(FgFixture, AnAbsentDividerKeyLoadsAsTheLowestDivider) {
    std::string section = kCameraSection;
    // Removes the whole line and rewrites the file that SetUp made. This has to happen before the
    // library starts and loads, or the divider of 4 would win.
    section.erase(section.find("TrigOutDivideBy=4\r\n"), std::string("TrigOutDivideBy=4\r\n").size());
    WriteText(temp.File("ovtwin.ini"), section);
    ASSERT_EQ(Init(0), 0);
    // An absent key and an explicit 0 must end the same way, at the lowest divider, 1.
    for (const char* fgConfigText : {"", "[FG Config]\r\nDivideBy=0\r\n"}) {
        ASSERT_EQ(Load(fgConfigText), 0);
        TriggerTiming t{};
        ASSERT_EQ(fgTiming(FGM_TRIGGER_TIMING, FG_GET, &t), 0);
        EXPECT_EQ(t.FrameRate, 30);
        EXPECT_EQ(t.DivideBy, t.DivideByMin) << fgConfigText;
        EXPECT_EQ(t.DivideBy, 1);
        // The first set computes its rate from the stored divider.
        fgTiming(FGM_TRIGGER_TIMING, FG_SET, &t);
        // The rate is in thousandths: 30 * 1000 / 1 = 30000. A stored divider of 0 would leave
        // nothing valid to divide by.
        EXPECT_EQ(t.OutputRate, 30000);
        // And the timing file read does the same.
        WriteText(settings, "[FG Config]\r\nDivideBy=0\r\n");
        ASSERT_EQ(fgTiming(FGM_TIMING_FILE, FG_GET, const_cast<char*>(settings.c_str())), 0);
        fgTiming(FGM_TRIGGER_TIMING, FG_GET, &t);
        EXPECT_EQ(t.DivideBy, 1);
    }
}

TEST_F(FgFixture, TriggerAndGateTiming) {
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load(""), 0);  // FrameRate 30, DivideBy 4 from [Camera]
    TriggerTiming t{};
    fgTiming(FGM_TRIGGER_TIMING, FG_GET, &t);
    // The divider is raised to its minimum of 1 in the caller's record. The rate in the same
    // answer uses the values stored before the call, 30 * 1000 / 4 = 7500, so every rate in this
    // test lags one set behind the record that was passed.
    t.DivideBy = 0;
    t.DivideByMin = 1;
    t.DivideByMax = 240;
    t.DivideByStep = 1;
    t.FrameRate = 100;
    // The timing mode survives from earlier tests in the same process, so the expected status has
    // to be computed from it instead of being written down.
    int32_t stored = 0;
    fgTiming(FGM_TIMING_MODE, FG_GET, &stored);
    EXPECT_EQ(fgTiming(FGM_TRIGGER_TIMING, FG_SET, &t), (stored >= 1 && stored <= 5) ? 0 : FG_NOT_SUPPORTED);
    EXPECT_EQ(t.DivideBy, 1);
    EXPECT_EQ(t.OutputRate, 7500);  // 30 / 4 from before this call
    // Alignment adds the remainder and does not round to a multiple: 7 % 4 = 3, and 7 + 3 = 10.
    // The rate uses the previous 100 and 1, which makes 100000 and is cut to 32767.
    t.DivideBy = 7;
    t.DivideByStep = 4;
    fgTiming(FGM_TRIGGER_TIMING, FG_SET, &t);
    EXPECT_EQ(t.DivideBy, 10);  // remainder 3 added once
    EXPECT_EQ(t.OutputRate, 32767);  // 100 / 1: beyond the 16-bit field
    t.DivideBy = 250;
    t.DivideByStep = 0;  // no alignment instead of a division by zero
    fgTiming(FGM_TRIGGER_TIMING, FG_SET, &t);
    EXPECT_EQ(t.DivideBy, 240);
    EXPECT_EQ(t.OutputRate, 10000);  // 100 / 10

    GateTiming gate{};
    EXPECT_EQ(fgTiming(FGM_GATE, FG_GET, &gate), 0);
    EXPECT_EQ(gate.Values[1], 1);
    EXPECT_EQ(gate.Values[2], 450);
    EXPECT_EQ(gate.Values[3], 700);
    gate.Values[4] = 9;
    fgTiming(FGM_GATE, FG_SET, &gate);
    GateTiming back{};
    fgTiming(FGM_GATE, FG_GET, &back);
    EXPECT_EQ(back.Values[4], 9);

    int32_t mode = 0;
    EXPECT_EQ(fgTiming(FGM_TIMING_MODE, FG_GET, &mode), 0);
}

TEST_F(FgFixture, RingThroughTheCaptureCommands) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nResolution=frame\r\n"), 0);  // 5 buffers
    ASSERT_EQ(NoWaits(), 0);
    uint32_t tag = 0;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(fgCapture(FGM_GRAB, 0, &tag), 0);
    int lockFlag = 1;
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 2, &lockFlag), 0);  // slot 1
    // Slots 0 to 4 hold tags 1 to 5, and slot 1 is now locked. The next three captures take slots
    // 0, 2 and 3 with tags 6, 7 and 8, passing over the locked one, so tag 2 stays available.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fgCapture(FGM_GRAB, 0, &tag), 0);
    const ksfg::BufferRing& ring = Fg().Ring();
    EXPECT_EQ(ring.Tag(0), 6u);
    EXPECT_EQ(ring.Tag(1), 2u);
    EXPECT_EQ(ring.Tag(2), 7u);
    EXPECT_EQ(ring.Tag(3), 8u);

    uint32_t tags[3] = {};
    EXPECT_EQ(fgConfig(FGM_CURRENT_BUFFER, FG_GET, tags), 0);
    EXPECT_EQ(tags[0], 2u);
    EXPECT_EQ(tags[1], 8u);
    EXPECT_EQ(tags[2], 8u);
    // The second entry chooses the current buffer by tag, not by slot: tag 7 sits in slot 2. A tag
    // that is not in the ring is refused.
    tags[1] = 7;
    EXPECT_EQ(fgConfig(FGM_CURRENT_BUFFER, FG_SET, tags), 0);
    EXPECT_EQ(ring.Current(), 2);
    tags[1] = 99;
    EXPECT_EQ(fgConfig(FGM_CURRENT_BUFFER, FG_SET, tags), FG_BAD_RECORD);

    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 99, &lockFlag), FG_BAD_MODE);
    // A non-null pointer locks and a null one unlocks. With tag 2 already locked, tags 6, 7 and 8
    // make four of five; the fifth is refused, which leaves one slot for captures to write to.
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 6, &lockFlag), 0);
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 7, &lockFlag), 0);
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 8, &lockFlag), 0);
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 5, &lockFlag), FG_BAD_RECORD);  // a fifth of five
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 8, nullptr), 0);
    EXPECT_EQ(ring.LockedCount(), 3);
    // Tag 0 with a null pointer releases every lock although the answer is FG_BAD_MODE. The quiet
    // command does the same and answers 0.
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER, 0, nullptr), FG_BAD_MODE);
    EXPECT_EQ(ring.LockedCount(), 0);
    fgCapture(FGM_LOCK_BUFFER, 6, &lockFlag);
    EXPECT_EQ(fgCapture(FGM_LOCK_BUFFER_QUIET, 0, nullptr), 0);
    EXPECT_EQ(ring.LockedCount(), 0);

    const int position = ring.Position();
    EXPECT_EQ(fgCapture(FGM_STEP_BACK, 0, nullptr), 0);
    // One step back in a ring of five is the same as four steps forward, which also covers the
    // wrap from slot 0 to slot 4.
    EXPECT_EQ(ring.Position(), (position + 4) % 5);
    EXPECT_EQ(fgCapture(FGM_REQUEST_PENDING, 0, nullptr), 0);
    fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    // The return value here is the answer itself, 1 for a waiting request, and not an error
    // status.
    EXPECT_EQ(fgCapture(FGM_REQUEST_PENDING, 0, nullptr), 1);
}

TEST_F(FgFixture, TransfersAndTheirChecks) {
    source.Scripts[2] = {CameraScript{}};
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nVideo=digital\r\n"), 0);
    ASSERT_EQ(NoWaits(), 0);
    uint32_t tag = 0;
    ASSERT_EQ(fgCapture(FGM_GRAB, 0, &tag), 0);

    std::vector<uint16_t> frame(kWorkFrameSamples, 0xEEEE);
    FrameTransfer t = Transfer(frame, int32_t(tag));
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_QUERY, &t), 0);
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), 0);
    EXPECT_EQ(frame[0], 0);  // nothing grabbed: the working frame is empty
    t.FrameTag = 42;
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_QUERY, &t), FG_BAD_RECORD);
    EXPECT_EQ(fgXfr(FGM_XFR_FLIPPED, FG_QUERY, &t), FG_BAD_RECORD);
    // An unknown tag fails but still clears the whole buffer, as the first and last samples show.
    // The undersized buffer below is treated differently: it is refused before anything is
    // written.
    std::fill(frame.begin(), frame.end(), 0xEEEE);
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), FG_BAD_RECORD);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame.back(), 0);

    // A buffer smaller than a frame is refused, not overrun.
    std::vector<uint16_t> small(1000, 0xEEEE);
    FrameTransfer s = Transfer(small, int32_t(tag));
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &s), FG_BAD_RECORD);
    EXPECT_EQ(small[0], 0xEEEE);

    // Registering tags: 0 asks for a new one.
    FrameTransfer reg = Transfer(frame, 0);
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_SET, &reg), 0);
    EXPECT_EQ(reg.FrameTag, 2);
    EXPECT_EQ(Fg().Ring().FindTag(2), 1);
    reg.FrameTag = 500;
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_SET, &reg), 0);
    EXPECT_EQ(Fg().Ring().FindTag(500), 2);
    reg.FrameTag = 500;
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_SET, &reg), 0);  // already there: the current slot, unchanged
    EXPECT_EQ(Fg().Ring().Position(), 3);

    // Rows: 0 to 1023 only, into a buffer of at least one row.
    std::vector<uint16_t> row(1280, 0xEEEE);
    FrameTransfer line = Transfer(row, 1023);
    EXPECT_EQ(fgXfr(FGM_XFR_LINE, FG_GET, &line), 0);
    EXPECT_EQ(row[0], 0);
    line.FrameTag = 1024;
    EXPECT_EQ(fgXfr(FGM_XFR_LINE, FG_GET, &line), FG_BAD_RECORD);
    line.FrameTag = -1;
    EXPECT_EQ(fgXfr(FGM_XFR_LINE, FG_GET, &line), FG_BAD_RECORD);
    line.FrameTag = 0;
    line.Capacity = 1279;
    EXPECT_EQ(fgXfr(FGM_XFR_LINE, FG_GET, &line), FG_BAD_RECORD);

    // Clear: rows of the capture window, Capacity / rows samples each.
    std::vector<uint16_t> clear(2050, 0xEEEE);
    FrameTransfer c = Transfer(clear, 0);
    EXPECT_EQ(fgXfr(FGM_XFR_CLEAR, FG_GET, &c), 0);  // 1024 rows of 2
    EXPECT_EQ(clear[2047], 0);
    EXPECT_EQ(clear[2048], 0xEEEE);

    // The preview of a live camera has no frame file to read from.
    std::vector<uint16_t> preview(320 * 256, 0xEEEE);
    FrameTransfer p = Transfer(preview, int32_t(tag));
    EXPECT_EQ(fgXfr(FGM_XFR_PREVIEW, FG_GET, &p), FG_CAMERA_FAILED);
    EXPECT_EQ(fgXfr(FGM_XFR_PREVIEW, FG_QUERY, &p), 0);
    p.FrameTag = 43;
    EXPECT_EQ(fgXfr(FGM_XFR_PREVIEW, FG_GET, &p), FG_BAD_RECORD);
    EXPECT_EQ(preview[0], 0);
}

TEST_F(FgFixture, ZeroRowWindowsAndFullArrayOffsets) {
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Load("[FG Config]\r\nVideo=digital\r\n[FG Channel0]\r\nFullDataY=0\r\n"), 0);
    // A window of 0 rows gives no row length to compute, so the command clears the entire buffer
    // instead of dividing by zero.
    std::vector<uint16_t> clear(100, 0xEEEE);
    FrameTransfer c = Transfer(clear, 0);
    EXPECT_EQ(fgXfr(FGM_XFR_CLEAR, FG_GET, &c), 0);  // no rows: the whole buffer
    EXPECT_EQ(clear[99], 0);

    ASSERT_EQ(Load("[FG Config]\r\nVideo=digital\r\n[FG Channel0]\r\nFullArray=1\r\nFullPanXMin=8\r\nFullPanYMin=4\r\n"),
              0);
    ASSERT_EQ(NoWaits(), 0);
    uint32_t tag = 0;
    ASSERT_EQ(fgCapture(FGM_GRAB, 0, &tag), 0);
    // Offset (Capacity / 1024) * 4 + 8 behind which a whole frame must fit.
    std::vector<uint16_t> exact(kWorkFrameSamples + 4 * 1281 + 8, 0xEEEE);
    FrameTransfer t = Transfer(exact, int32_t(tag));
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), FG_BAD_RECORD);
    EXPECT_EQ(exact[6000], 0xEEEE);
    std::vector<uint16_t> roomy(kWorkFrameSamples + 4 * 1290 + 8, 0xEEEE);
    t = Transfer(roomy, int32_t(tag));
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), 0);
    // Repeats the library's calculation to find the first sample of the frame. The one just before
    // it must keep its fill, which proves that the copy starts exactly there.
    const size_t offset = size_t(roomy.size() / 1024) * 4 + 8;
    EXPECT_EQ(roomy[offset - 1], 0xEEEE);
    EXPECT_EQ(roomy[offset], 0);
}
