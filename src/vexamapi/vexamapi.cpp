// The camera API over the camera driver, as its client: the driver runs in
// this process over the stream-class stand-in, each camera the USB host
// finds arrives on it, and every call becomes file-object, property, pin
// and read requests. Each handle has one lock; the calls of one handle run
// one at a time.
//
// This API's own choices (the camera and the simulator follow them):
// - VexamNumCameras counts the cameras the USB host finds (the simulated
//   camera KS_USB_SIM describes, or the real ones of KS_USB_VENDOR). The
//   search is made again only while no camera is open, so that the index
//   of an open camera keeps meaning the same camera.
// - The permanent buffer is a 512-byte window at chip address 0 of an I2C
//   EEPROM of its own, bus address 0xAE, reached through access id 0
//   (vendor request 0x13 on bus 0): a read sets the chip's address pointer
//   with a two-byte write, then reads at most 255 bytes a request; a write
//   never crosses a 64-byte page. It is readable while streaming.
// - Property ids of this API name records of the record set: 41 to 44 the
//   same ids, 86 id 88, 106 id 108, 110 id 110. The float value is the
//   record's 32-bit value; a get answers the record's control word as the
//   flags. A set writes control word 0x4000 (automatic) when the flags
//   carry 0x10000000 and 0 (manual value) otherwise.
// - VexamWriteRegister 9 and 10 reach the analogue bank, register 0x4E00 +
//   4 x n for n = 0 to 15 (never the byte addresses 9 and 10, which lie
//   inside register 8).
// - The general-purpose output: register 0x4E40 selects the output, 0x4E44
//   holds the value written. The hardware trigger of the video pin:
//   register 0x4E48 is 1 while one frame is to be sent per trigger pulse,
//   0x4E4C holds the trigger delay in microseconds.
// - VexamQueryVersion: the API version 0x00010000, the driver's version
//   word, the camera's revision (register 12), the model id, the camera's
//   serial number (the fifth word, the camera's map name) and 0.
// - Causes: what kept a camera from being counted or opened (a simulator
//   description that cannot be read, a malformed KS_USB_VENDOR, a device
//   node without permission, a logic image not supplied, a line of the
//   driver's registry that cannot be read) is kept from one count to the
//   next and answered by VexamGetProblem.
// - A camera that needs its logic image and was sent none is counted but
//   not opened: without its logic it delivers no frame.
// - A real camera of the driver's logic-image row that has lost its logic
//   is sent the camera maker's image from the file mqcam1-logic.bin in the
//   per-user data folder ($XDG_DATA_HOME/Marquell/Kestrova), only when it is
//   exactly 158,224 bytes long; without it nothing is sent. The simulated
//   camera is sent the driver's own made-up image.
// - The driver's registry (its UseRegistry switches and the settings it
//   stores) is the file mqcam1.reg in the per-user data folder, read when
//   the driver starts and written after each change; without that folder
//   it is kept in memory only.
// - VexamGetCameraId answers the model id only when a read of the camera's
//   revision register (12) succeeds now: the identity record alone is made
//   from what the driver remembers and answers after the camera has gone.
// - Removal: the API listens for the driver's removal event (id 32) on
//   every camera it opens. The camera is taken as gone when its bus says so:
//   the simulator, or on a real bus a transfer that ended because the
//   device is no longer there, or libusb's hot-plug report that it left.
//   The driver is then told once (its surprise removal: event 32, the
//   stream stopped, the settings saved once) and every later call fails.
// - Fast frames: binning through record id 18, the exposure in µs through
//   id 31, the gain (x 4096) through id 2 when the camera has that record,
//   then the video pin opened at (width / x) x (height / y) with format
//   code 0 for 8 bits or the camera's 16-bit grey code, its fastest frame
//   interval, and four reads kept queued.
#include "vexamapi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mqcam1/DeviceContext.h"
#include "mqcam1/Driver.h"
#include "Registry.h"
#include "mqcam1/Firmware.h"
#include "mqcam1/stream/PrivateProperties.h"
#include "StreamClass.h"
#include "UsbHost.h"
#include "vexamapi/VexamHost.h"
#include "VideoFormats.h"
#include "WorkQueue.h"

namespace {

using kernel::NTSTATUS;
using kernel::NT_SUCCESS;
using streamclass::Adapter;
using streamclass::KSPROPERTY;

constexpr uint8_t kEepromAddress7 = 0xAE >> 1;
constexpr uint32_t kPermanentBytes = 512;
constexpr uint32_t kEepromPage = 64;
constexpr uint32_t kRegisterRequest = 0x12;
constexpr uint32_t kAnalogueBank = 0x4E00;
constexpr uint32_t kOutputSelect = 0x4E40, kOutputValue = 0x4E44, kTriggerOn = 0x4E48, kTriggerDelay = 0x4E4C;
constexpr uint32_t kApiVersion = 0x00010000;
constexpr int kQueuedReads = 4;
constexpr uint32_t kRemovalEvent = 32;
constexpr uint32_t kRevisionRegister = 12;

struct Camera {
    std::mutex lock;
    usbhost::CameraBus bus;
    std::unique_ptr<Adapter> adapter;
    Adapter::FileObject* file = nullptr;
    Adapter::Pin* pin = nullptr;
    kernel::Event removal;  // the driver's event 32
    bool removed = false;
    bool on = false;
    SnapshotSettings enabled{};
    uint32_t frameBytes = 0;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<std::unique_ptr<Adapter::Pin::Read>> reads;
};

// The per-user data folder; empty when the system names no home.
std::string DataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/Marquell/Kestrova";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/Marquell/Kestrova";
    return {};
}

// Where the operator puts the camera maker's logic image.
std::string LogicImageFile() {
    const std::string folder = DataFolder();
    return folder.empty() ? folder : folder + "/mqcam1-logic.bin";
}

// A line of a file as a message shows it: bytes outside printable ASCII
// as \xNN, a long line cut.
std::string Shown(const std::string& line) {
    constexpr size_t kShown = 60;
    std::string out;
    for (size_t i = 0; i < line.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return line.size() > kShown ? out + "..." : out;
}

// The driver's registry is kept in the data folder once the program has
// made it; without the folder it lives in memory only. Each line of the
// file that cannot be read is told; the registry keeps it as it stands.
void KeepRegistryInDataFolder(const std::function<void(const std::string&)>& tell) {
    const std::string folder = DataFolder();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
    const std::string file = folder + "/mqcam1.reg";
    kernel::registry::UseFile(file);
    for (const kernel::registry::UnreadLine& line : kernel::registry::UnreadLines())
        tell("line " + std::to_string(line.number) + " of the driver's registry " + file +
             " cannot be read and is kept as it stands: " + Shown(line.text));
}

// The driver and the cameras of the process.
struct Host {
    std::mutex lock;
    std::vector<usbhost::CameraBus> found;
    std::map<uint32_t, std::shared_ptr<Camera>> open;
    uint32_t nextHandle = 1;
    std::unique_ptr<streamclass::DriverObject> driver;
    std::unique_ptr<kernel::WorkQueue> queue;
    // Causes since the last count; its own lock, as the driver reports
    // while the host's lock is held.
    std::mutex problemLock;
    std::vector<std::string> problems;

    void AddProblem(const std::string& text) {
        if (text.empty()) return;
        std::lock_guard<std::mutex> guard(problemLock);
        if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
    }

    // Under lock: the driver entered once while cameras are open.
    bool EnsureDriver() {
        if (driver) return true;
        queue = std::make_unique<kernel::WorkQueue>(kernel::WorkQueue::Mode::Worker);
        kernel::InstallDelayedWorkQueue(queue.get());
        driver = std::make_unique<streamclass::DriverObject>();
        KeepRegistryInDataFolder([this](const std::string& text) { AddProblem(text); });
        mqcam1::SetLogicImageFile(LogicImageFile());
        mqcam1::SetProblemSink([this](const std::string& text) { AddProblem(text); });
        if (!NT_SUCCESS(mqcam1::DriverEntry(driver.get(), "\\Registry\\Machine\\System\\Services\\mqcam1"))) {
            driver.reset();
            kernel::InstallDelayedWorkQueue(nullptr);
            queue.reset();
            return false;
        }
        return true;
    }
    // Under lock: with no camera open the driver leaves, and the cameras
    // found are let go (their bus threads end; the next count finds them
    // again).
    void ReleaseDriverIfIdle() {
        if (!open.empty()) return;
        found.clear();
        if (!driver) return;
        queue->Drain();
        if (driver->DriverUnload) driver->DriverUnload(driver.get());
        driver.reset();
        kernel::InstallDelayedWorkQueue(nullptr);
        queue.reset();
    }
};

Host& TheHost() {
    static Host* host = new Host;  // lives to the end of the process
    return *host;
}

std::string Hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::shared_ptr<Camera> Find(uint32_t handle) {
    Host& host = TheHost();
    std::lock_guard<std::mutex> guard(host.lock);
    auto it = host.open.find(handle);
    return it == host.open.end() ? nullptr : it->second;
}

// --- requests -------------------------------------------------------------

// Notices a camera that left the bus: the driver is told once, and every
// later call fails at once.
bool Gone(Camera& c) {
    if (c.removed) return true;
    if (c.bus.gone && c.bus.gone()) {
        c.removed = true;
        c.adapter->SurpriseRemoval();
    }
    return c.removed;
}

NTSTATUS Property(Camera& c, const streamclass::GUID& set, uint32_t id, bool setting, void* property,
                  uint32_t propertySize, void* data, uint32_t dataSize, uint32_t* returned = nullptr) {
    if (Gone(c)) return kernel::STATUS_DEVICE_REMOVED;
    auto* p = static_cast<KSPROPERTY*>(property);
    p->Set = set;
    p->Id = id;
    p->Flags = setting ? streamclass::KSPROPERTY_TYPE_SET : streamclass::KSPROPERTY_TYPE_GET;
    uint32_t got = 0;
    NTSTATUS status = c.adapter->DeviceProperty(c.file, property, propertySize, data, dataSize, &got);
    if (returned) *returned = got;
    if (!NT_SUCCESS(status)) Gone(c);
    return status;
}

NTSTATUS Record(Camera& c, uint32_t id, bool setting, void* data, uint32_t dataSize, uint32_t* returned = nullptr) {
    KSPROPERTY property{};
    return Property(c, mqcam1::kRecordPropertySet, id, setting, &property, sizeof property, data, dataSize,
                    returned);
}

NTSTATUS Bus(Camera& c, bool write, uint16_t value, void* data, uint16_t length) {
    mqcam1::AccessBusProperty property{};
    property.index = 0;
    property.value = value;
    property.length = length;
    return Property(c, mqcam1::kAccessPropertySet, mqcam1::accessid::kBus, write, &property, sizeof property, data,
                    length);
}

NTSTATUS ReadRegister(Camera& c, uint32_t reg, uint32_t* value) {
    mqcam1::AccessVendorProperty property{};
    property.request = kRegisterRequest;
    property.index = uint16_t(reg);
    property.value = 0;
    property.length = 4;
    uint8_t bytes[4] = {};
    NTSTATUS status = Property(c, mqcam1::kAccessPropertySet, mqcam1::accessid::kVendor, false, &property,
                               sizeof property, bytes, 4);
    if (NT_SUCCESS(status)) *value = uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
    return status;
}

NTSTATUS WriteRegister(Camera& c, uint32_t reg, uint32_t value) {
    mqcam1::AccessVendorProperty property{};
    property.request = kRegisterRequest;
    property.index = uint16_t(reg);
    property.value = 0;
    property.length = 4;
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Property(c, mqcam1::kAccessPropertySet, mqcam1::accessid::kVendor, true, &property, sizeof property,
                    bytes, 4);
}

// The identity record: model id, serial number, revision, driver version.
NTSTATUS Identity(Camera& c, uint32_t words[4]) {
    return Record(c, mqcam1::recordid::kIdentity, false, words, 16);
}

int32_t RecordOfPropertyId(int32_t id) {
    switch (id) {
        case 41: case 42: case 43: case 44: return id;
        case 86: return 88;
        case 106: return 108;
        case 110: return 110;
        default: return -1;
    }
}

// --- the permanent buffer -------------------------------------------------

bool PermanentRead(Camera& c, uint8_t* out, uint32_t offset, uint32_t length) {
    uint8_t address[2] = {uint8_t(offset >> 8), uint8_t(offset)};
    if (!NT_SUCCESS(Bus(c, true, uint16_t(2 << 8 | kEepromAddress7), address, 2))) return false;
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min<uint32_t>(255, length - done);
        if (!NT_SUCCESS(Bus(c, false, uint16_t(n << 8 | kEepromAddress7), out + done, uint16_t(n)))) return false;
        done += n;
    }
    return true;
}

bool PermanentWrite(Camera& c, const uint8_t* in, uint32_t offset, uint32_t length) {
    for (uint32_t done = 0; done < length;) {
        const uint32_t at = offset + done;
        const uint32_t n = std::min(length - done, kEepromPage - at % kEepromPage);
        uint8_t chunk[2 + kEepromPage];
        chunk[0] = uint8_t(at >> 8);
        chunk[1] = uint8_t(at);
        std::memcpy(chunk + 2, in + done, n);
        if (!NT_SUCCESS(Bus(c, true, uint16_t((n + 2) << 8 | kEepromAddress7), chunk, uint16_t(n + 2)))) return false;
        // The chip's write cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        done += n;
    }
    return true;
}

// --- fast frames ------------------------------------------------------------

uint32_t FactorOf(uint16_t factor) { return factor == 0 ? 1u : factor; }

void StopStream(Camera& c) {
    if (!c.pin) return;
    c.pin->SetState(streamclass::KSSTATE_STOP);
    for (auto& read : c.reads) {
        if (kernel::Wait(read->done, kernel::Milliseconds(200)) != kernel::STATUS_SUCCESS) {
            c.pin->Cancel(*read);
            kernel::Wait(read->done, kernel::Seconds(2));
        }
    }
    c.reads.clear();
    c.adapter->ClosePin(c.pin);
    c.pin = nullptr;
    c.on = false;
}

// The video pin's range of the bit depth, from the formats it offers.
const streamclass::KS_DATARANGE_VIDEO* RangeFor(Camera& c, uint32_t bits) {
    const streamclass::HW_STREAM_DESCRIPTOR* d = c.adapter->Descriptor();
    if (d->StreamHeader.NumberOfStreams == 0) return nullptr;
    const streamclass::HW_STREAM_INFORMATION& info = d->StreamInfo[0];
    for (uint32_t i = 0; i < info.NumberOfFormatArrayEntries; ++i) {
        const auto* range = reinterpret_cast<const streamclass::KS_DATARANGE_VIDEO*>(info.StreamFormatsArray[i]);
        if (range->DataRange.FormatSize < sizeof(streamclass::KS_DATARANGE_VIDEO)) continue;
        if (range->VideoInfoHeader.bmiHeader.biBitCount == bits && range->VideoInfoHeader.bmiHeader.biCompression == 0)
            return range;
    }
    return nullptr;
}

bool StartStream(Camera& c, const SnapshotSettings& s) {
    const uint32_t bx = FactorOf(s.XFactor), by = FactorOf(s.YFactor);
    const uint32_t w = s.Width / bx, h = s.Height / by, bits = s.PixelFormat == 0 ? 8 : 16;
    if (w == 0 || h == 0 || (s.PixelFormat != 0 && s.PixelFormat != 1)) return false;

    uint8_t binning[8] = {};
    binning[4] = uint8_t(bx), binning[5] = uint8_t(bx >> 8), binning[6] = uint8_t(by), binning[7] = uint8_t(by >> 8);
    if (!NT_SUCCESS(Record(c, mqcam1::recordid::kVideoBinning, true, binning, 8)) && (bx != 1 || by != 1))
        return false;
    const uint32_t exposure[2] = {0, uint32_t(std::max(0.0f, s.ExposureMs) * 1000.0f)};
    if (!NT_SUCCESS(Record(c, mqcam1::recordid::kVideoExposure, true, const_cast<uint32_t*>(exposure), 8)))
        return false;
    const int32_t gain[2] = {0, int32_t(std::lround(double(s.Gain) * 4096.0))};
    NTSTATUS g = Record(c, 2, true, const_cast<int32_t*>(gain), 8);
    if (!NT_SUCCESS(g) && g != kernel::STATUS_NOT_FOUND) return false;
    if (!NT_SUCCESS(WriteRegister(c, kTriggerOn, s.HardwareTrigger ? 1 : 0))) return false;
    if (!NT_SUCCESS(WriteRegister(c, kTriggerDelay, uint32_t(std::max(0.0f, s.TriggerDelayMs) * 1000.0f))))
        return false;

    const streamclass::KS_DATARANGE_VIDEO* range = RangeFor(c, bits);
    if (!range) return false;
    streamclass::KS_DATAFORMAT_VIDEOINFOHEADER format{range->DataRange, range->VideoInfoHeader};
    format.DataFormat.FormatSize = sizeof format;
    auto& bmi = format.VideoInfoHeader.bmiHeader;
    bmi.biWidth = int32_t(w);
    bmi.biHeight = range->VideoInfoHeader.bmiHeader.biHeight > 0 ? int32_t(h) : -int32_t(h);
    bmi.biSizeImage = w * h * (bits / 8);
    format.DataFormat.SampleSize = bmi.biSizeImage;
    int64_t interval = range->ConfigCaps.MinFrameInterval;
    if (interval <= 0) interval = range->VideoInfoHeader.AvgTimePerFrame;
    format.VideoInfoHeader.AvgTimePerFrame = interval > 0 ? interval : 1;
    if (!NT_SUCCESS(c.adapter->OpenPin(c.file, 0, &format.DataFormat, &c.pin))) {
        c.pin = nullptr;
        return false;
    }
    c.frameBytes = bmi.biSizeImage;
    c.buffers.assign(kQueuedReads, std::vector<uint8_t>(c.frameBytes));
    c.pin->SetState(streamclass::KSSTATE_PAUSE);
    for (auto& buffer : c.buffers) c.reads.push_back(c.pin->QueueRead(buffer.data(), c.frameBytes));
    if (!NT_SUCCESS(c.pin->SetState(streamclass::KSSTATE_RUN))) {
        StopStream(c);
        return false;
    }
    c.enabled = s;
    c.on = true;
    return true;
}

// How long a fast frame may take: twice the exposure, the trigger delay and
// one second for the transfer.
kernel::Ticks FrameTimeout(const SnapshotSettings& s) {
    const double ms = 2.0 * std::max(0.0f, s.ExposureMs) + std::max(0.0f, s.TriggerDelayMs) + 1000.0;
    return kernel::Milliseconds(int64_t(ms));
}

bool TakeFrame(Camera& c, void* buffer) {
    if (!c.on || !c.pin || c.reads.empty()) return false;
    // Frames that were complete before the call are never handed out:
    // their reads go back to the end of the queue.
    for (size_t n = c.reads.size(); n > 0 && c.reads.front()->done.IsSet(); --n) {
        auto read = std::move(c.reads.front());
        c.reads.pop_front();
        c.reads.push_back(c.pin->QueueRead(read->headers.header.Data, c.frameBytes));
    }
    const auto deadline = kernel::clock::Now() + FrameTimeout(c.enabled);
    while (!Gone(c)) {
        const kernel::Ticks left = deadline - kernel::clock::Now();
        if (left <= 0) break;
        auto& read = *c.reads.front();
        NTSTATUS status = c.pin->Await(read, left);
        if (status == kernel::STATUS_TIMEOUT) break;
        // Only a read that completed with success and exactly one frame of
        // the enabled settings is copied (short frames and reads ended in
        // STOP complete with success too).
        const bool whole = status == kernel::STATUS_SUCCESS && read.headers.header.DataUsed == c.frameBytes;
        if (whole) vexam::CopyOutOfRead(buffer, read.headers.header.Data, c.frameBytes);
        auto done = std::move(c.reads.front());
        c.reads.pop_front();
        c.reads.push_back(c.pin->QueueRead(done->headers.header.Data, c.frameBytes));
        if (whole) return true;
    }
    Gone(c);
    return false;
}

// Runs `body` under the handle's lock; 0 for an unknown handle.
template <typename F>
int32_t WithCamera(uint32_t handle, F body) {
    try {
        std::shared_ptr<Camera> camera = Find(handle);
        if (!camera) return 0;
        std::lock_guard<std::mutex> guard(camera->lock);
        return body(*camera) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

namespace vexam {
// The transfer left the read's bytes in main memory, and the processor's
// own fetching ahead starts anew at every page: each page is copied while
// the page two further on is fetched.
void CopyOutOfRead(void* to, const void* from, size_t bytes) {
    constexpr size_t kPage = 4096, kAhead = 2 * kPage, kLine = 64;
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    for (size_t at = 0; at < bytes; at += kPage) {
        for (size_t line = 0; at + kAhead + line < bytes && line < kPage; line += kLine)
            __builtin_prefetch(in + at + kAhead + line);
        std::memcpy(out + at, in + at, std::min(kPage, bytes - at));
    }
}

int PinState(uint32_t handle) {
    std::shared_ptr<Camera> camera = Find(handle);
    if (!camera) return -1;
    std::lock_guard<std::mutex> guard(camera->lock);
    streamclass::KSSTATE state = streamclass::KSSTATE_STOP;
    if (!camera->pin || !NT_SUCCESS(camera->pin->GetState(&state))) return -1;
    return int(state);
}

bool RemovalSignalled(uint32_t handle) {
    std::shared_ptr<Camera> camera = Find(handle);
    return camera && camera->removal.IsSet();
}

usbhost::CameraBus FoundCamera(int32_t index) {
    Host& host = TheHost();
    std::lock_guard<std::mutex> guard(host.lock);
    if (index < 1 || index > int32_t(host.found.size())) return {};
    return host.found[size_t(index - 1)];
}
}  // namespace vexam

KS_EXPORT int32_t VexamNumCameras() {
    try {
        Host& host = TheHost();
        std::lock_guard<std::mutex> guard(host.lock);
        if (host.open.empty()) {
            {
                std::lock_guard<std::mutex> problems(host.problemLock);
                host.problems.clear();
            }
            std::string problem;
            host.found = usbhost::FindCameras(&problem);
            host.AddProblem(problem);
        }
        return int32_t(host.found.size());
    } catch (...) {
        return 0;
    }
}

KS_EXPORT uint32_t VexamCameraOpen(int32_t index) {
    try {
        Host& host = TheHost();
        std::lock_guard<std::mutex> guard(host.lock);
        if (index < 1 || index > int32_t(host.found.size())) return 0;
        const usbhost::CameraBus& bus = host.found[size_t(index - 1)];
        for (auto& [h, c] : host.open)
            if (c->bus.bus == bus.bus) return 0;  // one handle per camera
        if (bus.gone && bus.gone()) return 0;
        if (!host.EnsureDriver()) {
            host.ReleaseDriverIfIdle();
            return 0;
        }
        auto camera = std::make_shared<Camera>();
        camera->bus = bus;
        NTSTATUS status = kernel::STATUS_UNSUCCESSFUL;
        camera->adapter = Adapter::Arrive(host.driver.get(), bus.bus, bus.bus, &status);
        if (!camera->adapter) host.AddProblem("the camera did not start (status 0x" + Hex(uint32_t(status)) + ")");
        // A camera left without its logic image can deliver no frame: it
        // is not opened, and the driver has told why.
        const bool withheld =
            camera->adapter && static_cast<const mqcam1::DeviceContext*>(camera->adapter->Extension())->logicWithheld;
        if (!camera->adapter || withheld || !NT_SUCCESS(camera->adapter->Open(&camera->file))) {
            camera->adapter.reset();
            host.ReleaseDriverIfIdle();
            return 0;
        }
        camera->adapter->EnableDeviceEvent(mqcam1::kCameraEventSet, kRemovalEvent, &camera->removal);
        const uint32_t handle = host.nextHandle++;
        if (host.nextHandle == 0) host.nextHandle = 1;
        host.open[handle] = camera;
        return handle;
    } catch (...) {
        return 0;
    }
}

KS_EXPORT int32_t VexamCameraClose(uint32_t handle) {
    try {
        Host& host = TheHost();
        std::shared_ptr<Camera> camera;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            auto it = host.open.find(handle);
            if (it == host.open.end()) return 0;
            camera = it->second;
            host.open.erase(it);
        }
        {
            std::lock_guard<std::mutex> guard(camera->lock);
            StopStream(*camera);
            if (camera->file) camera->adapter->Close(camera->file);
            camera->file = nullptr;
            if (Gone(*camera)) camera->adapter->SurpriseRemoval();
            camera->adapter.reset();
        }
        std::lock_guard<std::mutex> guard(host.lock);
        host.ReleaseDriverIfIdle();
        return 1;
    } catch (...) {
        return 0;
    }
}

KS_EXPORT int32_t VexamPermanentBufferRead(uint32_t handle, void* buffer, uint32_t offset, uint32_t length) {
    if (!buffer || offset > kPermanentBytes || length > kPermanentBytes - offset) return 0;
    return WithCamera(handle, [&](Camera& c) { return PermanentRead(c, static_cast<uint8_t*>(buffer), offset, length); });
}

KS_EXPORT int32_t VexamPermanentBufferWrite(uint32_t handle, const void* data, uint32_t offset, uint32_t length) {
    if (!data || offset > kPermanentBytes || length > kPermanentBytes - offset) return 0;
    return WithCamera(handle,
                      [&](Camera& c) { return PermanentWrite(c, static_cast<const uint8_t*>(data), offset, length); });
}

KS_EXPORT int32_t VexamEnableFastFrames(uint32_t handle, const SnapshotSettings* settings) {
    if (!settings) return 0;
    const SnapshotSettings s = *settings;
    return WithCamera(handle, [&](Camera& c) {
        if (Gone(c)) return false;
        StopStream(c);  // a call while on configures the stream anew
        return StartStream(c, s);
    });
}

KS_EXPORT int32_t VexamDisableFastFrames(uint32_t handle) {
    return WithCamera(handle, [&](Camera& c) {
        StopStream(c);
        return true;
    });
}

KS_EXPORT int32_t VexamTakeFastFrame(uint32_t handle, void* buffer) {
    if (!buffer) return 0;
    return WithCamera(handle, [&](Camera& c) { return TakeFrame(c, buffer); });
}

KS_EXPORT int32_t VexamTakeSnapshot(uint32_t handle, const SnapshotSettings* settings, void* buffer) {
    if (!settings || !buffer) return 0;
    const SnapshotSettings s = *settings;
    return WithCamera(handle, [&](Camera& c) {
        if (Gone(c)) return false;
        const bool wasOn = c.on;
        const SnapshotSettings before = c.enabled;
        StopStream(c);
        bool ok = StartStream(c, s) && TakeFrame(c, buffer);
        StopStream(c);
        if (wasOn) ok = StartStream(c, before) && ok;
        return ok;
    });
}

KS_EXPORT int32_t VexamCameraReset(uint32_t handle) {
    return WithCamera(handle, [&](Camera& c) {
        const bool wasOn = c.on;
        const SnapshotSettings before = c.enabled;
        StopStream(c);  // the camera resets only with no stream open
        uint32_t data[2] = {0, 0};
        bool ok = NT_SUCCESS(Record(c, mqcam1::recordid::kRestart, true, data, 8));
        if (wasOn) ok = StartStream(c, before) && ok;
        return ok;
    });
}

KS_EXPORT int32_t VexamGetCameraId(uint32_t handle, uint32_t* id) {
    if (!id) return 0;
    *id = 0;
    return WithCamera(handle, [&](Camera& c) {
        uint32_t words[4] = {}, revision = 0;
        if (!NT_SUCCESS(Identity(c, words))) return false;
        if (!NT_SUCCESS(ReadRegister(c, kRevisionRegister, &revision))) return false;
        *id = words[0];
        return true;
    });
}

KS_EXPORT int32_t VexamQueryVersion(uint32_t handle, VexamVersion* version) {
    if (!version) return 0;
    return WithCamera(handle, [&](Camera& c) {
        uint32_t words[4] = {};
        if (!NT_SUCCESS(Identity(c, words))) return false;
        *version = VexamVersion{{kApiVersion, words[3], words[2], words[0], words[1], 0}};
        return true;
    });
}

KS_EXPORT int32_t VexamGetProperty(uint32_t handle, int32_t id, float* value, uint32_t* flags) {
    const int32_t record = RecordOfPropertyId(id);
    if (record < 0 || !value || !flags) return 0;
    return WithCamera(handle, [&](Camera& c) {
        mqcam1::RecordData data{};
        if (!NT_SUCCESS(Record(c, uint32_t(record), false, &data, 16))) return false;
        *value = float(data.value);
        *flags = data.control;
        return true;
    });
}

KS_EXPORT int32_t VexamSetProperty(uint32_t handle, int32_t id, float value, uint32_t flags) {
    const int32_t record = RecordOfPropertyId(id);
    if (record < 0 || !std::isfinite(value)) return 0;
    return WithCamera(handle, [&](Camera& c) {
        const int32_t data[2] = {int32_t((flags & 0x10000000u) ? 0x4000 : 0),
                                 int32_t(std::clamp(std::lround(double(value)), -2147483647L - 1, 2147483647L))};
        return NT_SUCCESS(Record(c, uint32_t(record), true, const_cast<int32_t*>(data), 8));
    });
}

KS_EXPORT int32_t VexamWriteRegister(uint32_t handle, uint32_t reg, uint32_t count, const uint32_t* values) {
    if (!values || reg > 15 || count > 16 - reg) return 0;
    return WithCamera(handle, [&](Camera& c) {
        for (uint32_t i = 0; i < count; ++i)
            if (!NT_SUCCESS(WriteRegister(c, kAnalogueBank + 4 * (reg + i), values[i]))) return false;
        return true;
    });
}

KS_EXPORT int32_t VexamGpoSelect(uint32_t handle, uint32_t output) {
    return WithCamera(handle, [&](Camera& c) { return NT_SUCCESS(WriteRegister(c, kOutputSelect, output)); });
}

KS_EXPORT int32_t VexamGpioWrite(uint32_t handle, uint32_t value) {
    return WithCamera(handle, [&](Camera& c) { return NT_SUCCESS(WriteRegister(c, kOutputValue, value)); });
}

KS_EXPORT int32_t VexamGetProblem(char* text, uint32_t size) {
    try {
        Host& host = TheHost();
        std::string all;
        {
            std::lock_guard<std::mutex> guard(host.problemLock);
            for (const std::string& p : host.problems) all += (all.empty() ? "" : "\n") + p;
        }
        if (text && size > 0) {
            const size_t n = std::min<size_t>(all.size(), size - 1);
            std::memcpy(text, all.data(), n);
            text[n] = '\0';
        }
        return int32_t(all.size());
    } catch (...) {
        return 0;
    }
}
