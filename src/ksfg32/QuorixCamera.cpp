/*
 * Drives the infrared camera through a bound library and finds and opens cameras for the program.
 * The constructor opens and sets up the handle, Initialize then registers the frame callback and
 * reads curves and settings, and the destructor writes the serial back before it closes the
 * handle. The callback just raises atomic flags; GrabFrame consumes them, copies the frame and
 * enlarges it into the working frame. SystemCameraSource binds a library at the first count, and
 * CreateCamera checks its index against the results of the last count, so CountCameras has to come
 * first.
 */
#include "ksfg32/QuorixCamera.h"

#include "ksfg32/PravenkaCamera.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "ksfg32/IniValues.h"
#include "durable.h"
#include "ks_types.h"

namespace ksfg {

namespace {

constexpr int16_t kSensorWidth = 320;
constexpr int16_t kSensorHeight = 256;
// Two bytes a sample: 320 * 256 * 2 = 163840 bytes, the room a buffer for CopyFrameBuffer needs.
constexpr uint32_t kFrameBytes = uint32_t(kSensorWidth) * kSensorHeight * 2;
constexpr uint32_t kMessageFrame = 2;
constexpr uint32_t kMessageTimedOut = 13;
// Starting status in GrabFrame; being nonzero, it makes a call without a ready frame return 1.
constexpr uint16_t kNoFrame = 10010;
constexpr size_t kLongestLine = 20;
constexpr int kLastLine = 262;
constexpr const char* kModelName = "Zentacam-QX-InGaAs";
// The infrared library's log, below the working folder.
constexpr const char* kLibraryLog = "data/camera.log";

void PauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One line without its end; false at the end of the file.
bool NextLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        line.clear();
        return false;
    }
    // The streams are opened in binary mode, so a "\r\n" line end still leaves its '\r' here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

// A missing library, a failed open or a camera that does not initialise leaves handle_ null, which
// the other methods test before they call the library. The camera counts as present when timeout,
// integration time, low gain and both capture modes were accepted; the results of the converter,
// PID, fan and cooling calls are not looked at.
QuorixCamera::QuorixCamera(std::shared_ptr<const ZcamApi> api, int32_t index)
    : CameraDevice(kSensorWidth, kSensorHeight), api_(std::move(api)), index_(index) {
    // Holds exactly kFrameBytes, since GrabFrame lets the library copy a whole frame into it.
    frame_.assign(size_t(kSensorWidth) * kSensorHeight, 0);
    exposureMin_ = 20;
    exposureMax_ = 25000;
    optimalExposureLow_ = 20;
    optimalExposureHigh_ = 10000;
    modelCode_ = kModelCode;
    // Until both curves of the user data are read the tables change nothing.
    for (int i = 0; i < kCorrectionEntries; ++i) correctionTable1_[i] = correctionTable2_[i] = uint16_t(i);
    if (!api_) return;
    handle_ = api_->OpenCamera(static_cast<uint32_t>(index));
    if (!handle_) return;
    if (!api_->IsInitialised(handle_)) {
        // The library rewrote its log for this camera.
        openProblem_ = LibraryMessages(kLibraryLog);
        // An open handle needs closing even though the camera did not initialise; the null
        // afterwards keeps the destructor from closing it twice.
        api_->CloseCamera(handle_);
        handle_ = nullptr;
        return;
    }
    const bool timeout = api_->SetCaptureTimeout(handle_, 2000) == 0;
    const bool integration = api_->SetIntegrationTime(handle_, 1000) == 0;
    // Kept only once accepted, because GetExposure answers with this value when the camera cannot
    // be asked.
    if (integration) integrationTime_ = 1000;
    const bool gain = api_->SetLowGain(handle_, 1) == 0;
    if (gain) lowGain_ = 1;
    api_->SetADCVIN(handle_, 2830);
    api_->SetADCVREF(handle_, 2430);
    api_->SetPID(handle_, 4000, 2000, 2);
    api_->SetFan(handle_, 1);
    api_->SetCoolingTemperature(handle_, 228);
    api_->StopCapture(handle_);
    const bool mode1 = api_->SetCaptureMode(handle_, 1) == 0;
    // Set last, so an accepted mode 4 is what the test captures run in; SetTriggerMode later
    // chooses between 0 and 1.
    const bool mode4 = api_->SetCaptureMode(handle_, 4) == 0;
    // No filter is registered yet, so these captures cannot raise this camera's flags.
    TestCaptures(100);
    present_ = timeout && integration && gain && mode1 && mode4 ? 1 : 0;
}

// The order matters: capture stops first, the user data is saved while the handle is still open,
// and the filter goes before the object does, because the library holds a raw pointer to it.
QuorixCamera::~QuorixCamera() {
    if (!handle_ || !api_->IsInitialised(handle_)) {
        if (handle_) api_->CloseCamera(handle_);
        return;
    }
    api_->StopCapture(handle_);
    SaveUserData();
    api_->RemImageFilter(handle_, filterId_);
    api_->CloseCamera(handle_);
    handle_ = nullptr;
}

void QuorixCamera::TestCaptures(int count) {
    if (!handle_) return;
    // A buffer of its own, so that test captures leave frame_ alone; their results are dropped.
    std::vector<uint8_t> scratch(kFrameBytes);
    for (int i = 0; i < count; ++i) {
        api_->StartCapture(handle_);
        api_->CopyFrameBuffer(handle_, scratch.data(), kFrameBytes);
        api_->StopCapture(handle_);
    }
}

// The indexes may have gaps: cameras at 0 and 5 give {0, 5}, and CreateCamera with index 1 then
// opens library index 5.
std::vector<int32_t> QuorixCamera::FindCameras(const ZcamApi& api) {
    std::vector<int32_t> found;
    for (uint32_t i = 0; i < 32; ++i) {
        uint16_t product = 0;
        uint32_t serial = 0;
        if (api.RegCam(i, 0, &product, &serial) == 0 && product == kProduct) found.push_back(int32_t(i));
    }
    return found;
}

std::string QuorixCamera::ModelNameByCode(int32_t code) { return code == kModelCode ? kModelName : ""; }

// Writes two floats, so the caller's array needs room for both. On an unknown code nothing is
// written.
uint16_t QuorixCamera::PixelPitchByCode(int32_t code, float* pitch) {
    if (!pitch) return FG_CAMERA_FAILED;
    if (code != kModelCode) return FG_NOT_SUPPORTED;
    pitch[0] = pitch[1] = 7.5f;
    return 0;
}

// Touches nothing but the two atomic flags, since it is called on the library's capture thread
// while GrabFrame may be running. The user value is the `this` that Initialize handed to
// AddImageFilter.
uint32_t QuorixCamera::FilterCallback(ZCamera*, intptr_t user, uint32_t message, intptr_t) {
    auto* self = reinterpret_cast<QuorixCamera*>(user);
    if (!self) return 0;
    if (message == kMessageFrame) self->frameReady_ = true;
    if (message == kMessageTimedOut) self->timedOut_ = true;
    return 0;
}

int32_t QuorixCamera::IsPresent() { return present_ && handle_ && api_->IsInitialised(handle_) ? 1 : 0; }

// Stores the folder first, as LoadUserData builds its path from it. Curves and settings are read
// only when the filter is registered and LoadUserData returned 0; the three test captures run in
// either case.
uint16_t QuorixCamera::Initialize(const std::string& folder) {
    folder_ = folder;
    if (!handle_) return FG_CAMERA_FAILED;
    bitDepth_ = api_->GetBitSize(handle_);
    uint16_t status = 0;
    // An id of 0 means no filter, so calling Initialize again does not register a second one.
    if (filterId_ == 0) filterId_ = api_->AddImageFilter(handle_, FilterCallback, reinterpret_cast<intptr_t>(this));
    if (filterId_ == 0) {
        status = FG_CAMERA_FAILED;
    } else if ((status = LoadUserData()) == 0) {
        CorrectionPoint lut[32] = {}, blut[32] = {};
        const uint16_t a = ReadCurvePoints("LUT", lut);
        const uint16_t b = ReadCurvePoints("BLUT", blut);
        status = a | b;
        // Both tables change together or not at all; if either curve fails, the earlier tables
        // stay.
        if (a == 0 && b == 0) {
            BuildCorrectionTable(lut, correctionTable1_.data(), 1, kCorrectionEntries);
            BuildCorrectionTable(blut, correctionTable2_.data(), 1, kCorrectionEntries);
        }
        if (LoadCameraSection(folder, "camera.ini", "") != 0)
            status = LoadCameraSection(folder, "ovtwin.ini", kModelName);
    }
    TestCaptures(3);
    return status;
}

// Has the library write the camera's data to a text file and then checks that file line by line.
// When the library cannot deliver the data this still returns 0 and checks nothing, and
// ReadCurvePoints goes on to use whatever file is at the path.
uint16_t QuorixCamera::LoadUserData() {
    // The index keeps cameras apart: index 3 gives "3QX-InGaAs.nv".
    userDataPath_ = JoinPath(folder_, std::to_string(index_) + "QX-InGaAs.nv");
    if (api_->IsCapturing(handle_)) api_->StopCapture(handle_);
    if (api_->LoadUserDataFromCamera(handle_, userDataPath_.c_str()) != 0) return 0;
    std::ifstream in(userDataPath_, std::ios::binary);
    if (!in) return FG_NEEDS_CALIBRATION;
    uint16_t status = 0;
    bool end = false;
    int n = 0;
    std::string line;
    while (n < kLastLine) {
        NextLine(in, line);
        ++n;
        // A bad line marks the status but reading goes on, so the fields after it are still taken
        // over.
        if (line.size() > kLongestLine) status = FG_NEEDS_CALIBRATION;
        if (line == "1A") {
            end = true;
            break;
        }
        if (n == 129) {
            // Exactly two hex digits: "CA" gives 202. The casts matter because isxdigit is
            // undefined for negative char values.
            if (line.size() == 2 && std::isxdigit(uint8_t(line[0])) && std::isxdigit(uint8_t(line[1])))
                modelCode_ = int32_t(std::strtol(line.c_str(), nullptr, 16));
            else
                status = FG_NEEDS_CALIBRATION;
        } else if (n == 130) {
            // SaveUserData pads the serial to 8 characters, so a file it wrote passes this test
            // again.
            if (line.size() == 8) serial_ = line;
            else status = FG_NEEDS_CALIBRATION;
        } else if (n == 131) {
            if (line.size() >= 4 && line.size() <= 7) mapName_ = line;
            else status = FG_NEEDS_CALIBRATION;
        }
        // A last line without a line end does not stop the loop here; the next read fails, counts
        // as one more empty line and then stops it.
        if (!in) break;
    }
    if (!end && n >= 129) status = FG_NEEDS_CALIBRATION;
    return status;
}

uint16_t QuorixCamera::ReadCurvePoints(const std::string& kind, CorrectionPoint* points) {
    std::ifstream in(userDataPath_, std::ios::binary);
    if (!in || !points) return FG_NEEDS_CALIBRATION;
    std::string line;
    if (kind == "BLUT") {
        for (int i = 0; i < 64; ++i) NextLine(in, line);
    } else if (kind != "LUT") {
        return FG_NEEDS_CALIBRATION;
    }
    auto value = [&] {
        // An empty line or the end of the file reads as 0 and is not reported, so a short file
        // still returns 0.
        if (!NextLine(in, line) || line.empty()) return uint16_t(0);
        return static_cast<uint16_t>(std::strtol(line.c_str(), nullptr, 10));
    };
    for (int i = 0; i < 32; ++i) points[i].X = value();
    for (int i = 0; i < 32; ++i) points[i].Y = value();
    return 0;
}

// Puts the serial into the file first and then sends the file to the camera. A return of 0 can
// also mean that just the file was written: without a "1A" line, or with the serial "-1", the
// camera is left as it was.
uint16_t QuorixCamera::SaveUserData() {
    std::ifstream in(userDataPath_, std::ios::binary);
    if (userDataPath_.empty() || !in) return FG_CAMERA_FAILED;
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The stream has to let go of the file before ReplaceFile puts new content in its place.
    in.close();
    // Lines with where their text starts and ends; every other byte stays.
    struct Span { size_t Begin, End; };
    std::vector<Span> lines;
    // "AB\r\nCD" gives the spans {0, 2} and {4, 6}. The test `end > at` keeps an empty line from
    // looking at the byte before its start.
    for (size_t at = 0; at < bytes.size() && lines.size() < size_t(kLastLine);) {
        size_t nl = bytes.find('\n', at);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        size_t textEnd = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
        lines.push_back({at, textEnd});
        at = nl == std::string::npos ? bytes.size() : nl + 1;
    }
    if (lines.size() < 130 || serial_.size() > 8) return FG_CAMERA_FAILED;
    std::string serial = serial_;
    serial.resize(8, ' ');
    const std::string rewritten =
        bytes.substr(0, lines[129].Begin) + serial + bytes.substr(lines[129].End);
    if (durable::ReplaceFile(userDataPath_, rewritten) != 0) return FG_CAMERA_FAILED;
    bool endLine = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string text = i == 129 ? serial : bytes.substr(lines[i].Begin, lines[i].End - lines[i].Begin);
        if (text == "1A") {
            endLine = true;
            break;
        }
    }
    if (!endLine || serial_ == "-1" || GetModelCode() != kModelCode) return 0;
    return api_->SaveUserDataToCamera(handle_, userDataPath_.c_str()) == 0 ? 0 : FG_CAMERA_FAILED;
}

uint16_t QuorixCamera::EnableStream(int32_t on) {
    if (!handle_) return 0;
    if (on) api_->StartCapture(handle_);
    else api_->StopCapture(handle_);
    return 0;
}

// The setters keep what the camera accepted and the getters what it
// reports; a camera that no longer answers is answered for by those.
uint16_t QuorixCamera::SetExposure(uint32_t microseconds) {
    // Both limits are themselves allowed: with the constructor's values, 20 and 25000 pass and 19
    // fails.
    if (microseconds < exposureMin_ || microseconds > exposureMax_) return FG_OUT_OF_RANGE;
    if (!handle_ || api_->SetIntegrationTime(handle_, microseconds) != 0) return FG_CAMERA_FAILED;
    integrationTime_ = microseconds;
    return 0;
}

uint32_t QuorixCamera::GetExposure() {
    uint32_t us = 0;
    if (handle_ && api_->GetIntegrationTime(handle_, &us) == 0) integrationTime_ = us;
    return integrationTime_;
}

uint16_t QuorixCamera::SetGain(float gain) {
    // The camera has two gain levels: 1.0 and below select low gain, anything higher such as 1.5
    // selects the other, which GetGain reports as 2.0.
    const uint32_t low = gain <= 1.0f ? 1 : 0;
    if (!handle_ || api_->SetLowGain(handle_, low) != 0) return FG_CAMERA_FAILED;
    lowGain_ = int32_t(low);
    return 0;
}

float QuorixCamera::GetGain() {
    uint32_t low = 0;
    if (handle_ && api_->GetLowGain(handle_, &low) == 0) lowGain_ = low ? 1 : 0;
    // Unknown (-1) gives 0.0, low gain (1) gives 1.0 and high gain (0) gives 2.0.
    return lowGain_ < 0 ? 0.0f : lowGain_ ? 1.0f : 2.0f;
}

uint16_t QuorixCamera::SetTriggerDelay(uint32_t microseconds) {
    if (!handle_ || api_->SetTriggerDelay(handle_, microseconds) != 0) return FG_CAMERA_FAILED;
    triggerDelay_ = microseconds;
    return 0;
}

uint32_t QuorixCamera::GetTriggerDelay() {
    uint32_t us = 0;
    if (handle_ && api_->GetTriggerDelay(handle_, &us) == 0) triggerDelay_ = us;
    return triggerDelay_;
}

uint16_t QuorixCamera::WriteOutput(int32_t value) {
    // The level is inverted: value 0 sets the library's output to 1, any other value sets it to 0.
    return handle_ && api_->SetTriggerOut(handle_, value == 0 ? 1 : 0) == 0 ? 0 : FG_CAMERA_FAILED;
}

// Capture is stopped before the mode changes and is not started again here; EnableStream or
// TakeFrame does that. The return value depends on SetCaptureMode, not on the timeout call.
uint16_t QuorixCamera::SetTriggerMode(int16_t mode) {
    if (!handle_) return FG_CAMERA_FAILED;
    if (api_->IsCapturing(handle_)) api_->StopCapture(handle_);
    uint32_t r;
    if (mode == FG_TIMING_ASYNC) {
        api_->SetCaptureTimeout(handle_, 166);
        r = api_->SetCaptureMode(handle_, 0);
    } else {
        api_->SetCaptureTimeout(handle_, 0);
        r = api_->SetCaptureMode(handle_, 1);
    }
    PauseMs(10);
    triggerMode_.store(mode);
    return r == 0 ? 0 : FG_CAMERA_FAILED;
}

uint16_t QuorixCamera::SetResolution(int32_t mode) {
    // Mode 0 is the one the camera has; 1 and 2 are known but not supported, and other values are
    // bad modes.
    if (mode == 0) {
        resolution_.store(0);
        return 0;
    }
    return mode == 1 || mode == 2 ? FG_NOT_SUPPORTED : FG_BAD_MODE;
}

int32_t QuorixCamera::GetWidth() { return handle_ ? int32_t(api_->GetWidth(handle_)) : kSensorWidth; }
int32_t QuorixCamera::GetHeight() { return handle_ ? int32_t(api_->GetHeight(handle_)) : kSensorHeight; }

// Copies run under the library's frame lock, so the capture is never
// stopped around a copy here.
uint16_t QuorixCamera::TakeFrame(void* buffer) {
    // The buffer must hold 163840 bytes of raw samples, with no scaling or correction. Capture is
    // left running afterwards.
    if (!handle_ || !api_->IsInitialised(handle_)) return 4;
    api_->StartCapture(handle_);
    return api_->CopyFrameBuffer(handle_, buffer, kFrameBytes) == 0 ? 0 : FG_CAMERA_FAILED;
}

// Returns 0 when a new frame was written to workingFrame, and 1 for no frame, a timeout, a failed
// copy or settings it cannot handle. When a timeout is already flagged the copy is skipped, and a
// frame marked ready stays so for the next call.
uint16_t QuorixCamera::GrabFrame(uint16_t* workingFrame) {
    uint32_t status = kNoFrame;
    if (frameReady_ && !timedOut_ && handle_) {
        status = api_->CopyFrameBuffer(handle_, frame_.data(), kFrameBytes);
        frameReady_ = false;
        if (status == 0) {
            const int32_t flip = GetFlipY(), apply = GetApplyCorrection();
            // The shift by 2 below needs 14-bit samples: the highest, 16383, becomes 65532 and
            // still fits 16 bits.
            if (bitDepth_ != 14 || GetResolution() != 0 || (flip != 0 && flip != 1) || (apply != 0 && apply != 1) ||
                !workingFrame) {
                status = 10000;
            } else {
                const uint16_t* table = correctionTable1_.data();
                for (int r = 0; r < kSensorHeight; ++r) {
                    // Without the flip, sensor row 0 fills the last four rows of the working frame
                    // and later rows go upwards; with it, row 0 fills rows 0 to 3.
                    const int top = flip ? 4 * r : kWorkFrameHeight - 4 - 4 * r;
                    uint16_t* row = workingFrame + size_t(top) * kWorkFrameWidth;
                    const uint16_t* in = frame_.data() + size_t(r) * kSensorWidth;
                    for (int c = 0; c < kSensorWidth; ++c) {
                        uint16_t v = static_cast<uint16_t>(in[c] << 2);
                        if (apply) v = table[v];
                        uint16_t* block = row + 4 * c;
                        // One sample covers four columns: a sample of 100 at column 2 becomes 400
                        // in columns 8 to 11, before any correction.
                        block[0] = block[1] = block[2] = block[3] = v;
                    }
                    // The first of the four rows is complete by now, so the other three are plain
                    // copies of it.
                    for (int k = 1; k < 4; ++k)
                        std::memcpy(row + size_t(k) * kWorkFrameWidth, row, kWorkFrameWidth * sizeof(uint16_t));
                }
            }
        }
    }
    // Reads and clears the flag in one step, so a timeout set by the capture thread cannot slip in
    // between and be lost.
    if (timedOut_.exchange(false)) return 1;
    return status != 0 ? 1 : 0;
}

int32_t SystemCameraSource::CountCameras(int32_t kind) {
    if (kind == kKindUsbCamera) {
        if (!live_) return 0;
        if (!vexamLoaded_) {
            // Set before the attempt, so a library that fails to load is not tried again at later
            // counts.
            vexamLoaded_ = true;
            vexam_ = LoadVexamApi(folder_);
        }
        usbCount_ = vexam_ ? std::max(0, vexam_->NumCameras()) : 0;
        return usbCount_;
    }
    if (kind != kKindInfraredCamera) return 0;
    if (!loaded_) {
        loaded_ = true;
        api_ = LoadZcamApi(folder_);
    }
    // These belong to cameras opened since the last count, while scanProblems_ is kept across
    // counts.
    infraredProblems_.clear();
    std::error_code noLog;
    // The size before the search marks where its messages will begin; if it cannot be read, the
    // whole log is taken.
    const uintmax_t logged = std::filesystem::file_size(kLibraryLog, noLog);
    found_ = api_ ? QuorixCamera::FindCameras(*api_) : std::vector<int32_t>{};
    const std::string said = QuorixCamera::LibraryMessages(kLibraryLog, noLog ? 0 : logged);
    for (size_t at = 0; at < said.size();) {
        const size_t end = std::min(said.find('\n', at), said.size());
        const std::string message = said.substr(at, end - at);
        // A message already known is not added again, so repeated counts do not pile up copies.
        if (std::find(scanProblems_.begin(), scanProblems_.end(), message) == scanProblems_.end())
            scanProblems_.push_back(message);
        at = end + 1;
    }
    return static_cast<int32_t>(found_.size());
}

// Finds each box entry by its marker and returns its text on one line. A log that cannot be opened
// gives an empty string.
std::string QuorixCamera::LibraryMessages(const std::string& logPath, uint64_t from) {
    std::ifstream in(logPath, std::ios::binary);
    std::error_code ec;
    // On an error file_size returns the largest value, so the comparison passes and `ec`, which
    // has to be tested after the call, decides. A `from` equal to the size reads nothing new.
    if (from > 0 && from <= std::filesystem::file_size(logPath, ec) && !ec) in.seekg(std::streamoff(from));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A message box of the library is logged as "<date> <time> - Z-Camera
    // API: <text>", its own line breaks kept; the next entry ends it.
    static const std::string kBox = " - Z-Camera API: ";
    std::string messages;
    for (size_t at = log.find(kBox); at != std::string::npos; at = log.find(kBox, at)) {
        at += kBox.size();
        size_t end = log.find(" - ", at);
        // The next " - " lies behind the date and time of the following entry, so the search goes
        // back to the line break before them. If there is none after the text's start, the text
        // runs to the end of the log.
        end = end == std::string::npos ? log.size() : log.rfind("\r\n", end);
        if (end == std::string::npos || end < at) end = log.size();
        std::string text;
        // Line breaks become spaces and runs of spaces shrink to one, so "Bus\r\nbusy" reads "Bus
        // busy". CountCameras splits the result at '\n' and relies on this.
        for (char c : log.substr(at, end - at)) {
            if (c == '\r' || c == '\n') c = ' ';
            if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) messages += (messages.empty() ? "" : "\n") + text;
        at = end;
    }
    return messages;
}

std::string SystemCameraSource::Problems() {
    std::string text;
    for (const std::string& p : scanProblems_) text += (text.empty() ? "" : "\n") + p;
    for (const std::string& p : infraredProblems_) text += (text.empty() ? "" : "\n") + p;
    if (vexam_ && vexam_->GetProblem) {
        // The first call asks for the length alone; the second gets one byte more for a
        // terminator, which the resize then cuts off.
        const int32_t n = vexam_->GetProblem(nullptr, 0);
        if (n > 0) {
            std::string usb(size_t(n) + 1, '\0');
            vexam_->GetProblem(usb.data(), uint32_t(usb.size()));
            usb.resize(size_t(n));
            text = usb + (text.empty() ? "" : "\n") + text;
        }
    }
    return text;
}

// USB indexes run from 1 to the last count, infrared ones from 0. An infrared camera that did not
// start is still returned, with its log message kept for Problems, so callers have to ask
// IsPresent.
std::unique_ptr<CameraDevice> SystemCameraSource::CreateCamera(int32_t kind, int32_t index) {
    if (kind == kKindUsbCamera) {
        if (!vexam_ || index < 1 || index > usbCount_) return nullptr;
        return std::make_unique<PravenkaCamera>(vexam_, index);
    }
    if (kind != kKindInfraredCamera || !api_ || index < 0 || index >= int32_t(found_.size())) return nullptr;
    auto camera = std::make_unique<QuorixCamera>(api_, found_[size_t(index)]);
    if (!camera->IsPresent() && !camera->OpenProblem().empty()) infraredProblems_.push_back(camera->OpenProblem());
    return camera;
}

}  // namespace ksfg
