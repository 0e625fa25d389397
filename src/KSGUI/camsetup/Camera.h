// The active camera as the program describes it (CameraDescription), the
// camera sections of the settings, configuration and session files that
// hold it, and the operations that move it between those files, the camera
// library and the rest of the program.
#pragma once

#include <cstdint>
#include <string>

#include "ksfg32.h"

namespace Camera {

// A fixed text of N characters: left-aligned and blank-padded on
// assignment, cut when longer.
template <size_t N>
struct FixedText {
    char Chars[N];
    FixedText() { Assign(""); }
    void Assign(const std::string& text) {
        for (size_t i = 0; i < N; ++i) Chars[i] = i < text.size() ? text[i] : ' ';
    }
    std::string Text() const { return std::string(Chars, N); }
    // Up to its first NUL, when it has one.
    std::string UpToNul() const {
        const std::string t = Text();
        const size_t nul = t.find('\0');
        return nul == std::string::npos ? t : t.substr(0, nul);
    }
};

struct CameraDescriptionRecord {
    int16_t Number = 0;
    FixedText<30> Name;
    FixedText<60> Description;
    FixedText<10> UserName;
    int32_t ModelCode = 0;
    int16_t FgType = 0;  // 1 Poynting, 2 Epix, 4 Vista, 8 Demo, 16 Ksis, 32 Apex, 64 KSDig
    float PixelSizeX = 0, PixelSizeY = 0;  // micrometres
    int16_t PixelsX = 0, PixelsY = 0;
    int32_t PixelDepth = 0;
    float FrameRate = 0;
    int16_t SyncModes = 0;     // 1 Sync, 2 Async, 4 Gated
    uint8_t CaptureModes = 0;  // 0 NoGating, 1 FieldTransfer, 2 FrameWait, 3 FrameTransfer
    int32_t FullGateStart = 0, FrameGateStart = 0, FullGateWidth = 0, FrameGateWidth = 0;
    int16_t MinDivideBy = 0, DivideIncrement = 0;
    int16_t FullPanX = 0, FullPanY = 0, FramePanX = 0, FramePanY = 0;
    int16_t VideoType = 0;  // 0 RS170, 1 CCIR, 2 Digital
    float FocalLength = 0;  // micrometres
    float ScaleFactor = 0;
    int16_t BlackLevel = 0, WhiteLevel = 0;
    int16_t VideoInput = 0;
    int16_t FrameWidth = 0, FrameHeight = 0;
    int16_t MaxPixelsX = 0, MaxPixelsY = 0;
    int16_t AsciiProfileSizeHalfSTD = 0, AsciiProfileSizeHalfRS170 = 0, AsciiProfileSizeHalfCCIR = 0;
    int16_t AsciiProfileSizeFullSTD = 0, AsciiProfileSizeFullRS170 = 0, AsciiProfileSizeFullCCIR = 0;
    int16_t AsciiProfileSizeFrameSTD = 0, AsciiProfileSizeFrameRS170 = 0, AsciiProfileSizeFrameCCIR = 0;
    int16_t MaxPanArrayXHalf = 0, MaxPanArrayXFull = 0, MaxPanArrayXFrame = 0;
    int16_t MaxPanArrayYHalf = 0, MaxPanArrayYFull = 0, MaxPanArrayYFrame = 0;
    int16_t MaxPanAreaXHalf = 0, MaxPanAreaXFull = 0, MaxPanAreaXFrame = 0;
    int16_t MaxPanAreaYHalf = 0, MaxPanAreaYFull = 0, MaxPanAreaYFrame = 0;
    int16_t MaxFrameWidth = 0, MaxFrameHeight = 0, MaxFrameSize = 0;
    std::string CorecoCameraFileName, HostBufSize, DeviceImageSizeHalf, DeviceImageSizeLowField,
        DeviceImageSizeHighField, DeviceImageSizeFrame, ZoomCapsHalf, ZoomCapsFull, ZoomCapsFrame;
    int16_t Interlaced = 0;
    int16_t FrameRateInt = 0;
    int16_t TrigOutDivideBy = 0, TrigOutDelay = 0, TrigOutWidth = 0;
    uint32_t ExposureTime = 0;  // microseconds
    float Gain = 0;
};

// The active camera.
extern CameraDescriptionRecord CameraDescription;
extern std::string gsUserID;
extern int16_t gnFrameWidth;
extern int16_t gnFrameHeight;
// The channel last chosen or made current (0-based).
extern int16_t gnSelectedCamera;
// Model code assumed for imported images of unknown camera type.
extern int16_t gnImportCameraType;
// The result of the last section read of the settings file at power-up
// (0 read, 1 no file, 2 no Number key).
extern int16_t gnSettingsSectionStatus;

enum SectionStatus : int16_t { SectionRead = 0, SectionNoFile = 1, SectionNoNumber = 2 };

// ---- description and sections
void SetDefaultCamera();
int16_t ReadCameraSection(const std::string& file, const std::string& section, CameraDescriptionRecord& record);
int16_t WriteCameraSection(const std::string& file, const std::string& section, const CameraDescriptionRecord& record);
bool LoadCameraSettings(const std::string& file, bool readSection);
int16_t SaveCameraSettings(const std::string& file);
bool BracketUserName(const std::string& userId, CameraDescriptionRecord& record);
// The name up to its first NUL is "Default Camera".
bool IsDefaultCamera();

// The board type of the camera library's board information.
int16_t BoardType();

// ---- camera library
int16_t GetCameraInfo();
int16_t ApplyCameraSettings();
int16_t SelectCamera(int16_t& n);
void ApplyCameraChange();
void SetVideoLevels(const VideoLevels& levels);
void SetPanPosition(const CaptureRoi& region);

// The apply sequence of every caller that changes camera settings: the
// description sent, the image buffer re-attached, the geometry-dependent
// state rebuilt, the sample buffer emptied at the next Run, and the map
// region updated.
void ApplySequence();

// Power-up once the camera library has started. A settings file whose
// section gave no description (an earlier release's section without
// Number, or none) takes the library's own windows and frame limits first,
// so that built-in analogue defaults never size the camera's windows.
int16_t ApplyStartupCameraSettings();

// The camera-type guard of Run: the description refreshed, then the guard
// with its model code; true when capture may start.
bool CheckRunCameraType();

// Region data sizes of a resolution (0 Half, 1 Full, 2 Frame), as the
// description holds them for the camera library's windows.
struct RegionSize {
    int16_t Width = 0;
    int16_t Height = 0;
};
RegionSize RegionDataSize(const CameraDescriptionRecord& record, int resolution);
// The largest pan origin of a resolution.
RegionSize RegionPanArray(const CameraDescriptionRecord& record, int resolution);

// Everything back to its start (tests).
void ResetCameraState();

}  // namespace Camera
