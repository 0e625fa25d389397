/*
 * Keeps the current image and transfer records and moves frames from the camera library into them.
 * InitImageRecord fills a record from the capture geometry and the camera description, and
 * AttachImageBuffer then points it at the pixel buffer of a transfer record. CaptureImage grabs a
 * frame, transfers it and subtracts the background; a frame tag ties the image record to the frame
 * the library holds. Live frames, frames shown at once and images from files take shorter paths
 * through the same two records. The profile arrays are shared by the records built here, so one
 * image's profiles overwrite another's.
 */
#include "capture/Image.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/CaptureTimer.h"
#include "capture/FrameGrabber.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Codepage.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Setup.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "ksfg32.h"
#include "ksview32.h"

namespace Image {

ImageRecord CurrentImage{};
FrameTransfer CurrentTransfer{};
int16_t gnPromptX = 0;
int16_t gnPromptY = 0;
// Set when a stored position could not be read; the X and Y above then keep their earlier values.
bool gbPromptCentred = false;

namespace {

// The four profile arrays both image records point at.
std::vector<uint16_t> gProfileValues[2];
// In both pairs index 0 is the horizontal profile and index 1 the vertical one.
std::vector<int16_t> gProfilePositions[2];
// Records built so far: a re-size of the arrays re-points every one of them.
std::vector<ImageRecord*> gBuiltRecords;
// Transfer records whose buffers were attached: a released buffer is
// forgotten by the transfer record that still names it.
std::vector<FrameTransfer*> gAttachedTransfers;

// The stamp of the current second, formatted once.
std::time_t gStampSecond = -1;
// The longest date, such as "Sep. 30, 2024", takes 13 characters and the time takes 11, so both
// end in zeros within 16 bytes.
char gStampDate[16];
char gStampTime[16];

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// width decimal digits of v (leading zeros), returning the end.
char* Digits(char* p, int v, int width) {
    // Filled from the right: 7 with width 2 gives "07". Digits beyond the width are lost, so
    // callers limit v first.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

void Remember(std::vector<ImageRecord*>& list, ImageRecord* r) {
    if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
}

void PointAtProfiles(ImageRecord& r) {
    r.HorzProfile.Values = gProfileValues[0].data();
    r.HorzProfile.Positions = gProfilePositions[0].data();
    r.VertProfile.Values = gProfileValues[1].data();
    r.VertProfile.Positions = gProfilePositions[1].data();
}

// Assigning a new size may move the arrays, which leaves the raw pointers in the records stale
// until they are pointed at them again. A record listed in gBuiltRecords must therefore outlive
// the list's use of it.
void SizeProfileArrays(size_t entries) {
    for (int i = 0; i < 2; ++i) {
        gProfileValues[i].assign(entries, 0);
        gProfilePositions[i].assign(entries, 0);
    }
    for (ImageRecord* r : gBuiltRecords) PointAtProfiles(*r);
}

// Clamped before the cast, because converting a floating-point value outside the 16-bit range is
// undefined in C++.
int16_t ToInt16(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

// The states in which a wait for a frame may go on; leaving them from a window event is what ends
// the waiting loops.
bool CapturingState() {
    const int16_t s = Capture::gnCaptureState;
    return s == Capture::Run || s == Capture::Burst || s == Capture::RunCalcsOff || s == Capture::Live;
}

// A frame whose tag the camera library no longer holds: the capture is
// reported and stopped; the program goes on.
int16_t TagLost(int16_t status) {
    FrameGrabber::ShowFrameGrabberError(status);
    Capture::SetCaptureState(Capture::Stop);
    return status;
}

void PromptCancelled() {
    // With calculation sequence 1 a cancelled prompt goes on to CalcAll instead of simply
    // stopping.
    Capture::SetCaptureState(Sample::GetCalcSequence() == 1 ? Capture::CalcAll : Capture::Stop);
}

bool PromptAccepted() {
    return Capture::Links().ShowMessageAt("Capture Next Sample", "Capture Image", gnPromptX, gnPromptY) != 2;
}

}  // namespace

// ---- records ---------------------------------------------------------------

int16_t InitImageRecord(ImageRecord& image, FrameTransfer*) {
    // A failed geometry query does not end the set-up: the fallback size is in roi, the record is
    // filled from it, and the status is returned at the end. The transfer parameter is not used.
    CaptureRoi roi{};
    const int16_t status = FrameGrabber::GetCaptureGeometry(roi);
    Capture::GetCaptureConfig();
    const Capture::CameraFacts& camera = Capture::Links().CameraDescription();

    image.CameraIndex = Camera::gnActiveCamera;
    image.CameraType = camera.ModelCode;
    // A camera that reports no pixel size is measured in pixels.
    const float pitchX = camera.PixelSizeX > 0 ? camera.PixelSizeX : 1.0f;
    const float pitchY = camera.PixelSizeY > 0 ? camera.PixelSizeY : 1.0f;
    // A half-resolution pixel spans two camera pixels each way. With a pitch of 4.4, 640
    // half-resolution pixels of 8.8 and 1280 full ones both give a SizeX of 5632. Another
    // resolution value leaves the record's pixel size as it was.
    switch (roi.Resolution) {
        case ResHalf:
            image.PixelWidth = pitchX * 2;
            image.PixelHeight = pitchY * 2;
            break;
        case ResFull:
        case ResFrame:
            image.PixelWidth = pitchX;
            image.PixelHeight = pitchY;
            break;
        default:
            break;
    }
    image.AspectRatio = image.PixelWidth > 0 ? image.PixelHeight / image.PixelWidth : 1.0f;
    image.FocalLength = camera.FocalLength;
    image.ScaleFactor = camera.ScaleFactor;
    image.Width = roi.FullArray ? roi.FullWidth : roi.WinWidth;
    image.Height = roi.FullArray ? roi.FullHeight : roi.WinHeight;
    image.SizeX = float(image.Width) * image.PixelWidth;
    image.SizeY = float(image.Height) * image.PixelHeight;
    // The same rounding as in ImageBufferSize, so the record's rows line up with those of the
    // buffer attached later.
    image.Stride = int16_t(Globals::AlignUp(image.Width, 4));
    image.OriginX = roi.WinX;
    image.OriginY = roi.WinY;
    // The bounds are cut to Width and Height, so these must already be set.
    ApplyInclusionBounds(image, View::Inclusion);

    // These values have to precede LoadPowerSettings, which uses what CurrentImage holds as the
    // defaults for missing settings. It reads into CurrentImage whichever record is being built.
    image.CWPower = kTrue16;
    image.PowerCal = 2.0f;
    image.PowerPerCount = 1.0f;
    image.Recalibrate = kTrue16;
    LoadPowerSettings(Brixel::gsMainIniPath);

    // The record points at the shared view records, so later changes to them are seen without
    // building it again.
    image.Crosshair = &View::Crosshair;
    image.Aperture = &View::Aperture;
    image.RefPoint = &View::RefPoint;

    // The calculations write Width values into the horizontal profile and
    // Height into the vertical one: the arrays hold at least that many.
    const size_t entries =
        size_t(std::max<int>({int(camera.MaxPixelsX), int(image.Width), int(image.Height), 0})) + 1;
    // Listed before the arrays may be re-sized, so that a later re-size re-points this record as
    // well. A 1280 x 1024 image on a camera 1280 pixels wide needs 1281 entries per array.
    Remember(gBuiltRecords, &image);
    if (gProfileValues[0].size() != entries)
        SizeProfileArrays(entries);
    else
        for (int i = 0; i < 2; ++i) {
            // With the size unchanged the arrays are zeroed in place, and the pointers held by
            // other records stay valid.
            std::fill(gProfileValues[i].begin(), gProfileValues[i].end(), 0);
            std::fill(gProfilePositions[i].begin(), gProfilePositions[i].end(), 0);
        }
    PointAtProfiles(image);

    image.PolarStats = Capture::Links().PolarStatisticsRecord();
    image.SampleNumber = 0;
    StampNow(image);
    image.PeakValue = 65535;
    Setup::UpdateConversionFactors();
    if (!Capture::Links().IsMainWindowMinimised()) LoadCapturePromptPosition();
    return status;
}

// Needs no earlier buffer, and has to be called again after the geometry changes: the allocation
// may then replace the buffer, and Pixels is only a copy of the transfer record's pointer.
int16_t AttachImageBuffer(ImageRecord& image, FrameTransfer& transfer) {
    CaptureRoi roi{};
    const int16_t status = FrameGrabber::AllocImageBuffer(transfer, roi);
    if (std::find(gAttachedTransfers.begin(), gAttachedTransfers.end(), &transfer) == gAttachedTransfers.end())
        gAttachedTransfers.push_back(&transfer);
    image.Pixels = transfer.Buffer;
    image.BufferSamples = int32_t(transfer.Capacity);
    // The buffer has just been cleared, so the record must not go on naming the frame it held
    // before.
    image.FrameTag = 0;
    return status;
}

int16_t ReleaseImageBuffer(ImageRecord& image) {
    if (!image.Pixels) return 0;
    View::DebugTrace("          Zerude:vVBuffRelease Background Buffer");
    // Saved because the call is given the address of Pixels, and the old value is needed
    // afterwards to find the transfer records that share the buffer.
    uint16_t* released = image.Pixels;
    const int16_t v = int16_t(ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&image.Pixels), 0, 0));
    if (v == 0) {
        image.Pixels = nullptr;
        // A transfer record left naming the released buffer would have the
        // next attach keep it and clear memory that is no longer there.
        for (FrameTransfer* t : gAttachedTransfers)
            if (t->Buffer == released) {
                t->Buffer = nullptr;
                t->Capacity = 0;
            }
    } else {
        Globals::ShowViewError(v);
    }
    return v;
}

// Turns a centre and size into inclusive pixel bounds. X 100 with Width 50 gives 76 to 125, which
// is 50 pixels; Width 51 gives 75 to 125, which is 51. The left and top bounds are then raised to
// 0 and the right and bottom ones lowered to the last pixel.
void ApplyInclusionBounds(ImageRecord& image, const ApertureSpec& inclusion) {
    if (FromBool16(inclusion.On)) {
        const float halfW = inclusion.ShapeBlock.Width / 2.0f;
        const float halfH = inclusion.ShapeBlock.Height / 2.0f;
        image.InclusionX0 = ToInt16(std::floor(inclusion.X - halfW + 1.0f));
        image.InclusionX1 = ToInt16(std::floor(inclusion.X + halfW));
        image.InclusionY0 = ToInt16(std::floor(inclusion.Y - halfH + 1.0f));
        image.InclusionY1 = ToInt16(std::floor(inclusion.Y + halfH));
        if (image.InclusionX0 < 0) image.InclusionX0 = 0;
        if (image.InclusionY0 < 0) image.InclusionY0 = 0;
        if (image.InclusionX1 >= image.Width) image.InclusionX1 = int16_t(image.Width - 1);
        if (image.InclusionY1 >= image.Height) image.InclusionY1 = int16_t(image.Height - 1);
    } else {
        image.InclusionX0 = 0;
        image.InclusionY0 = 0;
        image.InclusionX1 = int16_t(image.Width - 1);
        image.InclusionY1 = int16_t(image.Height - 1);
    }
}

void RescaleInclusionRegion(int16_t oldResolution, int16_t newResolution, ApertureSpec& inclusion) {
    // ResFull and ResFrame count as one class because their pixels are the same size; a change
    // between them scales nothing.
    const bool oldHalf = oldResolution == ResHalf;
    const bool newHalf = newResolution == ResHalf;
    const bool oldWhole = oldResolution == ResFull || oldResolution == ResFrame;
    const bool newWhole = newResolution == ResFull || newResolution == ResFrame;
    float* fields[] = {&inclusion.X, &inclusion.Y, &inclusion.ShapeBlock.Width, &inclusion.ShapeBlock.Height};
    if (oldHalf && newWhole) {
        for (float* f : fields) *f *= 2.0f;
    } else if (oldWhole && newHalf) {
        // Nearest integer, an exact half to the even one.
        for (float* f : fields) *f = float(std::nearbyint(double(*f) / 2.0 + 0.5));
    }
    // Sent even when no field was scaled, so the region is also validated after a change within
    // one class.
    Capture::Links().ApplyInclusionConfig(inclusion);
}

void ClearProfileArrays() {
    for (int i = 0; i < 2; ++i) {
        // An empty array has no last entry, and end() - 1 would be invalid for it. For a filled
        // one the last entry is left as it is.
        if (gProfileValues[i].empty()) continue;
        std::fill(gProfileValues[i].begin(), gProfileValues[i].end() - 1, 0);
        std::fill(gProfilePositions[i].begin(), gProfilePositions[i].end() - 1, 0);
    }
}

int16_t LoadPowerSettings(const std::string& file) {
    ImageRecord& r = CurrentImage;
    r.CWPower = ToBool16(IniFiles::ReadOnOff("Power", "CWPower", FromBool16(r.CWPower), file));
    r.Recalibrate = ToBool16(IniFiles::ReadOnOff("Power", "Recalibrate", FromBool16(r.Recalibrate), file));
    // PowerCal and PowerScalar are taken over only when positive, so a zero or negative entry in
    // the file leaves the value in use.
    const float cal = IniFiles::ReadSingle("Power", "PowerCal", r.PowerCal, file, 0, 0);
    if (cal > 0) r.PowerCal = cal;
    const float scalar = IniFiles::ReadSingle("Power", "PowerScalar", r.PowerPerCount, file, 0, 0);
    if (scalar > 0) r.PowerPerCount = scalar;
    return 0;
}

int16_t SavePowerSettings(const std::string& file) {
    const ImageRecord& r = CurrentImage;
    bool ok = IniFiles::WriteOnOff("Power", "CWPower", FromBool16(r.CWPower), file) != 0;
    // The write stands before "&& ok" so that it is attempted even after an earlier one failed;
    // one failure is enough for the result 1.
    ok = IniFiles::WriteOnOff("Power", "Recalibrate", FromBool16(r.Recalibrate), file) != 0 && ok;
    ok = IniFiles::WriteSingle("Power", "PowerCal", r.PowerCal, file) != 0 && ok;
    ok = IniFiles::WriteSingle("Power", "PowerScalar", r.PowerPerCount, file) != 0 && ok;
    return ok ? 0 : 1;
}

// ---- stamps ------------------------------------------------------------------

void FormatStampDate(const std::tm& t, char (&date)[16]) {
    std::memset(date, 0, sizeof date);
    char* p = date;
    for (const char* m = kMonths[std::clamp(t.tm_mon, 0, 11)]; *m; ++m) *p++ = *m;
    *p++ = '.';
    *p++ = ' ';
    // The day has no leading zero, so the length varies: "Mar. 5, 2024" but "Mar. 15, 2024".
    // Clamping keeps it to two digits at most.
    const int day = std::clamp(t.tm_mday, 1, 31);
    if (day >= 10) *p++ = char('0' + day / 10);
    *p++ = char('0' + day % 10);
    *p++ = ',';
    *p++ = ' ';
    const int year = std::clamp(t.tm_year + 1900, 0, 9999);
    p = Digits(p, year, 4);
}

void FormatStampTime(const std::tm& t, char (&time)[16]) {
    std::memset(time, 0, sizeof time);
    // Hours 0 and 12 are both written as 12, and 13 becomes "01"; the letter before M tells them
    // apart.
    const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char* p = Digits(time, hour, 2);
    *p++ = ':';
    p = Digits(p, std::clamp(t.tm_min, 0, 59), 2);
    *p++ = ':';
    // 60 is let through because std::tm allows it for a leap second.
    p = Digits(p, std::clamp(t.tm_sec, 0, 60), 2);
    *p++ = ' ';
    *p++ = t.tm_hour < 12 ? 'A' : 'P';
    *p++ = 'M';
}

void StampNow(ImageRecord& image) {
    const std::time_t now = std::time(nullptr);
    // The local time is worked out again only when the second has changed, so frames within one
    // second share the formatted text.
    if (now != gStampSecond) {
        std::tm t{};
        localtime_r(&now, &t);
        FormatStampDate(t, gStampDate);
        FormatStampTime(t, gStampTime);
        gStampSecond = now;
    }
    std::memcpy(image.Date, gStampDate, sizeof image.Date);
    std::memcpy(image.Time, gStampTime, sizeof image.Time);
    // Clears a title left by an image that AddImageToBuffer put in the record.
    std::memset(image.Text, 0, sizeof image.Text);
}

// ---- capture -------------------------------------------------------------------

int16_t CaptureImage() {
    const int16_t mode = backgnd::GetCaptureMode();
    // The interval part of the mode word picks how a frame is awaited: by the timer's flag, by the
    // operator's prompt, or with a single immediate grab.
    const uint32_t interval = Capture::CurrentCaptureConfig.ModeWord & kFgIntervalMask;
    uint32_t tag = 0;
    // Stays the result when the timer's interval has not yet elapsed; callers then get "not ready"
    // without a grab having been tried.
    int16_t status = FG_NOT_READY;
    if (interval == kFgIntervalTime) {
        if (CaptureTimer::gbCaptureDue) {
            status = int16_t(fgCapture(FGM_GRAB, mode, &tag));
            // Lowered only after a successful grab, so a failed one is tried again on the next
            // call instead of waiting out another interval.
            if (status == 0) CaptureTimer::gbCaptureDue = false;
        } else if (!CaptureTimer::Enabled()) {
            CaptureTimer::tmrCaptureStart();
        }
    } else if (interval == kFgIntervalKeyPress) {
        if (PromptAccepted()) {
            // Ends with a frame, or when capture was stopped (or the program
            // closed) from a window event.
            while (status == FG_NOT_READY && CapturingState()) {
                status = int16_t(fgCapture(FGM_GRAB, mode, &tag));
                // Window events have to run inside the loop, since a stop made by one of them
                // changes the state that CapturingState checks.
                Capture::Links().PumpEvents();
            }
        } else {
            status = kPromptCancelled;
            PromptCancelled();
        }
    } else {
        status = int16_t(fgCapture(FGM_GRAB, mode, &tag));
    }

    if (status == 0) {
        StampNow(CurrentImage);
        CurrentImage.CameraIndex = Camera::gnActiveCamera;
        // The tag tells the library which frame to copy, so it must be in the transfer record
        // before the call.
        CurrentTransfer.FrameTag = int32_t(tag);
        if (fgXfr(FGM_XFR_FRAME, FG_GET, &CurrentTransfer) == FG_BAD_RECORD) return TagLost(FG_BAD_RECORD);
        CurrentImage.FrameTag = int32_t(tag);
        // On a result of 0 the pixels in the buffer go back to the library under the same tag, so
        // that its copy of the frame matches the record.
        if (backgnd::SubtractBackground() == 0) {
            const int16_t x = int16_t(fgXfr(FGM_XFR_FRAME, FG_SET, &CurrentTransfer));
            if (x == FG_BAD_RECORD) return TagLost(x);
            status = x;
        }
    }
    // Not ready and a cancelled prompt are ordinary outcomes, returned to the caller without a
    // message.
    if (status != 0 && status != kUnshownStatus && status != FG_NOT_READY && status != kPromptCancelled)
        FrameGrabber::ShowFrameGrabberError(status);
    return status;
}

int16_t CaptureLiveFrame() {
    uint32_t tag = 0;
    int16_t status = FG_NOT_READY;
    if ((Capture::CurrentCaptureConfig.ModeWord & kFgIntervalMask) == kFgIntervalKeyPress) {
        if (PromptAccepted()) {
            status = int16_t(fgCapture(FGM_GRAB_SINGLE, 0, &tag));
            // Bounded, and ended by a stop from a window event.
            for (int tries = 1; status == FG_NOT_READY && tries < kLiveKeyPressTries && CapturingState(); ++tries) {
                Capture::Links().PumpEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(kLiveKeyPressPauseMs));
                status = int16_t(fgCapture(FGM_GRAB_SINGLE, 0, &tag));
            }
        } else {
            status = kPromptCancelled;
            PromptCancelled();
        }
    } else {
        if (Capture::Links().CameraDescription().ModelCode == kFgInfraredModel)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        status = int16_t(fgCapture(FGM_GRAB_SINGLE, 0, &tag));
    }
    const int16_t cameraIndex = CurrentImage.CameraIndex;
    // Unlike in CaptureImage, the stamp is renewed even when no frame came.
    StampNow(CurrentImage);
    CurrentImage.CameraIndex = cameraIndex;
    if (status == 0) {
        CurrentTransfer.FrameTag = int32_t(tag);
        // The image takes the new tag only after the transfer succeeded; otherwise it keeps naming
        // the earlier frame.
        if (fgXfr(FGM_XFR_FRAME, FG_GET, &CurrentTransfer) == 0) CurrentImage.FrameTag = int32_t(tag);
    }
    if (status != 0 && status != kUnshownStatus && status != kPromptCancelled) FrameGrabber::ShowFrameGrabberError(status);
    return status;
}

void CaptureAndShowFrame() { CaptureAndShowFrame(backgnd::IsSubtractionOn() ? 1 : 0); }

void CaptureAndShowFrame(int16_t captureMode) {
    uint32_t tag = 0;
    const int16_t status = int16_t(fgCapture(FGM_GRAB, captureMode, &tag));
    if (status == 0) {
        CurrentTransfer.FrameTag = int32_t(tag);
        const int16_t x = int16_t(fgXfr(FGM_XFR_FRAME, FG_GET, &CurrentTransfer));
        if (x != 0)
            FrameGrabber::ShowFrameGrabberError(x);
        else
            CurrentImage.FrameTag = int32_t(tag);
    } else if (status != kPromptCancelled) {
        FrameGrabber::ShowFrameGrabberError(status);
    }
    // Shown whatever the grab or transfer returned; after a failed grab the view gets the image
    // already in the record.
    const int16_t v = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&CurrentImage), 0, 0));
    if (v != 0) Globals::ShowViewError(v);
}

int16_t AddImageToBuffer(const std::string& path, FrameTransfer& transfer, ImageRecord& image) {
    // The tag goes in as 0, and whatever tag the library leaves in the transfer record is the one
    // the image takes over.
    transfer.FrameTag = 0;
    int16_t status = int16_t(fgXfr(FGM_XFR_FRAME, FG_SET, &transfer));
    // A missing camera is not an error here, so image files can be opened without one.
    if (status == FG_NO_CAMERA) status = 0;
    image.FrameTag = transfer.FrameTag;
    struct stat st{};
    // The image is stamped with the file's modification time; if the file cannot be queried, the
    // record keeps its stamps.
    if (::stat(path.c_str(), &st) == 0) {
        std::tm t{};
        const std::time_t when = st.st_mtime;
        localtime_r(&when, &t);
        FormatStampTime(t, image.Time);
        FormatStampDate(t, image.Date);
    }
    // The record holds the file's name as Windows-1252, as it holds every text.
    std::string title = Codepage::Utf8ToCp1252(Globals::GetFileTitle(path)).Text;
    for (char& c : title)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    Globals::StringToBytes(image.Text, title, sizeof image.Text);
    return status;
}

// Returns -1 when the caller may add the image and 0 when the operator cancelled. An empty sample
// buffer or a current camera type of 0 cannot conflict, so neither leads to a question.
int16_t CheckCameraTypeMismatch(int32_t modelCode) {
    const int32_t current = Sample::GetSampleCount() > 0 ? CurrentImage.CameraType : 0;
    if (current == modelCode || current == 0) return -1;
    auto modelName = [](int32_t code) {
        char name[31];
        // The name field is 30 characters padded with blanks. The terminator is set again after
        // the call in case the library wrote over it, and the blanks are trimmed from both ends.
        std::memset(name, ' ', 30);
        name[30] = 0;
        fgConfig(FGM_MODEL_NAME, code, name);
        name[30] = 0;
        std::string text(name, strnlen(name, 30));
        const size_t b = text.find_first_not_of(' ');
        const size_t e = text.find_last_not_of(' ');
        return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    };
    const std::string currentName = modelName(current);
    const std::string nextName = modelName(modelCode);
    // Nobody is asked in remote mode: the samples are cleared at once and the caller goes on.
    if (Capture::Links().InRemoteMode()) {
        Capture::ClearAllSamples();
        return -1;
    }
    const std::string text = "The next image you add to the buffer will be from a " + nextName + ". \r\n" +
                             "The current image is from a " + currentName + ". \r\n" +
                             "The image buffer will be cleared to avoid mixing image types in the buffer.";
    // Cancelling returns before anything is cleared, so the samples already in the buffer survive.
    if (Ports::MsgBox(text, Ports::vbOKCancel, "Camera Type Mismatch") == Ports::vbCancel) return 0;
    Capture::ClearAllSamples();
    Capture::Links().SetTestName("Test");
    return -1;
}

std::string GetCameraTypePrefix() {
    switch (CurrentImage.CameraType) {
        case -1:
        case 170: return "VS";
        case 186: return "-UV";
        case 172: return "-V1";
        case 188: return "-U1";
        case 173: return "-V2";
        case 190: return "-U2";
        case kFgInfraredModel: return "-IR";
        default: return "";
    }
}

// Four whole numbers; a place beyond 16 bits is kept at its edge rather
// than wrapped.
static bool ReadPromptPlace(const std::string& text, int16_t& left, int16_t& top) {
    std::array<long long, 4> v{};
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const size_t comma = i + 1 < v.size() ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return false;
        double d = 0;
        // The 1e15 limit keeps the conversion to long long in range, and fractions are rejected
        // instead of being cut off.
        if (!Globals::ParseNumber(std::string_view(text).substr(start, comma - start), d) || d != std::floor(d) ||
            std::abs(d) > 1e15)
            return false;
        v[i] = static_cast<long long>(d);
        start = comma + 1;
    }
    // The first and third numbers count, the places SaveCapturePromptPosition passes left and top
    // in: "120,0,80,0" gives 120 and 80. A left of 70000 becomes 32767.
    left = int16_t(std::clamp<long long>(v[0], -32768, 32767));
    top = int16_t(std::clamp<long long>(v[2], -32768, 32767));
    return true;
}

void LoadCapturePromptPosition() {
    const std::string text = IniFiles::ReadString("OVTWIN", "CaptureWindow", "", Brixel::gsEnvIniPath);
    // With no stored text both the position and the centred flag stay as they are.
    if (text.empty()) return;
    gbPromptCentred = !ReadPromptPlace(text, gnPromptX, gnPromptY);
}

void SaveCapturePromptPosition(int16_t left, int16_t top) {
    gbPromptCentred = false;
    gnPromptX = left;
    gnPromptY = top;
    IniFiles::WriteWindowRect("OVTWIN", "CaptureWindow", left, 0, top, 0, Brixel::gsEnvIniPath);
}

// Forgets the pixel buffer without freeing it, so ReleaseImageBuffer has to come first if it is to
// be given back. The profile arrays go too, and any record still pointing at them needs
// InitImageRecord again before use.
void ResetImageState() {
    CurrentTransfer = FrameTransfer{};
    CurrentImage = ImageRecord{};
    gBuiltRecords.clear();
    gAttachedTransfers.clear();
    for (int i = 0; i < 2; ++i) {
        gProfileValues[i].clear();
        gProfilePositions[i].clear();
    }
    gnPromptX = gnPromptY = 0;
    gbPromptCentred = false;
}

}  // namespace Image
