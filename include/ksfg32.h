// The camera library ksfg32: the cameras presented as one frame grabber.
//
// Five command functions take a command code, a mode word and the address of
// a caller-owned record and answer a 16-bit status (FgStatus); a sixth counts
// the open cameras. Three more functions save, load and recognise 16-bit
// greyscale PNG files of the working frame. The caller is one thread; the
// library runs its own acquisition workers behind the commands.
//
// Records whose layout is exchanged byte for byte keep their sizes (checked
// below). Where a mode word carries an address (fgInit 1, fgConfig 124/125)
// the mode argument is pointer-sized.
#pragma once

#include "ks_records.h"
#include "ks_types.h"

// ---------------------------------------------------------------- modes

enum FgMode : int32_t {
    FG_SET = 0x1000,    // the record is input: store or apply it
    FG_GET = 0x2000,    // the record is output
    FG_QUERY = 0x8000,  // is the command or value supported? nothing changes
};

// ---------------------------------------------------------------- statuses

enum FgStatus : uint16_t {
    FG_OK = 0,
    FG_NO_CAMERA = 1,             // not initialised, no camera, index too big, temporary file
    FG_NOT_SUPPORTED = 3,
    FG_BAD_MODE = 5,              // bad mode word or first parameter
    FG_BAD_RECORD = 6,            // bad record or second parameter, tag not in the ring
    FG_NO_VIDEO = 7,              // not produced by the library; shown by the program
    FG_NOT_READY = 14,            // frame not ready: call again
    FG_INIT_WARNING = 16,         // a camera's settings section is missing or incomplete
    FG_UNSUPPORTED_MODEL = 17,
    FG_NEEDS_CALIBRATION = 18,    // not produced by the library; shown by the program
    FG_CAMERA_FAILED = 19,        // camera call failed, no current camera, text buffer too short
    FG_OUT_OF_RANGE = 20,
    FG_EXPOSURE_NOT_OPTIMAL = 21,
};

// ---------------------------------------------------------------- command codes

enum FgInitCode : int32_t {
    FGM_INIT = 1,              // mode: address of an int32 receiving the virtual mode, or 0; record: environment file path
    FGM_EXIT = 2,
    FGM_VIDEO_STANDARD = 4,    // record: uint32 video standard word
    FGM_BOARD_INFO = 6,        // record: BoardInfo
    FGM_OPEN_LIMIT = 9,        // mode: the limit
    FGM_VIRTUAL_MODE = 113,    // record: environment file path
};

enum FgConfigCode : int32_t {
    FGM_LOAD_CONFIG = 1,        // record: settings file path
    FGM_ACQ_CONFIG = 101,       // record: CaptureConfig
    FGM_LEVELS = 104,           // record: VideoLevels
    FGM_ROI_CONFIG = 105,       // record: CaptureRoi
    FGM_CURRENT_BUFFER = 106,   // record: uint32[3] oldest, current, newest tag
    FGM_RESOLUTION = 107,       // record: int16 resolution index
    FGM_GEOMETRY = 108,         // record: FrameGeometry
    FGM_TEST_VIDEO = 109,
    FGM_LOCK_ALL = 112,         // record: int16
    FGM_SETTINGS_FILE = 113,    // record: settings file path
    FGM_SERIAL = 114,           // record: char[8]
    FGM_SELECT_CAMERA = 115,    // mode: camera index
    FGM_OUTPUT_LINE = 116,      // mode: output state
    FGM_CAMERA_TEXT = 117,      // mode: largest count; record: text buffer
    FGM_MODEL_CODE = 118,       // record: int32
    FGM_GAIN = 119,             // record: float
    FGM_EXPOSURE = 120,         // record: uint32 microseconds
    FGM_MODEL_NAME = 121,       // mode: model code or 0; record: pre-filled text buffer
    FGM_PIXEL_PITCH = 122,      // mode: model code; record: PixelPitch
    FGM_CAMERA_INDEX = 123,     // record: int32
    FGM_LIMITS_A = 124,         // mode: address of a uint32 (ExposureMin); record: uint32 (ExposureMax)
    FGM_LIMITS_B = 125,         // mode: address of a uint32 (optimal low); record: uint32 (optimal high)
    FGM_ANALOG_SETTINGS = 126,  // record: AnalogSettings
};

enum FgCaptureCode : int32_t {
    FGM_GRAB = 201,             // mode: capture mode 0..3; record: uint32 tag out
    FGM_LOCK_BUFFER = 202,      // mode: frame tag; record: non-zero address locks, 0 unlocks
    FGM_GRAB_SINGLE = 203,      // record: uint32 tag out
    FGM_LOCK_BUFFER_QUIET = 204,  // as 202, but unlocking everything answers 0
    FGM_STEP_BACK = 205,
    FGM_REQUEST_PENDING = 413,
};

enum FgXfrCode : int32_t {
    FGM_XFR_FRAME = 301,        // record: FrameTransfer
    FGM_XFR_LINE = 302,         // FrameTransfer.FrameTag holds the row number
    FGM_XFR_FLIPPED = 303,
    FGM_XFR_CLEAR = 304,
    FGM_XFR_PREVIEW = 305,
};

enum FgTimingCode : int32_t {
    FGM_LOAD_TIMING = 1,        // record: settings file path
    FGM_TIMING_FILE = 113,      // record: settings file path
    FGM_GATE = 401,             // record: GateTiming
    FGM_TRIGGER_TIMING = 402,   // record: TriggerTiming
    FGM_SHUTTER = 403,
    FGM_TIMING_MODE = 404,      // record: int32 timing mode 1..5
    FGM_FRAME_AGE = 405,        // record: int16
    FGM_THREAD_STATE = 406,     // record: int16
    FGM_FRAME_REQUEST = 407,
    FGM_NOTIFY_WINDOW = 412,    // mode: window handle
};

// Model code of the infrared camera (the maker's USB cameras are 170 to 173
// and 186 to 191).
constexpr int32_t kFgInfraredModel = 202;

// Virtual mode handed back by fgInit 1 (through its mode address).
enum FgVirtualMode : int32_t {
    FG_VIRTUAL_LIVE = 0,
    FG_VIRTUAL_ANALYSIS = 1,  // "Analysis": no capture
    FG_VIRTUAL_DEMO = 2,      // "Demo": frames of the shipped demo frame file
};

// Timing modes (CaptureConfig::ModeWord bits 0-3), the same numbers as the
// cameras' trigger modes. A camera in async waits for its trigger input; the
// library's grab worker sets it so, and in sync, async and one-shot timing
// the library's own ticks trigger it.
enum FgTimingMode : int32_t {
    FG_TIMING_CW = 1,
    FG_TIMING_SYNC = 2,
    FG_TIMING_ASYNC = 3,
    FG_TIMING_AUTO = 4,
    FG_TIMING_ONESHOT = 5,
};
constexpr bool FgIsTimingMode(int64_t mode) { return mode >= FG_TIMING_CW && mode <= FG_TIMING_ONESHOT; }

// Bits of CaptureConfig::ModeWord.
constexpr uint32_t kFgTimingModeMask = 0x0000000F;   // FgTimingMode
constexpr uint32_t kFgIntervalMask = 0x000000F0;     // 0x10 continuous, 0x20 time, 0x30 pulse count, 0x40 key press
constexpr uint32_t kFgFieldAlignMask = 0x00000F00;
constexpr uint32_t kFgVideoStandardMask = 0x0000F000;  // 0x1000 rs170, 0x2000 ccir, 0x3000 digital
constexpr uint32_t kFgVideoInputMask = 0x000F0000;
constexpr uint32_t kFgIntervalContinuous = 0x10;
constexpr uint32_t kFgIntervalTime = 0x20;
constexpr uint32_t kFgIntervalPulseCount = 0x30;
constexpr uint32_t kFgIntervalKeyPress = 0x40;
constexpr uint32_t kFgVideoRs170 = 0x1000;
constexpr uint32_t kFgVideoCcir = 0x2000;
constexpr uint32_t kFgVideoDigital = 0x3000;

// Number of slots of the host buffer ring.
constexpr int kFgRingSlots = 16;

// ---------------------------------------------------------------- records

// Acquisition record (fgConfig 101). The library reads and writes the first
// RecordSize (44) bytes; the last four bytes belong to the program.
struct CaptureConfig {
    int32_t RecordSize;       // 44
    int32_t Reserved0;        // carried unchanged; 529 until the first set
    uint32_t ModeWord;        // see the kFg...Mask bits
    int32_t TimeInterval;     // milliseconds
    uint16_t PulseCount;
    int16_t Reserved1;
    int32_t TriggerLevel;     // auto-trigger level (low 16 bits are compared)
    int16_t Reserved2;        // 0 after fgConfig 1
    uint16_t Decimation;      // camera resolution mode: 0 full, 1 half, 2 half at 8 bits
    uint8_t TriggerPolarity;  // 0 or 1
    uint8_t Reserved3;
    int16_t CameraNumber;
    uint32_t TriggerDelay;    // microseconds
    char Serial[8];           // blank-padded, no terminating zero
    uint8_t ProgramOwn[4];    // not exchanged
};
constexpr int32_t kCaptureConfigExchanged = 44;

// Capture window record, one per resolution (fgConfig 105).
struct CaptureRoi {
    int32_t RecordSize;   // 36
    int16_t Reserved0;
    uint16_t Resolution;  // 0 half, 1 full, 2 frame
    int16_t StepX;
    int16_t StepY;
    int16_t MinX;
    int16_t MinY;
    int16_t MaxX;
    int16_t MaxY;
    int16_t WinX;
    int16_t WinY;
    int16_t WinWidth;
    int16_t WinHeight;
    uint16_t FlipY;
    int16_t FullArray;
    int16_t FullWidth;
    int16_t FullHeight;
};

// fgConfig 104.
struct VideoLevels {
    int16_t BlackLevel;  // 0..255
    int16_t WhiteLevel;  // 0..255
};

// fgConfig 108.
struct FrameGeometry {
    int16_t Resolution;      // 0 half, 1 full, 2 frame
    int16_t Constant512;     // 512
    int16_t BufferCount;     // of the resolution, at most 254
    int16_t AcquiredWidth;   // full array or capture window
    int16_t AcquiredHeight;
    int16_t Width;           // of the geometry row
    int16_t Height;
};

// fgInit 6.
struct BoardInfo {
    char BoardName[24];      // "Tarnovelle Digital", "Demo" or "Analysis"
    char BoardVersion[12];   // "4.1"
    char DriverVersion[12];  // "3.0.0"
    uint32_t MemoryBase;     // 0xD0000000 with live cameras, 0 in virtual mode
    uint32_t MemoryEnd;      // same as MemoryBase
    int16_t Width;           // width of the current geometry row (shown as the memory pitch)
    int16_t Reserved0;       // 0
    int16_t Reserved1;       // 64
    int16_t Reserved2;       // 4
};

// fgConfig 122.
struct PixelPitch {
    float PixelWidth;   // micrometres
    float PixelHeight;
};

// fgConfig 126: the camera's analog values 0..6.
struct AnalogSettings {
    float Values[7];
};

// fgTiming 401: stored and returned only.
struct GateTiming {
    int32_t Values[5];  // initially 0, 1, 450, 700, 0
};

// fgTiming 402.
struct TriggerTiming {
    uint16_t FrameRate;     // frames per second
    uint16_t DivideBy;
    uint16_t DivideByStep;
    uint16_t DivideByMin;
    uint16_t DivideByMax;
    int16_t Reserved0;
    int32_t TrigOutDelay;
    int32_t TrigOutWidth;
    int16_t OutputRate;     // thousandths of a frame per second
    int16_t Reserved1;
};

static_assert(sizeof(CaptureConfig) == 48);
static_assert(offsetof(CaptureConfig, ModeWord) == 8 && offsetof(CaptureConfig, TimeInterval) == 12);
static_assert(offsetof(CaptureConfig, PulseCount) == 16 && offsetof(CaptureConfig, TriggerLevel) == 20);
static_assert(offsetof(CaptureConfig, Decimation) == 26 && offsetof(CaptureConfig, TriggerPolarity) == 28);
static_assert(offsetof(CaptureConfig, CameraNumber) == 30 && offsetof(CaptureConfig, TriggerDelay) == 32);
static_assert(offsetof(CaptureConfig, Serial) == 36 && offsetof(CaptureConfig, ProgramOwn) == 44);
static_assert(sizeof(CaptureRoi) == 36);
static_assert(offsetof(CaptureRoi, Resolution) == 6 && offsetof(CaptureRoi, WinX) == 20);
static_assert(offsetof(CaptureRoi, FlipY) == 28 && offsetof(CaptureRoi, FullHeight) == 34);
static_assert(sizeof(VideoLevels) == 4);
static_assert(sizeof(FrameGeometry) == 14);
static_assert(sizeof(BoardInfo) == 64);
static_assert(offsetof(BoardInfo, MemoryBase) == 48 && offsetof(BoardInfo, Width) == 56);
static_assert(sizeof(PixelPitch) == 8);
static_assert(sizeof(AnalogSettings) == 28);
static_assert(sizeof(GateTiming) == 20);
static_assert(sizeof(TriggerTiming) == 24);
static_assert(offsetof(TriggerTiming, TrigOutDelay) == 12 && offsetof(TriggerTiming, OutputRate) == 20);

// ---------------------------------------------------------------- functions

// command: low 16 bits used. mode: a FgMode, or a plain value or address
// where the command says so. record: caller-owned, may be null where unused.
KS_EXPORT uint16_t fgInit(int32_t command, intptr_t mode, void* record);
KS_EXPORT uint16_t fgConfig(int32_t command, intptr_t mode, void* record);
KS_EXPORT uint16_t fgCapture(int32_t command, intptr_t mode, void* record);
KS_EXPORT uint16_t fgTiming(int32_t command, intptr_t mode, void* record);
KS_EXPORT uint16_t fgXfr(int32_t command, intptr_t mode, FrameTransfer* record);
// Number of cameras in the camera list; 0 when there is none.
KS_EXPORT int32_t fgGetNumOpenCameras();
// Why cameras that are there were not opened at the last initialisation,
// one cause a line; copies at most size - 1 characters and a NUL and
// answers the whole text's length (0: no cause known).
KS_EXPORT int32_t fgGetCameraProblem(char* text, int32_t size);

// 16-bit greyscale PNG files of a 1280 x 1024 frame, marked with the tEXt
// chunk "Marquell" / "Depth: 16". The third argument is not used.
// 0 success; 1 the temporary file failed; else the converter's status - 1.
KS_EXPORT uint16_t fileImgSavePng16(const char* path, const uint16_t* frame, int32_t unused);
KS_EXPORT uint16_t fileImgLoadPng16(const char* path, uint16_t* frame, int32_t unused);
// 1 when the file carries the marking chunk, else 0.
KS_EXPORT uint16_t isFileImgPng16(const char* path);

// Name of the demo frame file in the program folder (virtual mode 2).
#define KSFG_DEMO_FRAME_FILE "ksdemo.frames"
