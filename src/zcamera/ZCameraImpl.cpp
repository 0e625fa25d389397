/*
 * Runs one camera from connection to close, with a worker thread that grabs frames, regulates the
 * cooler and reconnects after a loss. A frame goes from the grabber into the 16-bit buffer,
 * through the device's post-processing and the filter chain, and then into the 8-bit and 32-bit
 * display buffers that callers copy. The flags initialised_, capturing_, resumeCapture_ and
 * closing_ steer the thread, while cameraLock_ guards frames, settings and statistics. Where locks
 * nest, frameLock_ or temperatureLock_ is taken before cameraLock_. Both cameraLock_ and
 * temperatureLock_ must be recursive, since methods holding them call others that lock again.
 */
#include "zcamera/ZCameraImpl.h"

#include <cstring>

#include <optional>
#include <new>

#include <unistd.h>

#include "durable.h"
#include "zcamera/ZPause.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/ZUiThread.h"

namespace zcam {

namespace {

constexpr const char* kVersionText = "1, 2, 0, 2005";

// The time of the last failed reconnect scan, shared by all cameras.
std::mutex gScanLock;
// Empty means no failed scan is remembered, so Reconnect may scan at once.
std::optional<std::chrono::steady_clock::time_point> gLastFailedScan;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Products for which StopCapture sends an abort command and afterwards resets the device's mode
// and buffers.
bool AbortProduct(uint32_t product) {
    return product == 0x8108 || product == 0x8109 || product == 0x8110 || product == 0x8111;
}

}  // namespace

// Drops the remembered failure, so the next Reconnect does not wait out the rest of its five
// seconds.
void ZCameraImpl::ResetReconnectClock() {
    std::lock_guard lock(gScanLock);
    gLastFailedScan.reset();
}

// Builds the camera in dependency order: settings, buffers, readout, device, connection, grabber,
// and the thread last, because its first pass already uses the chain, the device and the buffers.
// A camera that does not connect still yields a complete object, whose thread makes idle passes.
ZCameraImpl::ZCameraImpl(uint32_t index, ZC_ProgressCallback callback, intptr_t user) {
    S.Trace.SetDebug(true);
    DeleteCameraLog();
    // What a write of an earlier run left when it was killed (saved
    // settings, an extracted pack); a running process's files stay.
    for (const char* folder : {"data", "settings"}) durable::SweepTemporaries(folder, durable::kStaleTemporaryAge);
    char host[256] = "";
    // The array starts zeroed and its last byte is kept out of the call, so the name stays
    // terminated even when it is cut.
    gethostname(host, sizeof host - 1);
    S.Trace.Log("Z-Camera [version %s] [built on %s at %s]", kVersionText, host, __DATE__ " " __TIME__);
    S.Trace.Trace("Creating critical section");
    zcam::SetProgressCallback(callback, user);
    chain_ = std::make_unique<ZFilterChain>(this, cameraLock_, [this] { ClearStatistics(); });
    CameraIndex = index;
    S.CameraIndex = index;
    SetInitialised(false);
    S.Trace.Trace("Setting defaults");
    zcam::SetDefaults(S);
    S.Trace.Trace("Allocating buffers");
    {
        std::lock_guard lock(cameraLock_);
        AllocateBuffers();
    }
    S.Trace.Trace("Spawning readout chip instance");
    readout_ = MakeReadout(S.ReadoutSelector, this);
    S.Trace.Trace("Spawning camera device instance");
    device_ = MakeDevice(S.Family, this);
    S.Trace.Trace("Connecting to the camera");
    device_->Connect();
    // The hook is stored in the transport itself, so it can be set once Connect has opened one,
    // not before.
    InstallLogHook();
    grabber_ = MakeGrabber(this);
    if (grabber_) grabber_->Open();
    S.Trace.Trace("Initialising the camera");
    // The flag was cleared above, so true here means the connection steps set it. A failed
    // initialisation takes it back, and the methods that check the flag then refuse to work.
    if (initialised_ && InitialiseCamera() != 0) SetInitialised(false);
    S.Trace.Trace("Spawning frame grabber thread");
    thread_ = std::make_unique<ZCamThread>(*this);
    thread_->Start();
    S.Trace.Trace("Camera object created.");
}

// Ends the thread before releasing what it uses. closing_ has to be set before Join, or the
// thread's loop would not end; the device and grabber must outlive CloseCamera, which calls both.
ZCameraImpl::~ZCameraImpl() {
    SetInitialised(false);
    closing_ = true;
    // Any thread may delete the camera: the capture thread is joined, not
    // waited for on a hand-over mutex of the constructing thread.
    if (thread_) thread_->Join();
    for (int32_t id : chain_->Ids()) chain_->Remove(id);
    S.Trace.Trace("--- Close camera");
    CloseCamera();
    S.Trace.Trace("--- Free readout impl");
    readout_.reset();
    S.Trace.Trace("--- Free device impl");
    device_.reset();
    grabber_.reset();
    S.Trace.Trace("Deleted camera object");
}

// Reserves memory for the largest frame but builds the display for the current window, so a
// smaller window needs no new allocation. Callers hold cameraLock_, since the capture pass writes
// into these buffers. Throws std::bad_alloc when the memory is not available.
void ZCameraImpl::AllocateBuffers() {
    if (!buffers_.Allocate(S.MaxWidth, S.MaxHeight)) throw std::bad_alloc();
    display_.Build(S.Width, S.Height, GetMaxPixelValue());
    S.Trace.Trace("Frame buffers allocated");
}

void ZCameraImpl::ApplyGeometry() {
    std::lock_guard lock(cameraLock_);
    AllocateBuffers();
    // Setting the mode to its present value looks idle, but it passes on the current maximum pixel
    // value, which the palette depends on.
    display_.SetColourMode(display_.ColourMode(), GetMaxPixelValue());
}

uint32_t ZCameraImpl::InitialiseCamera() {
    S.Trace.Trace("Initialising camera");
    device_->InvalidateWindow();
    readout_->Initialise();
    const uint32_t r = device_->InitCamera();
    // Picks the mode StartCapture falls back on when the caller chose none: 1 where the camera's
    // row allows continuous capture, otherwise 2.
    if (S.Row().Continuous) {
        S.DefaultCaptureMode = 1;
        S.Trace.Trace("Automatically enabling continuous mode.");
    } else {
        S.DefaultCaptureMode = 2;
        S.Trace.Trace("Automatically enabling software trigger mode.");
    }
    return r;
}

// The device is closed while the transport is still open, then the grabber, then the transport.
// Clearing S.Transport afterwards keeps Reconnect from closing it a second time.
uint32_t ZCameraImpl::CloseCamera() {
    S.Trace.Trace("Closing camera");
    const uint32_t r = device_->CloseCamera();
    if (grabber_) grabber_->Close();
    if (S.Transport) {
        // Holds the low 32 bits of the pointer for the log alone; taken before the close so that
        // both log lines show the same number.
        const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(S.Transport));
        S.Trace.Trace("> ZCC_Close(0x%X)", handle);
        ZCC_Close(S.Transport);
        S.Transport = nullptr;
        S.Trace.Trace("< ZCC_Close(0x%X)", handle);
    }
    S.Trace.Trace("Close: Finished");
    return r;
}

// The lambda captures nothing, so it converts to a plain function pointer, and the camera travels
// in LogUser. That is a bare pointer to this object, so the transport must be closed before the
// camera is gone.
void ZCameraImpl::InstallLogHook() {
    if (!S.Trace.Debug() || !S.Transport) return;
    S.Transport->Log = [](void* user, const char* text) {
        static_cast<ZCameraImpl*>(user)->S.Trace.Trace("[ZCCAPI] %s", text);
    };
    S.Transport->LogUser = this;
}

// Packs the bytes into 16-bit words, high byte first: 0xFF, 0x80 is stored as 0xFF80. An odd last
// byte is dropped, and once commandLog_ is full further words are ignored.
void ZCameraImpl::CommandLogHook(void* user, const uint8_t* bytes, int32_t count) {
    auto* camera = static_cast<ZCameraImpl*>(user);
    for (int32_t i = 0; i + 1 < count && camera->commandLogCount_ < camera->commandLog_.size(); i += 2)
        camera->commandLog_[camera->commandLogCount_++] = static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
}

// Repeats the constructor's connect, hook and grabber steps for a device object that already
// exists. The hook must be set again because a reconnect brings a new transport.
bool ZCameraImpl::Reattach() {
    const bool r = device_->Connect();
    InstallLogHook();
    grabber_ = MakeGrabber(this);
    if (grabber_) grabber_->Open();
    return r;
}

// Looks for the lost camera by product number, starting at index 0 because it may come back under
// another index, then initialises it and resumes capture. Runs on the camera thread, called from
// Entry.
void ZCameraImpl::Reconnect() {
    if (closing_) return;
    if (S.Transport) {
        ZCC_Close(S.Transport);
        S.Transport = nullptr;
    }
    {
        std::lock_guard lock(gScanLock);
        // For five seconds after a failed scan this returns early. resumeCapture_ stays set, so
        // Entry calls again after its next pass and the scan is repeated once the time is up.
        if (gLastFailedScan && std::chrono::steady_clock::now() - *gLastFailedScan < std::chrono::milliseconds(5000))
            return;
    }
    const uint32_t start = CameraIndex;
    bool found = false;
    // The range reaches ten past the old index: a camera last seen at 2 is sought at 0 to 12. Each
    // miss costs a 250 ms pause, and closing_ is tested so that the destructor's Join does not
    // wait for the whole scan.
    for (uint32_t index = 0; index <= start + 10 && !closing_; ++index) {
        CameraIndex = S.CameraIndex = index;
        reconnecting_ = true;
        uint16_t product = 0;
        uint32_t serial = 0;
        // Compares the low 16 bits of the product number, the width ZC_RegCam reports. A match
        // alone is not enough: initialised_ must also be true after Reattach, otherwise the scan
        // goes on.
        if (ZC_RegCam(index, 0, &product, &serial) == 0 && product == (S.Row().ProductId & 0xFFFF)) {
            Reattach();
            if (initialised_) {
                found = true;
                break;
            }
        }
        PauseMs(250);
    }
    if (!found) {
        // Puts the old index back, since the loop has overwritten it and the next scan derives its
        // range from it.
        CameraIndex = S.CameraIndex = start;
        std::lock_guard lock(gScanLock);
        gLastFailedScan = std::chrono::steady_clock::now();
        return;
    }
    InitialiseCamera();
    bool answered = false;
    // Polls up to 500 times with a 1 ms pause between tries. A status of 0xFFFF counts as no
    // answer even when the call itself succeeds.
    for (int i = 0; i < 500 && !answered; ++i) {
        uint16_t status = 0xFFFF;
        if (ZCC_GetStatus(S.Transport, &status) == 0 && status != 0xFFFF) answered = true;
        else PauseMs(1);
    }
    reconnecting_ = false;
    if (!answered) {
        S.Trace.Log("Camera reboot failed!");
        return;
    }
    // StartCapture returns at once when this flag is set, so it must be clear for capture to be
    // started on the new connection.
    capturing_ = false;
    StartCapture();
    S.Trace.Log("Camera rebooted!");
}

// Selects the register by command and then reads its content through the status word: address 0x12
// sends 0xFD12. The last two commands set the selection back to address 0. The result is 0 when
// the camera is not initialised or the read fails, so a caller cannot tell that from a stored 0.
uint16_t ZCameraImpl::ReadFPGAValue(uint8_t address) {
    if (!initialised_) return 0;
    CmdFPGA(0xFCFF, "Read FPGA value");
    CmdFPGA(static_cast<uint16_t>(0xFD00 | address), "Read FPGA value");
    PauseMs(1);
    uint16_t word = 0;
    if (ZCC_GetStatus(S.Transport, &word) != 0) word = 0;
    CmdFPGA(0xFCFF, "Read FPGA value");
    CmdFPGA(0xFD00, "Read FPGA value");
    PauseMs(1);
    return word;
}

bool ZCameraImpl::CaptureArm() {
    S.Trace.Trace("CC_CaptureArm(%x);", 0);
    return S.Transport && ZCC_CmdFPGA(S.Transport, 0xFF80) == 0;
}

// ---- capture ----

void ZCamThread::Start() {
    thread_ = std::thread([this] { Entry(); });
}

void ZCamThread::Join() {
    if (thread_.joinable()) thread_.join();
}

// Each turn makes one pass, either a capture or an idle one, and then checks for a lost camera.
// The camera lock is released before the pauses, which gives callers their chance to take it.
void ZCamThread::Entry() {
    ZCameraImpl& c = camera_;
    c.S.Trace.Trace("Thread entry");
    bool wasInitialised = false;
    while (!c.closing_) {
        c.S.Trace.Trace("Pulse frame");
        // A pass that starts capturing on a live camera is capture the caller
        // asked for; a loss in the pass does not forget it. Capture started
        // while the pass runs begins with the next one, so a pass that
        // captures has always marked it (stopped meanwhile, it grabs nothing).
        const bool capturing = c.capturing_;
        if (c.initialised_) {
            wasInitialised = true;
            if (capturing) c.resumeCapture_ = true;
            c.RegulateTemperature();
        }
        // Tests the flag again because StopCapture clears it without waiting for the lock,
        // possibly while the temperature was being regulated.
        if (capturing && c.capturing_) {
            uint32_t r = 0;
            {
                std::lock_guard lock(c.cameraLock_);
                r = c.GrabFrame(false);
            }
            // Without this pause a grab that is refused at once, for example for lack of a
            // required board, would make the loop spin.
            if (r != 0) PauseMs(50);
            // A caller waiting for the lock to copy the frame gets it before
            // the next pass (the lock is not fair; the pass would take it again).
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            while (c.copyWaiting_ > 0 && !c.closing_ && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        } else {
            {
                std::lock_guard lock(c.cameraLock_);
                c.idlePass_ = true;
                c.ProcessIdleFrame();
            }
            PauseMs(50);
        }
        // Reconnects when the camera had been live, capture was wanted and the connection is now
        // lost. After StopCapture resumeCapture_ is false, so a loss then starts no scan.
        if (!c.initialised_ && wasInitialised && c.resumeCapture_ && !c.closing_) c.Reconnect();
    }
    c.S.Trace.Trace("Waiting for camera instance to close...");
    c.S.Trace.Trace("Thread exiting...");
}

uint32_t ZCameraImpl::FetchTimeoutMs() const {
    return FetchTimeout(captureTimeout_, S.IntegrationTime, S.CaptureMode);
}

// Takes the lock itself, so callers need not hold it. Without a grabber the counters run on and
// just the rate average is emptied.
void ZCameraImpl::ClearStatistics() {
    std::lock_guard lock(cameraLock_);
    if (grabber_) frameCount_ = ringFrameCount_ = frameRate_ = totalFrameTime_ = lastFrameTime_ = 0;
    rateAverage_.Clear();
}

// Needs a grabber. The start time is taken anew so that the next frame is not charged with the
// time before the restart.
void ZCameraImpl::RestartRing() {
    bufferIndex_ = 0;
    grabber_->BurstStart();
    grabStart_ = Clock::now();
}

// A ring is read by index: the buffer mode says which frame comes next. An
// index that is not inside the ring starts the ring again at 0.
uint32_t ZCameraImpl::FetchFromRing(uint16_t* frame, uint32_t bytes, uint32_t timeout) {
    // Tells GrabFrame to use the ring's way of timing for this frame.
    ringStatistics_ = true;
    if (bufferMode_ < 0 && bufferIndex_ >= grabber_->GetMaxBlocks()) RestartRing();
    const uint32_t r =
        grabber_->Fetch(static_cast<int32_t>(bufferIndex_), frame, bytes, S.CaptureMode == 0 ? 0 : timeout);
    // When the index moves by itself, a timeout starts the ring again and reports success, so
    // GrabFrame does not handle it as a communication error.
    if (r == ZC_ERR_TIMEOUT && bufferMode_ < 0) {
        RestartRing();
        return 0;
    }
    // A mode of 0 or more pins the index to that buffer, -1 steps to the following one, and other
    // negative values ask the board. With 4 blocks, index 3 and mode -1, next becomes 4, which is
    // outside the ring, so it restarts at 0.
    uint32_t next = bufferMode_ >= 0 ? static_cast<uint32_t>(bufferMode_)
                    : bufferMode_ == -1 ? bufferIndex_ + 1
                                        : grabber_->GetBlockProgress();
    if (next >= grabber_->GetMaxBlocks()) {
        RestartRing();
        next = 0;
    }
    bufferIndex_ = next;
    frameCount_ = next;
    return 0;
}

// Makes one capture pass: fetch, post-process, invert, filter, convert for display, count. The
// caller holds cameraLock_, so filters are notified with it held. With discard set the frame is
// zeroed instead of being filtered.
uint32_t ZCameraImpl::GrabFrame(bool discard) {
    const uint32_t timeout = FetchTimeoutMs();
    if (!initialised_ || !capturing_) return ZC_ERR_NOT_INITIALISED;
    if (S.Row().NeedsBoard && !grabber_) return ZC_ERR_NOT_SUPPORTED;
    const uint32_t bytes = GetFrameSizeInBytes();
    uint16_t* frame = buffers_.Frame16();
    // After a timeout the earlier start time is kept, so the frame that finally arrives is timed
    // over the whole wait.
    if (!timedOut_) grabStart_ = Clock::now();
    device_->PreGrabFrame();
    uint32_t r = 0;
    ringStatistics_ = false;
    if (grabber_ && grabber_->HasFrameRing()) {
        r = FetchFromRing(frame, bytes, timeout);
    } else if (grabber_) {
        // The fetch lands in the spare buffer: a frame that arrives short
        // never replaces the last whole one.
        // A line camera's frame is its raw lines, into its work buffer when
        // the image is composed from them.
        uint16_t* spare = buffers_.Spare16();
        uint16_t* destination = spare;
        uint32_t size = bytes, wait = timeout;
        int32_t lines = 0;
        // For a line camera both size and patience grow with the count: 4 lines mean 4096 bytes
        // and four times the timeout.
        if (device_->GetNumberOfLines(&lines) == 0 && lines > 0) {
            size = static_cast<uint32_t>(lines) * 1024;
            wait = timeout * static_cast<uint32_t>(lines);
            if (uint16_t* work = device_->WorkBuffer()) destination = work;
        }
        r = grabber_->Fetch(-1, destination, size, wait);
        if (S.Row().Samples == 2 && r == 0) {
            if (S.CaptureMode == 2) device_->PreGrabFrame();
            const size_t advance = static_cast<size_t>(size) * (lines > 0 ? lines : 1) /
                                   (static_cast<size_t>(S.Height) * 2);
            r = grabber_->Fetch(-1, destination + advance, size, wait);
        }
        // Swaps when the fetch succeeded into the spare buffer. frame must be read again
        // afterwards, because the old pointer now belongs to the spare. Data in the work buffer is
        // left to PstGrabFrame.
        if (r == 0 && destination == spare) {
            buffers_.SwapSpare();
            frame = buffers_.Frame16();
        }
    }
    // Leaves before post-processing, filters and statistics, so the last whole frame stays on
    // display. Returning 0 spares the thread its 50 ms error pause.
    if (r == ZC_ERR_SHORT_FRAME) {
        ++droppedFrames_;
        S.Trace.Trace("*** Short frame dropped");
        timedOut_ = false;
        return 0;
    }
    device_->PstGrabFrame(r == 0);
    if (r != 0) {
        S.Trace.Log("*** Communications error during frame grabbing (%s).", usb::ActiveBackend().ErrorText().c_str());
        if (r == ZC_ERR_TIMEOUT) timedOut_ = true;
        // Decides whether an error means the camera is gone. Modes 0, 2 and 4, a shifted window, a
        // discard pass or a timeout set by the caller rule that out. Clearing initialised_ here is
        // what makes Entry call Reconnect, since resumeCapture_ is still set.
        if ((r == ZC_ERR_TIMEOUT || r == ZC_ERR_FAILED) && S.X == 0 && S.Y == 0 && S.CaptureMode != 0 &&
            S.CaptureMode != 2 && S.CaptureMode != 4 && !discard && captureTimeout_ == 0 && capturing_) {
            SetInitialised(false);
            capturing_ = false;
            S.CaptureModeSet = false;
        }
    } else {
        timedOut_ = false;
        ClearFrameMarkers(frame, static_cast<size_t>(S.Width) * S.Height);
    }
    fetchEnd_ = Clock::now();
    const size_t pixels = static_cast<size_t>(S.Width) * S.Height;
    if (S.Row().SoftwareInversion) {
        const uint32_t max = GetMaxPixelValue();
        // Mirrors the value within the pixel range: with a maximum of 4095 a reading of 95 becomes
        // 4000. StartCapture leaves SetImageInvert uncalled for these cameras.
        for (size_t i = 0; i < pixels; ++i) frame[i] = static_cast<uint16_t>(max - frame[i]);
    }
    if (r == ZC_ERR_TIMEOUT) {
        chain_->Notify(FltTimeout);
    } else if (discard) {
        std::memset(frame, 0, bytes);
    } else {
        chain_->Notify(FltProcess);
        chain_->Notify(FltFrameDone);
    }
    filtersEnd_ = Clock::now();
    display_.ConvertFrame(frame, pixels, S.Shift, buffers_.Frame8(), buffers_.Frame32());
    // A timed-out pass counts no frame. It also skips the stop for mode 4 below, so a single shot
    // keeps waiting in the next pass.
    if (r == ZC_ERR_TIMEOUT) return 0;
    if (ringStatistics_) {
        // That board's ring times a frame from the end of the grab before it.
        const bool fromLastEnd = grabber_->IsNationalInstruments() && ringFrameCount_ != 0;
        const double frameTime = Seconds(filtersEnd_ - (fromLastEnd ? grabEnd_ : grabStart_));
        totalFrameTime_ += frameTime;
        lastFrameTime_ = frameTime;
        lastTransferTime_ = Seconds(fetchEnd_ - grabStart_);
        ringFrameCount_ += 1;
        // The ring's rate is frames over total time, 10 frames in 0.5 s giving 20, and is then
        // averaged. The branch below averages single-frame rates instead, 0.02 s giving 50.
        if (totalFrameTime_ > 0) frameRate_ = rateAverage_.Add(ringFrameCount_ / totalFrameTime_);
    } else {
        const double frameTime = Seconds(filtersEnd_ - grabStart_);
        frameCount_ += 1;
        if (frameTime > 0) frameRate_ = rateAverage_.Add(1.0 / frameTime);
        totalFrameTime_ += frameTime;
        lastFrameTime_ = frameTime;
        lastTransferTime_ = Seconds(fetchEnd_ - grabStart_);
    }
    // Mode 4 is a single shot, so the first frame ends the capture. StopCapture takes cameraLock_
    // again on this same thread.
    if (S.CaptureMode == 4) StopCapture();
    grabEnd_ = Clock::now();
    return 0;
}

// Runs the filters and the display conversion over the last frame while nothing is captured, so
// changed filters or palettes still show. The times cover this processing, not the thread's pause
// between passes.
uint32_t ZCameraImpl::ProcessIdleFrame() {
    grabStart_ = Clock::now();
    chain_->Notify(FltProcess);
    chain_->Notify(FltFrameDone);
    display_.ConvertFrame(buffers_.Frame16(), static_cast<size_t>(S.Width) * S.Height, S.Shift, buffers_.Frame8(),
                          buffers_.Frame32());
    filtersEnd_ = Clock::now();
    lastFrameTime_ = Seconds(filtersEnd_ - grabStart_);
    lastTransferTime_ = 0;
    totalFrameTime_ += lastFrameTime_;
    if (totalFrameTime_ > 0) frameRate_ = frameCount_ / totalFrameTime_;
    frameCount_ += 1;
    return 0;
}

// Holds the lock throughout, so the thread cannot grab before the device, the block size and the
// ring are ready, although capturing_ is set earlier.
void ZCameraImpl::StartCapture() {
    std::lock_guard lock(cameraLock_);
    if (!initialised_) {
        S.Trace.Trace("!StartCapture! Camera not initialised");
        return;
    }
    S.Trace.Trace("StartCapture() called");
    if (capturing_) {
        S.Trace.Trace("Already running!");
        return;
    }
    S.Trace.Trace("Calling InitCapture");
    device_->InitCapture();
    // A mode set by the caller serves one start; the next start applies the default again.
    if (S.CaptureModeSet) {
        S.Trace.Trace("A capture mode was already set");
    } else {
        S.Trace.Trace("Setting default capture mode");
        SetCaptureMode(S.DefaultCaptureMode);
    }
    // Must come after the branch above, because SetCaptureMode sets the flag itself and the
    // default would otherwise pass for the caller's choice.
    S.CaptureModeSet = false;
    if (!S.Row().SoftwareInversion) device_->SetImageInvert(S.Row().HardwareInversion != 0);
    capturing_ = true;
    device_->StartCapture();
    if (grabber_) {
        grabber_->SetBlockSize(GetFrameSizeInBytes());
        if (bufferMode_ < 0) {
            bufferIndex_ = 0;
            grabber_->BurstStart();
        }
    }
    // With no grabber to fetch the frame, the shot is triggered and waited out here: an
    // integration time of 20000 us gives a pause of 70 ms. GrabFrame would refuse such a camera.
    if (S.Row().NeedsBoard && !grabber_ && S.CaptureMode == 4) {
        CmdFPGA(0xFF80, "C_START");
        PauseMs(S.IntegrationTime / 1000 + 50);
        StopCapture();
    }
    captureStart_ = Clock::now();
    ClearStatistics();
    S.Trace.Trace("Startcapture finished");
}

// Clears the flags before asking for the lock, since the thread may hold it for a whole fetch. The
// first abort command goes out unlocked for the same reason and is repeated under the lock. The
// call then keeps the lock through a 100 ms pause.
void ZCameraImpl::StopCapture() {
    S.Trace.Trace("> %s", "ZCameraImpl::StopCapture");
    resumeCapture_ = false;
    if (!initialised_) {
        S.Trace.Trace("Camera not initialised");
        S.Trace.Trace("< %s", "ZCameraImpl::StopCapture");
        return;
    }
    const bool was = capturing_;
    const bool abort = AbortProduct(S.Row().ProductId & 0xFFFF);
    if (was) {
        S.Trace.Trace("*** Trying to abort");
        capturing_ = false;
        if (abort) CmdFPGA(0xFFFC, "Capture Abort");
    }
    std::lock_guard lock(cameraLock_);
    if (was && abort) CmdFPGA(0xFFFC, "Capture Abort");
    // Cleared once more because another thread may have started capture while this one waited for
    // the lock.
    capturing_ = false;
    device_->StopCapture();
    if (was && abort) {
        // Goes straight to the device, so S.CaptureMode keeps its value. With the flag cleared,
        // the next start sends a mode again.
        device_->SetCaptureMode(2);
        S.CaptureModeSet = false;
        device_->ClearBuffers();
    }
    PauseMs(100);
    if (grabber_) grabber_->BurstAbort();
    S.Trace.Trace("< %s", "ZCameraImpl::StopCapture");
}

// The mode has to be set after the stop: StopCapture can clear CaptureModeSet, and StartCapture
// would then replace mode 4 with the default. GrabFrame ends the capture after one frame.
void ZCameraImpl::CaptureImage() {
    if (!initialised_) return;
    if (capturing_) StopCapture();
    SetCaptureMode(4);
    StartCapture();
}

uint32_t ZCameraImpl::SetCaptureTimeout(int32_t ms) {
    captureTimeout_ = ClampCaptureTimeout(ms);
    return 0;
}

// Changes the window and then, in this order, rebuilds the display, adapts the ring, tells the
// filters and clears the statistics, so the filters are notified when the display already has the
// new size. Without a live camera the size is still applied to the buffers, yet the result is
// ZC_ERR_NOT_INITIALISED.
uint32_t ZCameraImpl::SetWindowOfInterest(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    std::lock_guard frame(frameLock_);
    std::lock_guard lock(cameraLock_);
    if (!initialised_) {
        S.Trace.Trace("!SetWindowOfInterest! Camera not initialised, setting display mode...");
        ApplyDisplayMode(x, y, width, height);
        return ZC_ERR_NOT_INITIALISED;
    }
    // That board's ring is rebuilt for a new size only while it is stopped.
    const bool restart = grabber_ && grabber_->IsNationalInstruments() && capturing_;
    if (restart) StopCapture();
    const uint32_t r = device_->SetWindowOfInterest(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                                    static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    display_.Build(S.Width, S.Height, GetMaxPixelValue());
    if (grabber_ && grabber_->IsNationalInstruments()) {
        grabber_->SetBlockSize(GetFrameSizeInBytes());
        if (restart) StartCapture();
    } else if (grabber_ && bufferMode_ < 0 && bufferIndex_ != 0) {
        bufferIndex_ = 0;
        grabber_->SetBlockSize(GetFrameSizeInBytes());
        grabber_->BurstStart();
    }
    chain_->Notify(FltGeometryChanged);
    ClearStatistics();
    return r;
}

// Sets the maximum size along with the current one, because AllocateBuffers takes its dimensions
// from the maximum.
void ZCameraImpl::ApplyDisplayMode(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    S.X = x;
    S.Y = y;
    S.Width = S.MaxWidth = static_cast<uint16_t>(width);
    S.Height = S.MaxHeight = static_cast<uint16_t>(height);
    AllocateBuffers();
}

// Any of the pointers may be null, and on failure the caller's variables are left untouched.
uint32_t ZCameraImpl::GetWindowOfInterest(int32_t* x, int32_t* y, uint32_t* width, uint32_t* height) {
    uint16_t a = 0, b = 0, w = 0, h = 0;
    const uint32_t r = device_->GetWindowOfInterest(&a, &b, &w, &h);
    if (r == 0) {
        if (x) *x = a;
        if (y) *y = b;
        if (width) *width = w;
        if (height) *height = h;
    }
    return r;
}

uint32_t ZCameraImpl::CopyFrameBuffer(void* destination, uint32_t size) {
    // copyWaiting_ is what Entry watches after a captured frame: it yields for up to 5 ms while a
    // copy waits. The turn must therefore begin before the locks are requested.
    CopyTurn turn(copyWaiting_);
    std::lock_guard frame(frameLock_);
    std::lock_guard lock(cameraLock_);
    turn.Got();
    return CopyFrame(buffers_.Frame16(), GetFrameSizeInBytes(), destination, size);
}

uint32_t ZCameraImpl::CopyFrameBuffer8(void* destination, uint32_t size) {
    CopyTurn turn(copyWaiting_);
    std::lock_guard frame(frameLock_);
    std::lock_guard lock(cameraLock_);
    turn.Got();
    return CopyFrame(buffers_.Frame8(), GetFrameSizeInBytes() / 2, destination, size);
}

uint32_t ZCameraImpl::CopyFrameBuffer32(void* destination, uint32_t size) {
    CopyTurn turn(copyWaiting_);
    std::lock_guard frame(frameLock_);
    std::lock_guard lock(cameraLock_);
    turn.Got();
    const size_t pixels = static_cast<size_t>(S.Width) * S.Height;
    // With a 256-entry palette the 32-bit frame is filled from the 8-bit one at the time of the
    // copy. The work is skipped for a null destination or a request larger than the frame, such as
    // more than 1228800 bytes at 640 by 480.
    if (destination && size <= pixels * 4 && display_.PaletteLength() == 256)
        display_.Fill32From8(buffers_.Frame8(), pixels, buffers_.Frame32());
    return CopyFrame(buffers_.Frame32(), pixels * 4, destination, size);
}

uint16_t ZCameraImpl::GetValue(uint32_t x, uint32_t y) {
    // The capture pass writes the frame under the camera lock.
    std::lock_guard lock(cameraLock_);
    return PixelAt(buffers_.Frame16(), S.Width, S.Height, x, y);
}

double ZCameraImpl::GetFrameCount() {
    std::lock_guard lock(cameraLock_);
    return frameCount_;
}

double ZCameraImpl::GetFrameRate() {
    std::lock_guard lock(cameraLock_);
    return frameRate_;
}

// ---- frames, display and filters ----

int32_t ZCameraImpl::AddImageFilter(ZC_FilterCallback callback, intptr_t user) { return chain_->Add(callback, user); }
uint32_t ZCameraImpl::MsgImageFilter(int32_t id, uint32_t message, intptr_t parameter) {
    return chain_->Message(id, message, parameter);
}
void ZCameraImpl::RemImageFilter(int32_t id) { chain_->Remove(id); }
void ZCameraImpl::MoveImageFilter(int32_t id, uint32_t position) { chain_->Move(id, position); }
bool ZCameraImpl::IsFilterRunning(int32_t id) { return chain_->IsRunning(id); }

void ZCameraImpl::SetColourMode(uint32_t mode) {
    std::lock_guard frame(frameLock_);
    std::lock_guard lock(cameraLock_);
    display_.SetColourMode(mode, GetMaxPixelValue());
}

uint32_t ZCameraImpl::GetPaletteNdx(uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) {
    // The palette is rebuilt under the camera lock (a colour mode, a window).
    std::lock_guard lock(cameraLock_);
    display_.GetPaletteNdx(value, S.Shift, red, green, blue, S.Trace);
    return 0;
}

// ---- state checks and pass-ons ----

#define ZC_REQUIRE_INIT(name)                                  \
    if (!initialised_) {                                       \
        S.Trace.Trace("!" name "! Camera not initialised");    \
        return ZC_ERR_NOT_INITIALISED;                         \
    }

// Adds the state checks for callers from outside; RegulateTemperature uses ReadTemperature
// directly. Reports busy while logic is being loaded, without touching the device.
uint32_t ZCameraImpl::GetTemperature(int32_t* kelvin) {
    if (!initialised_) {
        S.Trace.Trace("!GetTemperatureFP! Camera not initialised");
        return ZC_ERR_NOT_INITIALISED;
    }
    if (reconnecting_) return ZC_ERR_NOT_INITIALISED;
    if (S.LogicLoading) return ZC_ERR_BUSY;
    return ReadTemperature(kelvin);
}

// A null pointer still reads the device and returns its code, but leaves the average alone. A
// reading of 0 is not averaged either. The result is cut to whole degrees, so 253.9 gives 253.
uint32_t ZCameraImpl::ReadTemperature(int32_t* kelvin) {
    std::lock_guard lock(temperatureLock_);
    double t = 0;
    const uint32_t r = device_->GetTemperature(&t);
    if (!kelvin) return r;
    if (r == 0 && t != 0) t = temperatureAverage_.Add(t);
    if (r == 0) *kelvin = static_cast<int32_t>(t);
    return r;
}

uint32_t ZCameraImpl::SetTemperatureOffset(int32_t offset) {
    ZC_REQUIRE_INIT("SetTemperatureOffset");
    std::lock_guard lock(temperatureLock_);
    // Readings taken before the change must not blend into the average of those that follow.
    temperatureAverage_.Clear();
    S.TemperatureOffset = offset;
    return 0;
}

uint32_t ZCameraImpl::GetTemperatureOffset(int32_t* offset) {
    ZC_REQUIRE_INIT("GetTemperatureOffset");
    const uint32_t product = S.Row().ProductId & 0xFFFF;
    if (product == 0x8500 || product == 0x8615) {
        S.TemperatureOffset = 0;
        return ZC_ERR_NOT_SUPPORTED;
    }
    if (!offset) return ZC_ERR_FAILED;
    *offset = S.TemperatureOffset;
    return 0;
}

uint32_t ZCameraImpl::SetIntegrationTime(uint32_t us) {
    ZC_REQUIRE_INIT("SetIntegrationTime");
    if (us == 0) return ZC_ERR_RANGE;
    ClearStatistics();
    const uint32_t r = device_->SetIntegrationTime(us);
    S.Trace.Trace("Integration time set to %ld", static_cast<long>(us));
    // Stored on success alone, because FetchTimeoutMs and the wait in StartCapture are computed
    // from it.
    if (r == 0) S.IntegrationTime = us;
    return r;
}

uint32_t ZCameraImpl::GetIntegrationTime(uint32_t* us) {
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    return device_->GetIntegrationTime(us);
}

uint32_t ZCameraImpl::SetTriggerDelay(uint32_t delay) {
    ZC_REQUIRE_INIT("SetTriggerDelay");
    ClearStatistics();
    S.TriggerDelay = delay;
    S.Trace.Trace("TriggerDelay set to %ld", static_cast<long>(delay));
    return device_->SetTriggerDelay(delay);
}

uint32_t ZCameraImpl::GetTriggerDelay(uint32_t* delay) {
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    return device_->GetTriggerDelay(delay);
}

uint32_t ZCameraImpl::SetFan(uint32_t on) {
    std::lock_guard lock(temperatureLock_);
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    return device_->SetFan(on != 0);
}

// Marks the mode as chosen, which the next StartCapture uses up. Called during a running capture,
// it also affects how GrabFrame treats the following frames.
uint32_t ZCameraImpl::SetCaptureMode(int32_t mode) {
    std::lock_guard lock(cameraLock_);
    ZC_REQUIRE_INIT("SetCaptureMode");
    const uint32_t r = device_->SetCaptureMode(mode);
    S.CaptureModeSet = true;
    S.CaptureMode = mode;
    S.Trace.Trace("Capture mode set to %ld", static_cast<long>(mode));
    ClearStatistics();
    return r;
}

uint32_t ZCameraImpl::GetCaptureMode(int32_t* mode) {
    if (!mode) return ZC_ERR_FAILED;
    *mode = S.CaptureMode;
    return 0;
}

uint32_t ZCameraImpl::SetADCVIN(uint32_t value) {
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    return device_->SetADCVIN(static_cast<uint16_t>(value));
}

uint32_t ZCameraImpl::SetADCVREF(uint32_t value) {
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    return device_->SetADCVREF(static_cast<uint16_t>(value));
}

uint32_t ZCameraImpl::SetCoolingTemperature(uint32_t kelvin) {
    std::lock_guard lock(cameraLock_);
    ZC_REQUIRE_INIT("SetCoolingTemperature");
    S.CoolingSetPoint = static_cast<uint16_t>(kelvin);
    // A new set point disarms the overheating check until the camera has come near it; otherwise a
    // warm camera would be shut down while still cooling.
    settled_ = false;
    return device_->SetCoolingTemperature(static_cast<uint16_t>(kelvin));
}

uint32_t ZCameraImpl::SetPID(uint32_t p, uint32_t i, uint32_t d) {
    std::lock_guard lock(cameraLock_);
    ZC_REQUIRE_INIT("SetPID");
    return device_->SetPID(static_cast<uint16_t>(p), static_cast<uint16_t>(i), static_cast<uint16_t>(d));
}

uint32_t ZCameraImpl::LoadVideoLogic(const char* file) {
    if (!file) return ZC_ERR_FAILED;
    return zcam::LoadVideoLogic(S, file);
}

uint32_t ZCameraImpl::GetLogic(char* destination, uint32_t size) { return zcam::GetLogic(S, destination, size); }

uint32_t ZCameraImpl::SetProgressCallback(ZC_ProgressCallback callback, intptr_t user) {
    // The zcam:: prefix is essential: without it the name would find this method and the call
    // would recurse without end.
    return zcam::SetProgressCallback(callback, user);
}

}  // namespace zcam

namespace zcam {

namespace {

// Products that RegulateTemperature leaves entirely alone, with neither stepping nor overheating
// watch.
bool RegulatesItself(uint32_t product) {
    switch (product) {
        case 0x8636: case 0x8631: case 0x8632: case 0x140A: case 0x140B: case 0x080C: case 0x8638: case 0x8640:
        case 0x8500:
            return true;
        default:
            return false;
    }
}

// Unsigned subtraction keeps this right when the tick counter wraps: from 0xFFFFFF00 to 300 is 556
// ms, so a step is due.
bool Due(uint32_t now, uint32_t last) { return static_cast<int32_t>(now - last) > 500; }

}  // namespace

// Cameras without PID constants get their cooler stepped toward the set
// point; cameras with them are watched for overheating. The step state is
// each camera's own.
void ZCameraImpl::RegulateTemperature() {
    std::lock_guard lock(temperatureLock_);
    const uint32_t product = S.Row().ProductId & 0xFFFF;
    // Without this early return the cooler would be driven from two sides.
    if (RegulatesItself(product)) return;
    // The settings are written under the camera lock (taken after this one).
    uint32_t setPoint = 0, pwm = 0;
    bool pid = false, fan = false;
    {
        std::lock_guard camera(cameraLock_);
        setPoint = S.CoolingSetPoint;
        pwm = S.Pwm;
        pid = S.P != 0 || S.I != 0 || S.D != 0;
        fan = S.Fan != 0;
    }
    if (!pid) {
        if (!fan || setPoint == 0 || S.LogicLoading) {
            // Follows the actual PWM value while stepping is off, so that regulation later
            // continues from there without a jump.
            regulatedPwm_ = static_cast<int32_t>(pwm);
            return;
        }
        const uint32_t now = TickMs();
        if (!Due(now, lastRegulation_)) return;
        double reading = 0;
        // A failed reading is no step.
        if (device_->GetTemperature(&reading) != 0) return;
        const uint32_t t = reading > 0 ? static_cast<uint32_t>(reading) : 0;
        int32_t p = regulatedPwm_;
        // Steps by 50 when more than 5 degrees off and by 1 when closer, staying within 0 to 4095.
        // With a set point of 250 and a PWM of 100, a reading of 258 gives 150, 253 gives 101, 245
        // gives 99 and 244 gives 50.
        if (t > setPoint + 5) p = p > 4045 ? 4095 : p + 50;
        else if (t > setPoint) p = p < 4095 ? p + 1 : p;
        else if (t + 5 < setPoint) p = p < 50 ? 0 : p - 50;
        else if (t < setPoint) p = p > 0 ? p - 1 : p;
        if (p > 4095) p = 4095;
        regulatedPwm_ = p;
        if (uint32_t(p) != pwm || product == 0x8700) SetPWM(static_cast<uint32_t>(p));
        lastRegulation_ = now;
        return;
    }
    const uint32_t now = TickMs();
    if (!Due(now, lastRegulation_)) return;
    int32_t kelvin = 0;
    bool hot = true;
    // One good reading below the limit ends the loop, so a single outlier does not raise the
    // alarm. With a set point of 250 the limit is 270.
    for (int i = 0; i < 10 && hot; ++i) {
        if (ReadTemperature(&kelvin) != 0) continue;
        hot = static_cast<uint32_t>(kelvin) >= setPoint + 20;
    }
    if (settled_ && hot) {
        S.Trace.Log("[T] WARNING: Camera overheating, automatically shutting down cooling system.");
        PostStatusMessage("[T] WARNING: Camera overheating, automatically shutting down cooling system.");
        // SetPID and SetCoolingTemperature take cameraLock_ while temperatureLock_ is held, which
        // fits the order used above. The zero set point also clears settled_, so the warning is
        // not repeated at the next check.
        SetPID(0, 0, 0);
        SetCoolingTemperature(0);
        SetPWM(0);
    }
    const uint32_t k = static_cast<uint32_t>(kelvin);
    // Arms the overheating check once the reading is within 10 degrees of the set point, 240 to
    // 260 for 250.
    if (!settled_ && k + 10 >= setPoint && k <= setPoint + 10) {
        S.Trace.Trace("[T] Settle temperature reached");
        settled_ = true;
    }
    lastRegulation_ = now;
}

}  // namespace zcam
