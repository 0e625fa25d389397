/*
 * Holds the one active camera description and moves it between the settings file, the camera
 * library and the state that depends on the image size. At power-up the description is loaded
 * first, then ApplyStartupCameraSettings sends it to the library, taking the library's own windows
 * when no section was read. Later changes go through ApplySequence, which sends the description
 * before the image buffer and the views are set up again. GetCameraInfo runs the other way and
 * overwrites parts of the description with what the library reports. The functions share plain
 * globals without locking.
 */
#include "camsetup/Camera.h"

#include <cmath>
#include <cstring>

#include "analysis/StatusBar.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Neighbours.h"
#include "core/Setup.h"
#include "core/ViewRecords.h"
#include "ksview32.h"
#include "view/View.h"

namespace Camera {

// Starts with blank texts and zeros, not with the values of SetDefaultCamera, so IsDefaultCamera
// is false for it.
CameraDescriptionRecord CameraDescription;
std::string gsUserID;
// Copies of the description's frame size, renewed by LoadCameraSettings and
// ApplyStartupCameraSettings; a change to the description alone does not reach them.
int16_t gnFrameWidth = 0;
int16_t gnFrameHeight = 0;
int16_t gnSelectedCamera = 0;
int16_t gnImportCameraType = 171;
// Starts as no file, so a startup that read no section takes the library's windows.
int16_t gnSettingsSectionStatus = SectionNoFile;

namespace {

// Rounds to the nearest whole number, an exact half to the even neighbour;
// a value no 32-bit whole number holds (or not a number) gives 0.
int32_t RoundEven(double value) {
    // nearbyint follows the current rounding mode, by default to nearest even: 7.5 gives 8 and 2.5
    // gives 2. The range is tested before the cast because converting a double that int32_t cannot
    // hold is undefined; a NaN fails both comparisons and gives 0.
    const double v = std::nearbyint(value);
    return v >= -2147483648.0 && v <= 2147483647.0 ? int32_t(v) : 0;
}

// Twice the Half origin must fit 16 bits.
constexpr int16_t kLargestHalfOrigin = 16383;

// The two values of the Calibration status panel; GetCameraInfo picks one from the status of the
// exposure read.
constexpr int16_t kCalibrationInRange = 1;
constexpr int16_t kCalibrationOutOfRange = 2;

void SetStatus(int16_t id, const StatusValue& value) { Capture::Links().SetStatusPanel(id, value); }

// Size and resolution tell the library which window is meant. The other fields are zero, so
// callers fill the record with FG_GET before they use it or send it back.
CaptureRoi RegionRecord(int resolution) {
    CaptureRoi roi{};
    roi.RecordSize = int32_t(sizeof roi);
    roi.Resolution = uint16_t(resolution);
    return roi;
}

}  // namespace

// ---- description -----------------------------------------------------------

void SetDefaultCamera() {
    // Number, ModelCode, Interlaced and the TrigOut fields are not assigned here and keep what
    // they held.
    CameraDescriptionRecord& d = CameraDescription;
    // IsDefaultCamera compares with this exact text, so the two must change together.
    d.Name.Assign("Default Camera");
    d.Description.Assign("Please select another camera");
    // UserName holds ten characters, so the cut leaves "Default Ca".
    d.UserName.Assign(d.Name.Text().substr(0, 10));
    d.FgType = 16;
    d.PixelSizeX = d.PixelSizeY = 6.7f;
    d.PixelsX = 1024;
    d.PixelsY = 1280;
    d.PixelDepth = 10;
    d.FrameRate = 60.0f;
    // The frame rate read back as a whole number; a description that never
    // read one must not save 0 over the settings' rate.
    d.FrameRateInt = int16_t(RoundEven(d.FrameRate));
    d.SyncModes = 3;
    d.CaptureModes = 1;
    d.FullGateStart = 15400;
    d.FrameGateStart = 15000;
    d.FullGateWidth = 15500;
    d.FrameGateWidth = 16200;
    d.MinDivideBy = 1;
    d.DivideIncrement = 1;
    d.FullPanX = 60;
    d.FullPanY = 0;
    d.FramePanX = 60;
    d.FramePanY = 60;
    d.VideoType = 2;
    d.FocalLength = 1000000.0f;
    d.ScaleFactor = 1.0f;
    d.BlackLevel = d.WhiteLevel = 0;
    d.VideoInput = 0;
    d.FrameWidth = 736;
    d.FrameHeight = 484;
    d.MaxPixelsX = 736;
    d.MaxPixelsY = 484;
    d.AsciiProfileSizeHalfSTD = 120;
    d.AsciiProfileSizeHalfRS170 = 184;
    d.AsciiProfileSizeHalfCCIR = 184;
    d.AsciiProfileSizeFullSTD = 240;
    d.AsciiProfileSizeFullRS170 = 368;
    d.AsciiProfileSizeFullCCIR = 368;
    d.AsciiProfileSizeFrameSTD = 240;
    d.AsciiProfileSizeFrameRS170 = 736;
    d.AsciiProfileSizeFrameCCIR = 736;
    d.MaxPanArrayXHalf = 184;
    d.MaxPanArrayXFull = 368;
    d.MaxPanArrayXFrame = 736;
    d.MaxPanArrayYHalf = 121;
    d.MaxPanArrayYFull = 242;
    d.MaxPanArrayYFrame = 484;
    d.MaxPanAreaXHalf = 60;
    d.MaxPanAreaXFull = 120;
    d.MaxPanAreaXFrame = 240;
    d.MaxPanAreaYHalf = 60;
    d.MaxPanAreaYFull = 120;
    d.MaxPanAreaYFrame = 240;
    d.MaxFrameWidth = 752;
    d.MaxFrameHeight = 574;
    d.MaxFrameSize = 752;
    d.CorecoCameraFileName = "zentadigcam.txt";
    d.HostBufSize = "1424896";
    d.DeviceImageSizeHalf = "184,121";
    d.DeviceImageSizeLowField = "368,242";
    d.DeviceImageSizeHighField = "736,242";
    d.DeviceImageSizeFrame = "736,484";
    d.ZoomCapsHalf = ".25,1";
    d.ZoomCapsFull = ".5,1";
    d.ZoomCapsFrame = "1,1";
    d.ExposureTime = 1000;
    d.Gain = 1.0f;
}

// With readSection false the description and gnSettingsSectionStatus stay as they are, and only
// the user and the frame size copies are set again. The result is false on every path.
bool LoadCameraSettings(const std::string& file, bool readSection) {
    gsUserID = "User1";
    if (readSection) gnSettingsSectionStatus = ReadCameraSection(file, "Camera", CameraDescription);
    gnFrameWidth = CameraDescription.FrameWidth;
    gnFrameHeight = CameraDescription.FrameHeight;
    return false;
}

// The file is made sure of before anything is written to it. The result is 1 when the UserID could
// not be written and 0 otherwise; it does not cover the camera section.
int16_t SaveCameraSettings(const std::string& file) {
    IniFiles::EnsureIniFile(file);
    const int16_t failed = IniFiles::WriteString("Camera", "UserID", gsUserID, file) == 0 ? 1 : 0;
    WriteCameraSection(file, "Camera", CameraDescription);
    return failed;
}

// Takes the name up to a NUL as it stands, or without a NUL strips the blanks at both ends, so
// that "Lab" padded to ten characters becomes "<Lab>" and an all-blank name becomes "<>". Eight
// characters are the most that fit between the brackets. A second call would add a second pair.
bool BracketUserName(const std::string& /*userId*/, CameraDescriptionRecord& record) {
    const std::string text = record.UserName.Text();
    const size_t nul = text.find('\0');
    std::string name;
    if (nul != std::string::npos) {
        name = text.substr(0, nul);
    } else {
        const size_t first = text.find_first_not_of(' ');
        const size_t last = text.find_last_not_of(' ');
        if (first != std::string::npos) name = text.substr(first, last - first + 1);
    }
    record.UserName.Assign("<" + name + ">");
    return false;
}

bool IsDefaultCamera() {
    // The fixed text carries the blanks that pad it.
    std::string name = CameraDescription.Name.UpToNul();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name == "Default Camera";
}

// ApplyStartupCameraSettings stores the library's windows with the same exchange of X and Y, so
// the two must change together. An unknown resolution gives 0 by 0, which ApplyCameraSettings
// takes as no size given.
RegionSize RegionDataSize(const CameraDescriptionRecord& d, int resolution) {
    // Half and Full hold their areas crosswise; Frame straight.
    switch (resolution) {
        case 0: return {d.MaxPanAreaYHalf, d.MaxPanAreaXHalf};
        case 1: return {d.MaxPanAreaYFull, d.MaxPanAreaXFull};
        case 2: return {d.MaxPanAreaXFrame, d.MaxPanAreaYFrame};
        default: return {};
    }
}

// Unlike the areas, the pan limits are held straight at all three resolutions.
RegionSize RegionPanArray(const CameraDescriptionRecord& d, int resolution) {
    switch (resolution) {
        case 0: return {d.MaxPanArrayXHalf, d.MaxPanArrayYHalf};
        case 1: return {d.MaxPanArrayXFull, d.MaxPanArrayYFull};
        case 2: return {d.MaxPanArrayXFrame, d.MaxPanArrayYFrame};
        default: return {};
    }
}

// ---- camera library --------------------------------------------------------

int16_t GetCameraInfo() {
    CameraDescriptionRecord& d = CameraDescription;
    int32_t model = 0;
    const int16_t modelStatus = int16_t(fgConfig(FGM_MODEL_CODE, 0, &model));
    d.ModelCode = model;
    // Without a model code nothing more is asked, and the rest of the description keeps its
    // earlier values.
    if (modelStatus != 0) return modelStatus;
    int32_t index = 0;
    const int16_t indexStatus = int16_t(fgConfig(FGM_CAMERA_INDEX, FG_GET, &index));
    d.Number = int16_t(index & 0xFFFF);
    // One more than the 30 characters of Name, so the text is terminated even if the library fills
    // all 30.
    char name[31];
    std::memset(name, ' ', 30);
    name[30] = '\0';
    const int16_t nameStatus = int16_t(fgConfig(FGM_MODEL_NAME, 0, name));
    // The old name stays unless both the index and the name were read.
    if (indexStatus == 0 && nameStatus == 0) {
        std::string text(name, 30);
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        d.Name.Assign(text);
    }
    PixelPitch pitch{};
    if (fgConfig(FGM_PIXEL_PITCH, d.ModelCode, &pitch) == 0) {
        d.PixelSizeX = pitch.PixelWidth;
        d.PixelSizeY = pitch.PixelHeight;
    }
    // Gain and exposure are read straight into the description, so a later save stores the
    // camera's present values.
    const int16_t gainStatus = int16_t(fgConfig(FGM_GAIN, FG_GET, &d.Gain));
    const int16_t exposureStatus = int16_t(fgConfig(FGM_EXPOSURE, FG_GET, &d.ExposureTime));
    SetStatus(StatusBar::Calibration,
              double(exposureStatus == FG_EXPOSURE_NOT_OPTIMAL ? kCalibrationOutOfRange : kCalibrationInRange));
    // Zero only when both reads gave zero; failed reads of the index, name or pixel pitch do not
    // show in the result.
    return int16_t(gainStatus | exposureStatus);
}

int16_t ApplyCameraSettings() {
    const CameraDescriptionRecord& d = CameraDescription;
    CaptureConfig config{};
    config.RecordSize = kCaptureConfigExchanged;
    fgConfig(FGM_ACQ_CONFIG, FG_GET, &config);
    // Clears bits 8 to 19, which hold the capture mode, video type and input, and keeps the
    // library's other bits. With the default camera (CaptureModes 1, VideoType 2, VideoInput 0)
    // the part put back is 0x100 + 0x3000 = 0x3100.
    uint32_t mode = config.ModeWord & 0xFFF000FFu;
    // The codes do not follow the order of CaptureModes: 2 gives 0x300 and 3 gives 0x200. A value
    // outside the list leaves its bits cleared.
    switch (d.CaptureModes) {
        case 0: mode |= 0x400; break;
        case 1: mode |= 0x100; break;
        case 2: mode |= 0x300; break;
        case 3: mode |= 0x200; break;
        default: break;
    }
    switch (d.VideoType) {
        case 0: mode |= 0x1000; break;
        case 1: mode |= 0x2000; break;
        case 2: mode |= 0x3000; break;
        default: break;
    }
    // The limit of 4 keeps the input within bits 16 to 18, so it cannot spill into the bits kept
    // above.
    if (d.VideoInput >= 0 && d.VideoInput <= 4) mode |= uint32_t(d.VideoInput) * 0x10000u;
    config.ModeWord = mode;
    fgConfig(FGM_ACQ_CONFIG, FG_SET, &config);

    VideoLevels levels{d.BlackLevel, d.WhiteLevel};
    fgConfig(FGM_LEVELS, FG_SET, &levels);

    GateTiming gate{};
    TriggerTiming trigger{};
    // Both timing records are read first because only some of their fields are replaced; the
    // others go back unchanged.
    fgTiming(FGM_GATE, FG_GET, &gate);
    fgTiming(FGM_TRIGGER_TIMING, FG_GET, &trigger);
    gate.Values[0] = d.FrameGateStart;
    gate.Values[1] = d.FrameGateWidth;
    gate.Values[2] = d.FullGateStart;
    gate.Values[3] = d.FullGateWidth;
    trigger.FrameRate = uint16_t(RoundEven(d.FrameRate));
    trigger.DivideByStep = uint16_t(d.DivideIncrement);
    trigger.DivideByMin = uint16_t(d.MinDivideBy);
    fgTiming(FGM_GATE, FG_SET, &gate);
    fgTiming(FGM_TRIGGER_TIMING, FG_SET, &trigger);

    int16_t status = 0;
    // The description has pan origins for Full and Frame only. Half uses the Full origin divided
    // by two, so a FullPanX of 60 gives 30 and 15 gives 8.
    for (int r = 0; r < 3; ++r) {
        CaptureRoi roi = RegionRecord(r);
        fgConfig(FGM_ROI_CONFIG, FG_GET, &roi);
        int32_t x = r == 2 ? d.FramePanX : d.FullPanX;
        int32_t y = r == 2 ? d.FramePanY : d.FullPanY;
        if (r == 0) {
            x = RoundEven(x / 2.0);
            y = RoundEven(y / 2.0);
        }
        // An origin below the library's minimum is raised to it; no upper limit is applied here.
        roi.WinX = int16_t(std::max<int32_t>(x, roi.MinX));
        roi.WinY = int16_t(std::max<int32_t>(y, roi.MinY));
        // A size that is not positive (a key a damaged configuration or
        // session lacks reads as 0) keeps the library's window: a window of
        // no pixels leaves no image buffer to capture or load samples into.
        const RegionSize size = RegionDataSize(d, r);
        if (size.Width > 0) roi.WinWidth = size.Width;
        if (size.Height > 0) roi.WinHeight = size.Height;
        status = int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &roi));
    }
    // The status of the last window set, which is Frame.
    return status;
}

// Makes channel n current and brings the description, image record, capture configuration and
// background map into line with it. The caller's n is changed when the camera's type is refused,
// so it must be read back after the call.
int16_t SelectCamera(int16_t& n) {
    int16_t selected = int16_t(fgConfig(FGM_SELECT_CAMERA, n, nullptr));
    int32_t model = 0;
    fgConfig(FGM_MODEL_CODE, 0, &model);
    // Here 0 means the type is refused, while CheckRunCameraType lets a run start on -1. The step
    // back wraps round: with three open cameras, channel 0 becomes channel 2.
    if (Image::CheckCameraTypeMismatch(model) == 0) {
        n = int16_t(n - 1);
        if (n < 0) n = int16_t(fgGetNumOpenCameras() - 1);
        selected = int16_t(fgConfig(FGM_SELECT_CAMERA, n, nullptr));
    }
    std::string identifier;
    int16_t status = 0;
    // When the selection failed, the identifier stays empty, which leads to the branch below that
    // has no background map.
    if (selected == 0) {
        char id[11];
        std::memset(id, ' ', 10);
        id[10] = '\0';
        fgConfig(FGM_CAMERA_TEXT, 10, id);
        identifier = Globals::TrimAtNull(std::string(id, 10));
        while (!identifier.empty() && identifier.back() == ' ') identifier.pop_back();
        status = GetCameraInfo();
        status = int16_t(status | Image::InitImageRecord(Image::CurrentImage, &Image::CurrentTransfer));
        Capture::CurrentCaptureConfig.RecordSize = kCaptureConfigExchanged;
        status = int16_t(status | fgConfig(FGM_ACQ_CONFIG, FG_GET, &Capture::CurrentCaptureConfig));
        CaptureRoi half = RegionRecord(0);
        status = int16_t(status | fgConfig(FGM_ROI_CONFIG, FG_GET, &half));
        FrameGrabber::gnInvertY = int16_t(half.FlipY);
        gnSelectedCamera = CameraDescription.Number;
        ::Camera::gnActiveCamera = CameraDescription.Number;
        SetStatus(StatusBar::Resolution, std::monostate{});
    }
    int16_t result;
    // Background maps are kept per camera under its identifier. A map that exists but does not
    // load is marked as none and subtraction goes off, so the previous camera's map is not applied
    // to this one.
    if (!identifier.empty() && backgnd::BackgroundMapExists(identifier)) {
        if (backgnd::LoadBackgroundMap(identifier) != backgnd::LoadOk) {
            backgnd::gMapHeader.State = backgnd::MapNone;
            backgnd::SetSubtractionOn(false);
        } else {
            backgnd::SetSubtractionOn(backgnd::IsBackgroundMapOn());
        }
        result = 0;
    } else {
        backgnd::SetSubtractionOn(false);
        backgnd::InitBackground(Brixel::gsMainIniPath);
        backgnd::gMapHeader.State = backgnd::MapNone;
        result = int16_t(status | selected);
    }
    // Starts from the present type, so a read that writes nothing leaves gnImportCameraType
    // unchanged.
    int32_t importType = gnImportCameraType;
    const int16_t typeStatus = int16_t(fgConfig(FGM_MODEL_CODE, 0, &importType));
    gnImportCameraType = int16_t(importType);
    Capture::UpdateCaptureStatus();
    return int16_t(result | typeStatus);
}

// Rebuilds what depends on the camera's geometry, from the conversion factors to the zoom, and
// discards the samples. It sends nothing to the library, so ApplySequence calls it after the
// settings have been sent.
void ApplyCameraChange() {
    Setup::UpdateConversionFactors();
    Image::InitImageRecord(Image::CurrentImage, &Image::CurrentTransfer);
    Capture::Links().ApplyCalcCatalogue();
    Sample::OpenSampleBuffer(false);
    Capture::Links().InitViewPlot(Image::CurrentImage);
    View::ResetZoom(View::Zoom);
    Capture::ClearAllSamples();
}

// Stores the levels and saves them but does not send them; the library gets them from the next
// ApplyCameraSettings.
void SetVideoLevels(const VideoLevels& levels) {
    CameraDescription.BlackLevel = levels.BlackLevel;
    CameraDescription.WhiteLevel = levels.WhiteLevel;
    SaveCameraSettings(Brixel::gsMainIniPath);
}

// Half has no origin of its own, so its position is stored doubled in the Full fields, and
// ApplyCameraSettings halves it again: 30 is kept as 60 and sent as 30. Moving Half therefore
// moves Full too. Like SetVideoLevels, this saves without sending.
void SetPanPosition(const CaptureRoi& region) {
    CameraDescriptionRecord& d = CameraDescription;
    switch (region.Resolution) {
        case 0:
            // Doubling a Half origin beyond 16383 would wrap.
            d.FullPanX = int16_t(std::min<int32_t>(region.WinX, kLargestHalfOrigin) * 2);
            d.FullPanY = int16_t(std::min<int32_t>(region.WinY, kLargestHalfOrigin) * 2);
            break;
        case 1:
            d.FullPanX = region.WinX;
            d.FullPanY = region.WinY;
            break;
        case 2:
            d.FramePanX = region.WinX;
            d.FramePanY = region.WinY;
            break;
        default: break;
    }
    SaveCameraSettings(Brixel::gsMainIniPath);
}

void ApplySequence() {
    ApplyCameraSettings();
    Image::AttachImageBuffer(Image::CurrentImage, Image::CurrentTransfer);
    ApplyCameraChange();
    // Set last, once ApplyCameraChange has reopened the sample buffer and cleared the samples.
    Sample::gBuffer.BufferFull = true;
    backgnd::UpdateMapRegion();
}

// Needs the status LoadCameraSettings leaves behind, so the settings must be loaded first. The
// library's windows are taken into the description in memory only; nothing is saved here.
int16_t ApplyStartupCameraSettings() {
    if (gnSettingsSectionStatus != SectionRead) {
        CameraDescriptionRecord& d = CameraDescription;
        // The three tables are indexed by resolution, and their Half and Full entries name the
        // opposite axis so that RegionDataSize gives width and height back the right way round.
        int16_t* areaX[] = {&d.MaxPanAreaYHalf, &d.MaxPanAreaYFull, &d.MaxPanAreaXFrame};
        int16_t* areaY[] = {&d.MaxPanAreaXHalf, &d.MaxPanAreaXFull, &d.MaxPanAreaYFrame};
        int16_t* arrayX[] = {&d.MaxPanArrayXHalf, &d.MaxPanArrayXFull, &d.MaxPanArrayXFrame};
        int16_t* arrayY[] = {&d.MaxPanArrayYHalf, &d.MaxPanArrayYFull, &d.MaxPanArrayYFrame};
        for (int r = 0; r < 3; ++r) {
            CaptureRoi roi = RegionRecord(r);
            // A window that cannot be read leaves that resolution's values as they were.
            if (fgConfig(FGM_ROI_CONFIG, FG_GET, &roi) != 0) continue;
            *areaX[r] = roi.WinWidth;
            *areaY[r] = roi.WinHeight;
            *arrayX[r] = roi.MaxX;
            *arrayY[r] = roi.MaxY;
            // The Half origin is not taken, since ApplyCameraSettings derives it from Full.
            if (r == 1) {
                d.FullPanX = roi.WinX;
                d.FullPanY = roi.WinY;
            } else if (r == 2) {
                d.FramePanX = roi.WinX;
                d.FramePanY = roi.WinY;
                d.FrameWidth = d.MaxFrameWidth = d.MaxPixelsX = roi.FullWidth;
                d.FrameHeight = d.MaxFrameHeight = d.MaxPixelsY = roi.FullHeight;
                d.MaxFrameSize = std::max(roi.FullWidth, roi.FullHeight);
                // LoadCameraSettings copied the frame size before it was replaced here, so the
                // copies are renewed.
                gnFrameWidth = d.FrameWidth;
                gnFrameHeight = d.FrameHeight;
            }
        }
    }
    return ApplyCameraSettings();
}

bool CheckRunCameraType() {
    // The model code must be fresh, because the guard judges the camera by it.
    GetCameraInfo();
    return Image::CheckCameraTypeMismatch(CameraDescription.ModelCode) == -1;
}

// Repeats the initial values of the globals at the top; a change to one must be made in the other.
void ResetCameraState() {
    CameraDescription = CameraDescriptionRecord{};
    gsUserID.clear();
    gnFrameWidth = gnFrameHeight = 0;
    gnSelectedCamera = 0;
    gnImportCameraType = 171;
    gnSettingsSectionStatus = SectionNoFile;
}

}  // namespace Camera
