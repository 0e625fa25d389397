/*
 * Drives an NI image acquisition board through entry points bound at run time and hands its frames
 * to the camera. Detect must succeed first: it picks the board, writes the interface file, opens
 * interface and session and sizes the buffer ring. Open then builds the ring, BurstStart runs it,
 * Fetch copies single frames out and Close gives everything back. SetBlockSize, SetMaxBlocks and
 * BurstAbort stop a running acquisition and set the ring up again for the camera's current image
 * size. The methods share the session, the list and the acquiring_ and listMade_ flags, and most
 * failed library calls are traced without ending the sequence.
 */
#include "zcamera/grabbers/ZFrameGrabberNationalInstruments.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

constexpr uint32_t kAttrBoardType = 0x3FF60001, kAttrWidth = 0x3FF601A6, kAttrHeight = 0x3FF601A7;
constexpr uint32_t kAttrAcquireField = 0x3FF600C2;
constexpr uint32_t kItemAddress = 0x3FF6007E, kItemCommand = 0x3FF6007F, kItemSize = 0x3FF60082;
// WriteElements gives the loop command to the last element only, which closes the list into a
// ring.
constexpr uint32_t kCommandNext = 1, kCommandLoop = 8;
// The library's status is signed, so these codes are cast to the negative values it is compared
// with in Fetch.
constexpr int32_t kNoFrame1 = static_cast<int32_t>(0xBFF60022), kNoFrame2 = static_cast<int32_t>(0xBFF6001E);
constexpr uint32_t kMostBuffers = 15000;
constexpr const char* kClass = "ZFrameGrabberNationalInstruments";

// The board type of a device name, 0 for another device.
uint32_t BoardType(const std::string& name) {
    // The match is exact. The number returned is compared in Detect with the type the board itself
    // reports, and it also becomes part of the camera file's name.
    if (name == "NI PCIe-1430") return 0x1430;
    if (name == "NI PCIe-1429") return 0x1429;
    if (name == "NI PCI-1428") return 0x1428;
    return 0;
}

// The digits at positions 0, 2 and 4 of "3.7.0" as 370; -1 when they are not digits.
int32_t ImaqVersion(const std::string& text) {
    // Detect accepts 370 to 499, so the -1 for an unreadable version is refused there like one
    // that is too old.
    if (text.size() < 5) return -1;
    int32_t v = 0;
    for (size_t at : {0u, 2u, 4u}) {
        if (text[at] < '0' || text[at] > '9') return -1;
        v = v * 10 + (text[at] - '0');
    }
    return v;
}

// The interface file lies in the installation's data folder: a folder that
// would lead the file anywhere else is not written to.
std::optional<std::string> InterfaceFile(const std::string& folder) {
    namespace fs = std::filesystem;
    if (folder.empty()) return std::nullopt;
    // Links and ".." are resolved in both paths before they are compared, and img0.iid itself need
    // not exist yet.
    const fs::path root = fs::weakly_canonical(fs::path(MapPath(folder)));
    const fs::path file = fs::weakly_canonical(fs::path(MapPath(folder + "data\\img0.iid")));
    const fs::path data = root / "data";
    // If "data" or img0.iid is a link to another folder, the resolved parent differs from
    // root/data and nothing is written. The data folder must already exist, as it is not created
    // here.
    if (file.parent_path() != data || !fs::is_directory(data)) return std::nullopt;
    return file.string();
}

}  // namespace

// Members are initialised in the order of their declaration, so Library has to be declared ahead
// of the pointers bound from it. When the library is not loaded, Bind gives null for all of them
// and Complete reports it.
ZPluginNationalInstruments::ZPluginNationalInstruments()
    : Library("imaq.dll"),
      InterfaceOpen(Library.Bind<imgInterfaceOpenFn>("imgInterfaceOpen")),
      SessionOpen(Library.Bind<imgSessionOpenFn>("imgSessionOpen")),
      StartAcquisition(Library.Bind<imgSessionFn>("imgSessionStartAcquisition")),
      StopAcquisition(Library.Bind<imgSessionFn>("imgSessionStopAcquisition")),
      SessionAbort(Library.Bind<imgSessionAbortFn>("imgSessionAbort")),
      ReleaseBuffer(Library.Bind<imgSessionFn>("imgSessionReleaseBuffer")),
      SessionStatus(Library.Bind<imgSessionStatusFn>("imgSessionStatus")),
      Close(Library.Bind<imgCloseFn>("imgClose")),
      GetAttribute(Library.Bind<imgGetAttributeFn>("imgGetAttribute")),
      CreateBufList(Library.Bind<imgCreateBufListFn>("imgCreateBufList")),
      CreateBuffer(Library.Bind<imgCreateBufferFn>("imgCreateBuffer")),
      DisposeBufList(Library.Bind<imgDisposeBufListFn>("imgDisposeBufList")),
      DisposeBuffer(Library.Bind<imgDisposeBufferFn>("imgDisposeBuffer")),
      SessionConfigure(Library.Bind<imgSessionConfigureFn>("imgSessionConfigure")),
      MemLock(Library.Bind<imgMemFn>("imgMemLock")),
      MemUnlock(Library.Bind<imgMemFn>("imgMemUnlock")),
      InterfaceReset(Library.Bind<imgInterfaceResetFn>("imgInterfaceReset")),
      SessionConfigureROI(Library.Bind<imgSessionConfigureROIFn>("imgSessionConfigureROI")),
      ShowError(Library.Bind<imgShowErrorFn>("imgShowError")),
      ExamineBuffer(Library.Bind<imgSessionExamineBufferFn>("imgSessionExamineBuffer")),
      SetBufferElement(Library.Bind<imgSetBufferElementFn>("imgSetBufferElement")),
      SetAttribute(Library.Bind<imgSetAttributeFn>("imgSetAttribute")),
      InterfaceQueryNames(Library.Bind<imgInterfaceQueryNamesFn>("imgInterfaceQueryNames")) {}

// The other methods call these pointers without testing them, so Detect asks here before its first
// library call. InterfaceQueryNames is left out because no method here calls it; a newly used
// entry point must be added to the test.
bool ZPluginNationalInstruments::Complete() const {
    return Library.Loaded() && InterfaceOpen && SessionOpen && StartAcquisition && StopAcquisition && SessionAbort &&
           ReleaseBuffer && SessionStatus && Close && GetAttribute && CreateBufList && CreateBuffer &&
           DisposeBufList && DisposeBuffer && SessionConfigure && MemLock && MemUnlock && InterfaceReset &&
           SessionConfigureROI && ShowError && ExamineBuffer && SetBufferElement && SetAttribute;
}

ZFrameGrabberNationalInstruments::ZFrameGrabberNationalInstruments(ZCameraImpl* camera)
    : camera_(camera), binding_(std::make_unique<ZPluginNationalInstruments>()) {}

// Only the members are released here. The session, the interface and the buffers are given back by
// Close, which has to run before.
ZFrameGrabberNationalInstruments::~ZFrameGrabberNationalInstruments() = default;

uint32_t ZFrameGrabberNationalInstruments::Product() const { return camera_->S.Row().ProductId & 0xFFFF; }

void ZFrameGrabberNationalInstruments::Failed(const char* operation, const char* call, int32_t status,
                                              const char* more) {
    camera_->Trace().Trace("%s::%s failed on %s%s", kClass, operation, call, more);
    char text[256] = {};
    // ShowError is tested because a failure may be reported while the binding is incomplete. The
    // last byte is set to zero so the text always ends, and it is traced through "%s" so that a
    // percent sign in it is not read as a format.
    if (binding_->ShowError) binding_->ShowError(status, text);
    text[255] = '\0';
    camera_->Trace().Trace("%s", text);
}

// The library call has already run when its status arrives here as an argument. This reports a
// failure and returns whether the status was 0, leaving the caller to go on or stop.
bool ZFrameGrabberNationalInstruments::Call(const char* operation, const char* call, int32_t status,
                                            const char* more) {
    if (status != 0) Failed(operation, call, status, more);
    return status == 0;
}

// The wait grows with the exposure setting and is never zero: an IntegrationTime of 1600 waits 17
// ms, and 0 waits 1 ms.
void ZFrameGrabberNationalInstruments::Pause() { PauseMs(camera_->S.IntegrationTime / 100 + 1); }

void ZFrameGrabberNationalInstruments::RingSize(uint64_t memoryMB, uint32_t bufferSize, uint32_t* frames,
                                                uint32_t* buffers) {
    // The ring has two more buffers than usable frames, and the least is 3 buffers for 1 frame.
    // That least also applies with 1024 MB or less, or with a buffer size of 0, which would
    // otherwise be divided by.
    uint64_t count = 3;
    if (memoryMB > 1024 && bufferSize != 0) {
        // With 8192 MB and 8 MB buffers, 7168 MB hold 896 buffers; a sixtieth of that is 14,
        // giving 142 buffers and 140 frames. Both divisions round down, and a result of 0 is
        // raised to 3 buffers by the clamp.
        const uint64_t f = ((memoryMB - 1024) << 20) / bufferSize / 60;
        count = std::clamp<uint64_t>(10 * f + 2, 3, kMostBuffers + 2);
    }
    *buffers = static_cast<uint32_t>(count);
    *frames = static_cast<uint32_t>(count - 2);
}

// The camera's frame: the largest width and height, or for a line camera
// the largest width times 1024.
void ZFrameGrabberNationalInstruments::SetFrameSize() {
    // Only whether the query is supported decides the case; the ADC value itself is not used.
    uint32_t adc = 0;
    if (camera_->GetSelectedADC(&adc) != ZC_ERR_NOT_SUPPORTED) frameSize_ = camera_->GetMaxWidth() * 1024;
    else frameSize_ = camera_->GetMaxWidth() * camera_->GetMaxHeight() * 2;
}

void ZFrameGrabberNationalInstruments::SetWindow() {
    // These two products get a fixed window of 255 lines by 320 columns, whatever size the camera
    // reports. The arguments are top, left, height and width, in that order.
    if (Product() == 0x8610 || Product() == 0x8611) binding_->SessionConfigureROI(session_, 0, 0, 255, 320);
    else binding_->SessionConfigureROI(session_, 0, 0, camera_->GetHeight(), camera_->GetWidth());
}

// Describes the ring to the library: with 4 buffers, elements 0 to 2 lead to the next one and
// element 3 loops back to the start. The size is the board's full buffer size even when the window
// is smaller. Callers run this while the list is not locked in memory, and configure the session
// with it afterwards.
void ZFrameGrabberNationalInstruments::WriteElements(const char* operation) {
    ZPluginNationalInstruments& b = *binding_;
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        Call(operation, "imgSetBufferElement",
             b.SetBufferElement(list_, i, kItemAddress, reinterpret_cast<uintptr_t>(buffers_[i])),
             ", can not configure the IMG_BUFF_ADDRESS");
        Call(operation, "imgSetBufferElement", b.SetBufferElement(list_, i, kItemSize, bufferSize_),
             ", can not configure the IMG_BUFF_SIZE");
        Call(operation, "imgSetBufferElement",
             b.SetBufferElement(list_, i, kItemCommand, i + 1 == buffers_.size() ? kCommandLoop : kCommandNext),
             ", can not configure the IMG_BUFF_COMMAND");
    }
}

void ZFrameGrabberNationalInstruments::CreateBuffers(const char* operation) {
    // The old pointers are dropped here, so buffers made earlier must have gone through
    // DisposeBuffers. Starting from null lets DisposeBuffers skip a slot that was not filled.
    buffers_.assign(bufferCount_, nullptr);
    for (auto& buffer : buffers_)
        Call(operation, "imgCreateBuffer", binding_->CreateBuffer(session_, 0, bufferSize_, &buffer),
             ", can not create the buffers");
    WriteElements(operation);
}

void ZFrameGrabberNationalInstruments::DisposeBuffers(const char* operation) {
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        if (!buffers_[i]) continue;
        char more[32] = "";
        if (std::strcmp(operation, "SetMaxBlocks") == 0) std::snprintf(more, sizeof more, " on index i = %d", i);
        Call(operation, "imgDisposeBuffer", binding_->DisposeBuffer(buffers_[i]), more);
        // Clearing the slot keeps a second pass from disposing the same buffer again. The vector
        // keeps its length.
        buffers_[i] = nullptr;
    }
}

// Goes from checks that change nothing to writing the interface file and only then to opening the
// board, because the NI driver reads that file. True means that the interface and session stay
// open for Open to use.
bool ZFrameGrabberNationalInstruments::Detect() {
    ZPluginNationalInstruments& b = *binding_;
    ZBoardEnvironment& env = BoardEnvironment();
    ZTrace& trace = camera_->Trace();
    if (!b.Complete()) return false;
    const auto drivers = env.LoadedDrivers();
    if (std::find(drivers.begin(), drivers.end(), "nipalk.sys") == drivers.end()) {
        trace.Trace("No niplak.sys driver for NI framegrabber");
        return false;
    }
    uint32_t board = 0;
    bool imaqClasses = false;
    for (const ZDeviceClass& c : env.DeviceClasses()) {
        // Once the IMAQ class has been seen the flag stays set, so boards are accepted from that
        // class and from those listed after it. The search ends at the first known board.
        imaqClasses = imaqClasses || c.Description == "National Instruments IMAQ Interfaces";
        if (imaqClasses && c.Device && (board = BoardType(*c.Device)) != 0) break;
    }
    const uint32_t product = Product();
    if (product == 0x6666 || board == 0) return false;
    char name[64];
    // Both numbers are written in hexadecimal, the product padded to four digits: product 0x861 on
    // board 0x1429 ends in "0861_1429".
    std::snprintf(name, sizeof name, "Quorix_%4.4x_%x", product, board);
    cameraFile_ = name;
    const auto install = env.ImaqInstallation();
    if (!install) {
        trace.Trace("Unable to find an ni-imaq installation");
        return false;
    }
    const int32_t version = ImaqVersion(install->CurrentVersion);
    if (version < 370 || version > 499) {
        trace.Trace("NI-imaq version is not supported.");
        return false;
    }
    // Versions 3.7 to 3.9 share the "370" camera files, and 4.0 to 4.9 the "400" ones.
    const std::string fileVersion = version >= 400 ? "400" : "370";
    trace.Trace("Default iid file is at %s", (install->Folder + "data\\" + cameraFile_ + "_" + fileVersion + ".idc").c_str());
    uint32_t adc = 0;
    // Cameras with a selectable ADC have a camera file for each of these two depths. Depth 12 with
    // version 3.8.0 ends in "_12_370.icd"; another depth leaves the name without a suffix.
    if (camera_->GetSelectedADC(&adc) != ZC_ERR_NOT_SUPPORTED && (adc == 12 || adc == 16))
        cameraFile_ += adc == 12 ? "_12" : "_16";
    const auto iid = InterfaceFile(install->Folder);
    if (!iid) {
        trace.Trace("The NI-IMAQ interface file lies outside its installation: not written");
        return false;
    }
    const std::string channel0 = " \"" + cameraFile_ + "_" + fileVersion + ".icd\"";
    // Both ports get the same camera file on channel 0, which is made the default. The other
    // channels are written as empty quotes, so that no older file name stays under those keys.
    for (const char* port : {"PORT0", "PORT1"}) {
        env.WriteProfileString(*iid, port, "Channel0", channel0);
        for (const char* channel : {"Channel1", "Channel2", "Channel3"}) env.WriteProfileString(*iid, port, channel, " \"\"");
        env.WriteProfileString(*iid, port, "DefaultChannel", " 0 ");
    }
    // A detection that fails once the interface or session is open closes them again.
    auto fail = [&] {
        // The session was opened on the interface and is therefore closed first. Zeroed handles
        // mark both as not open.
        if (session_) b.Close(session_, 1);
        if (interface_) b.Close(interface_, 1);
        session_ = interface_ = 0;
        return false;
    };
    int32_t status = b.InterfaceOpen("img0", &interface_);
    if (status != 0) {
        trace.Trace("%s::imgInterfaceOpen failed in Detect()", kClass);
        Failed("Detect", "imgInterfaceOpen", status);
        // Whatever a failed open left in the handle is cleared, so that fail() does not try to
        // close it.
        interface_ = 0;
        return fail();
    }
    status = b.SessionOpen(interface_, &session_);
    if (status != 0) {
        trace.Trace("%s::imgSessionOpen failed in Detect()", kClass);
        Failed("Detect", "imgSessionOpen", status);
        session_ = 0;
        return fail();
    }
    uint32_t type = 0;
    // A board type that cannot be read does not end the detection. One that can be read must be a
    // known type and equal to the one found from the device name.
    if (b.GetAttribute(session_, kAttrBoardType, &type) == 0) {
        if (type == 0x1428 || type == 0x1429 || type == 0x1430) {
            if (type != board) {
                trace.Trace("Card type does not match");
                return fail();
            }
        } else {
            trace.Trace("%s::Detect() Not a 0x1428, 0x1429, 0x1430 card", kClass);
            return fail();
        }
    }
    uint32_t width = 0, height = 0;
    b.GetAttribute(session_, kAttrWidth, &width);
    b.GetAttribute(session_, kAttrHeight, &height);
    // Two bytes a pixel: a window of 2048 by 2048 needs 8388608 bytes.
    bufferSize_ = width * height * 2;
    RingSize(env.PhysicalMemoryMB(), bufferSize_, &default_, &bufferCount_);
    // largest_ keeps the count the memory allows as the ceiling for SetMaxBlocks, which later
    // overwrites default_.
    largest_ = default_;
    SetFrameSize();
    buffers_.assign(bufferCount_, nullptr);
    return true;
}

uint32_t ZFrameGrabberNationalInstruments::Open() {
    ZPluginNationalInstruments& b = *binding_;
    // A list that already exists is kept, and a second Open answers 0 without touching the board.
    if (listMade_) return 0;
    Call("Open", "imgInterfaceReset", b.InterfaceReset(interface_));
    Call("Open", "imgCreateBufList", b.CreateBufList(bufferCount_, &list_));
    listMade_ = true;
    SetFrameSize();
    CreateBuffers("Open");
    Call("Open", "imgMemLock", b.MemLock(list_));
    Pause();
    // The session is configured only after the list is filled and locked. This status alone
    // decides the result; the earlier ones are just traced.
    const int32_t status = b.SessionConfigure(session_, list_);
    Call("Open", "imgSessionConfigure", status);
    return status == 0 ? 0 : ZC_ERR_FAILED;
}

// `bytes` only tells whether something changed: 0 or the present frame size does nothing. The new
// size is worked out from the camera's current height and width, so those must be set before the
// call.
void ZFrameGrabberNationalInstruments::SetBlockSize(uint32_t bytes) {
    ZPluginNationalInstruments& b = *binding_;
    if (bytes == 0 || bytes == frameSize_) return;
    std::lock_guard lock(camera_->CameraLock());
    // The acquisition has to end before the list it fills is unlocked and rewritten.
    if (acquiring_) {
        Call("SetBlockSize", "imgSessionStopAcquisition", b.StopAcquisition(session_));
        camera_->Trace().Trace("%s::SetBlockSize, BurstAbort done", kClass);
        uint32_t number = 0;
        if (const int32_t s = b.SessionAbort(session_, &number); s != 0) Failed("SetBlockSize", "imgSessionAbort", s);
        Pause();
        acquiring_ = false;
    }
    // Before Open there is no list to set up again, so stopping is all that is done.
    if (!listMade_) return;
    Call("SetBlockSize", "imgMemUnlock", b.MemUnlock(list_));
    Call("SetBlockSize", "imgInterfaceReset", b.InterfaceReset(interface_));
    SetWindow();
    frameSize_ = camera_->GetHeight() * camera_->GetWidth() * 2;
    WriteElements("SetBlockSize");
    Call("SetBlockSize", "imgMemLock", b.MemLock(list_));
    Pause();
    Call("SetBlockSize", "imgSessionConfigure", b.SessionConfigure(session_, list_));
    Call("SetBlockSize", "imgSetAttribute", b.SetAttribute(session_, kAttrAcquireField, 0), ", IMG_ATTR_ACQUIRE_FIELD");
    camera_->Trace().Trace("%s::SetBlockSize done", kClass);
}

uint32_t ZFrameGrabberNationalInstruments::SetMaxBlocks(uint32_t n) {
    ZPluginNationalInstruments& b = *binding_;
    // Zero, the count last asked for and one above the memory ceiling change nothing and still
    // answer 0.
    if (n == 0 || n == requested_ || n > largest_) return 0;
    std::lock_guard lock(camera_->CameraLock());
    const bool captured = camera_->IsCapturing();
    // A running capture is stopped before its buffers are freed, and is started again once the new
    // ring is configured.
    if (captured) camera_->StopCapture();
    Pause();
    if (acquiring_) Call("SetMaxBlocks", "imgSessionStopAcquisition", b.StopAcquisition(session_));
    acquiring_ = false;
    uint32_t number = 0;
    Call("SetMaxBlocks", "imgSessionAbort", b.SessionAbort(session_, &number));
    Call("SetMaxBlocks", "imgMemUnlock", b.MemUnlock(list_));
    DisposeBuffers("SetMaxBlocks");
    Call("SetMaxBlocks", "imgDisposeBufList", b.DisposeBufList(list_, 0));
    // The same two spare buffers as in RingSize: 10 frames make a ring of 12. default_ takes the
    // new count because Fetch checks its index against it.
    bufferCount_ = n + 2;
    default_ = requested_ = n;
    Call("SetMaxBlocks", "imgInterfaceReset", b.InterfaceReset(interface_));
    Call("SetMaxBlocks", "imgCreateBufList", b.CreateBufList(bufferCount_, &list_));
    listMade_ = true;
    SetWindow();
    frameSize_ = camera_->GetHeight() * camera_->GetWidth() * 2;
    CreateBuffers("SetMaxBlocks");
    Call("SetMaxBlocks", "imgMemLock", b.MemLock(list_));
    Pause();
    Call("SetMaxBlocks", "imgSessionConfigure", b.SessionConfigure(session_, list_));
    // The result follows this last step only; failures before it appear in the trace alone.
    const int32_t status = b.SetAttribute(session_, kAttrAcquireField, 0);
    Call("SetMaxBlocks", "imgSetAttribute", status, ", IMG_ATTR_ACQUIRE_FIELD");
    camera_->Trace().Trace("%s::SetMaxBlocks done", kClass);
    if (captured) camera_->StartCapture();
    return status == 0 ? 0 : ZC_ERR_FAILED;
}

uint32_t ZFrameGrabberNationalInstruments::GetBlockProgress() {
    uint32_t status = 0, index = 0;
    Call("GetBlockProgress", "imgSessionStatus", binding_->SessionStatus(session_, &status, &index));
    // The index starts at 0 and is limited to the ring's length, so a caller never sees a larger
    // number.
    return std::min(index, bufferCount_);
}

uint32_t ZFrameGrabberNationalInstruments::BurstStart() {
    if (acquiring_) {
        // A running acquisition is ended first, which also sets the ring up again for the current
        // image size. This happens before the camera lock is taken below.
        BurstAbort();
        if (acquiring_) return 0;
    }
    std::lock_guard lock(camera_->CameraLock());
    if (Call("BurstStart", "imgSessionStartAcquisition", binding_->StartAcquisition(session_)))
        camera_->Trace().Trace("%s::BurstStart done", kClass);
    acquiring_ = true;
    return 0;
}

// Does more than stop: window, elements and session are set up again, so that the next BurstStart
// runs with the camera's current height and width. When nothing is running it answers 0 and leaves
// the board alone.
uint32_t ZFrameGrabberNationalInstruments::BurstAbort() {
    ZPluginNationalInstruments& b = *binding_;
    if (!acquiring_) return 0;
    Call("BurstAbort", "imgSessionStopAcquisition", b.StopAcquisition(session_));
    acquiring_ = false;
    Call("BurstAbort", "imgMemUnlock", b.MemUnlock(list_));
    SetWindow();
    frameSize_ = camera_->GetHeight() * camera_->GetWidth() * 2;
    WriteElements("BurstAbort");
    Call("BurstAbort", "imgSessionConfigure", b.SessionConfigure(session_, list_));
    Call("BurstAbort", "imgMemLock", b.MemLock(list_));
    const int32_t status = b.SetAttribute(session_, kAttrAcquireField, 0);
    Call("BurstAbort", "imgSetAttribute", status, ", IMG_ATTR_ACQUIRE_FIELD");
    return status == 0 ? 0 : ZC_ERR_FAILED;
}

uint32_t ZFrameGrabberNationalInstruments::Close() {
    ZPluginNationalInstruments& b = *binding_;
    camera_->StopCapture();
    Pause();
    if (acquiring_) Call("Close", "imgSessionStopAcquisition", b.StopAcquisition(session_));
    acquiring_ = false;
    // The stop is sent once more whatever acquiring_ said, and its status is ignored on purpose of
    // neither result nor trace.
    b.StopAcquisition(session_);
    Call("Close", "imgMemUnlock", b.MemUnlock(list_));
    // Buffers go before the list that refers to them, then the session, then the interface it was
    // opened on. Afterwards Detect must run again before Open, since only Detect opens the
    // interface.
    DisposeBuffers("Close");
    buffers_.clear();
    Call("Close", "imgDisposeBufList", b.DisposeBufList(list_, 0));
    list_ = 0;
    listMade_ = false;
    Call("Close", "imgClose", b.Close(session_, 1), " of the m_ulSessionId");
    session_ = 0;
    Call("Close", "imgClose", b.Close(interface_, 1), " of the m_ulInterfaceId");
    interface_ = 0;
    return 0;
}

// No more is copied than the caller's destination and the board's buffer
// hold (the two products whose board image is larger than their frame
// would otherwise overrun the destination).
uint32_t ZFrameGrabberNationalInstruments::Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t) {
    ZPluginNationalInstruments& b = *binding_;
    const auto i = static_cast<uint32_t>(index);
    // A negative or too large index, a null destination or a grabber that is not acquiring gives a
    // timeout, and the destination is left as it was.
    if (index < 0 || i > GetMaxBlocks() || i > default_ + 2 || !acquiring_ || !destination) return ZC_ERR_TIMEOUT;
    uint32_t number = 0;
    void* address = nullptr;
    const int32_t status = b.ExamineBuffer(session_, i, &number, &address);
    // With either of these codes there is no frame: the destination is filled with the value 100
    // and the capture is stopped, so the caller must start it again.
    if (status == kNoFrame1 || status == kNoFrame2) {
        camera_->Trace().Trace("%s::Fetch failed on imgSessionExamineBuffer", kClass);
        b.ReleaseBuffer(session_);
        std::memset(destination, 100, bytes);
        camera_->StopCapture();
        return ZC_ERR_TIMEOUT;
    }
    Call("Fetch", "imgSessionExamineBuffer", status);
    // With a board buffer of 524288 bytes and room for 300000, 300000 are copied. With more room
    // than the buffer holds, the rest of the destination keeps its old content.
    const uint32_t n = std::min(bufferSize_, bytes);
    if (address) std::memcpy(destination, address, n);
    else std::memset(destination, 9, bytes);
    // The buffer is released only after the copy, because the board may write into it again from
    // then on. The result depends on this release, not on the status of the examine call.
    const int32_t released = b.ReleaseBuffer(session_);
    Call("Fetch", "imgSessionReleaseBuffer", released);
    return released == 0 ? 0 : ZC_ERR_FAILED;
}

}  // namespace zcam
