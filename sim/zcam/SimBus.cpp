/*
 * Plays a USB bus for the devices of a scenario: it lists them as descriptors, opens handles and
 * passes control and bulk transfers to the simulated cameras. Nodes hold the place of a device on
 * the bus, camera slots hold the simulation and its injected faults, and the two refer to each
 * other by index. A transfer checks its handle, then faults and silence, asks the camera, and ends
 * in Record, which keeps the log and the last error. One mutex guards all this state; BulkRead
 * gives it up while it sleeps on the clock.
 */
#include "SimBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace sim::zcam {

using ::zcam::UsbAltSetting;
using ::zcam::UsbBulkReadResult;
using ::zcam::UsbConfiguration;
using ::zcam::UsbDevice;
using ::zcam::UsbDeviceHandle;
using ::zcam::UsbEndpoint;
using ::zcam::UsbInterface;

namespace {
// A real clock is slept on in slices this long.
constexpr uint64_t kRealSleepSliceUs = 2000;
constexpr uint8_t kClassVendor = 0xFF;
}  // namespace

// A handle names its node and the generation it was opened in, so it goes stale when the device is
// plugged in again.
struct SimBus::Handle : UsbDeviceHandle {
    size_t Node = 0;
    uint32_t Generation = 0;
};

SimBus::SimBus(const Scenario& scenario, std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), busses_(std::max(1, scenario.Busses)) {
    if (!scenario.RequestsFile.empty()) requests_.open(scenario.RequestsFile, std::ios::trunc);
    for (const DeviceSpec& spec : scenario.Devices) {
        Node n;
        n.Spec = spec;
        n.Bus = std::clamp(spec.Bus, 0, 127);
        busses_ = std::max(busses_, n.Bus + 1);
        // A parent must come earlier in the scenario, else the device hangs on the bus itself.
        // Parent chains therefore cannot form a loop, which the recursion in Describe and the walk
        // in Busses rely on.
        n.Parent = spec.Parent >= 0 && spec.Parent < static_cast<int>(nodes_.size()) ? spec.Parent : -1;
        // A device behind a parent shares the parent's bus, whatever its own entry says.
        if (n.Parent >= 0) n.Bus = nodes_[n.Parent].Bus;
        n.Order = ++order_;
        if (spec.Camera) {
            n.CameraIndex = static_cast<int>(cameras_.size());
            CameraSlot slot;
            // The node is appended further down, so the present size is the index it will get.
            slot.Node = nodes_.size();
            slot.Sim = std::make_unique<SimCamera>(*spec.Camera, *clock_);
            cameras_.push_back(std::move(slot));
        }
        nodes_.push_back(std::move(n));
    }
}

SimBus::~SimBus() = default;

void SimBus::SetRecording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

std::vector<Transfer> SimBus::Transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

std::vector<LoggedWord> SimBus::Words() const {
    std::lock_guard lock(mutex_);
    return words_;
}

void SimBus::ClearRecord() {
    std::lock_guard lock(mutex_);
    transfers_.clear();
    words_.clear();
}

std::vector<LoggedWord> SimBus::TakeWords() {
    std::lock_guard lock(mutex_);
    std::vector<LoggedWord> out = std::move(words_);
    // Logged words refer to transfers by index, so both lists are emptied together.
    transfers_.clear();
    words_.clear();
    return out;
}

// Replaces the camera's earlier control fault, used up or not. The count follows TakeFault, and a
// negative shortLength stands for half the requested size.
void SimBus::FailControl(size_t camera, int request, Fault fault, int count, int shortLength) {
    std::lock_guard lock(mutex_);
    CameraSlot& c = cameras_.at(camera);
    c.ControlFaultRequest = request;
    c.ControlFault = fault;
    c.ControlFaultCount = count;
    c.ControlShortLength = shortLength;
}

void SimBus::FailBulkRead(size_t camera, Fault fault, int count) {
    std::lock_guard lock(mutex_);
    cameras_.at(camera).BulkFault = fault;
    cameras_.at(camera).BulkFaultCount = count;
}

void SimBus::FailOpen(size_t camera, bool fail) {
    std::lock_guard lock(mutex_);
    nodes_[cameras_.at(camera).Node].OpenFails = fail;
}

void SimBus::Unplug(size_t camera) {
    std::lock_guard lock(mutex_);
    nodes_[cameras_.at(camera).Node].Plugged = false;
}

// The camera returns directly on the given bus, last in its order and freshly powered up. The new
// generation makes handles and descriptions from before the replug fail with "no device" or a null
// handle.
void SimBus::Replug(size_t camera, int bus) {
    std::lock_guard lock(mutex_);
    Node& n = nodes_[cameras_.at(camera).Node];
    n.Plugged = true;
    n.Bus = std::clamp(bus, 0, 127);
    busses_ = std::max(busses_, n.Bus + 1);
    n.Parent = -1;
    ++n.Generation;
    n.Order = ++order_;
    cameras_.at(camera).Sim->PowerUp();
}

void SimBus::CorruptBootRecord(size_t camera) {
    std::lock_guard lock(mutex_);
    auto& boot = cameras_.at(camera).Sim->BootMemory();
    boot[0] = 0x5A;
    boot[3] = 0xA5;
}

void SimBus::InjectTrigger(size_t camera) {
    std::lock_guard lock(mutex_);
    cameras_.at(camera).Sim->InjectTrigger();
}

// Zero means no fault, a positive count is used up by one per call, and a negative one lasts until
// it is replaced: 2 gives two faults and then none, -1 keeps on giving them.
bool SimBus::TakeFault(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

// The caller holds mutex_, since this reads the nodes and calls itself for the children.
UsbDevice SimBus::Describe(size_t index) const {
    const Node& n = nodes_[index];
    UsbDevice d;
    // Index in the high half, generation in the low half: node 2 in generation 1 becomes
    // 0x200000001. Open takes it apart again.
    d.Native = uintptr_t(index) << 32 | n.Generation;
    UsbAltSetting alt;
    if (n.CameraIndex >= 0) {
        const SimCamera& cam = *cameras_[n.CameraIndex].Sim;
        d.IdVendor = cam.DescriptorVendor();
        d.IdProduct = cam.DescriptorProduct();
        d.DeviceClass = kClassVendor;
        switch (cam.Spec().Ends) {
            case Endpoints::BulkInOut:
                alt.Endpoints = {UsbEndpoint{0x82, 2, 512}, UsbEndpoint{0x06, 2, 512}};
                break;
            case Endpoints::BulkIn:
                alt.Endpoints = {UsbEndpoint{0x82, 2, 512}};
                break;
            case Endpoints::LoneOut6:
                alt.Endpoints = {UsbEndpoint{0x06, 2, 512}};
                break;
        }
    } else {
        d.IdVendor = n.Spec.Vendor;
        d.IdProduct = n.Spec.Product;
        d.DeviceClass = n.Spec.DeviceClass;
        alt.Endpoints = {UsbEndpoint{0x81, 3, 8}};
    }
    UsbInterface itf;
    itf.AltSettings.push_back(std::move(alt));
    UsbConfiguration config;
    config.ConfigurationValue = 1;
    config.Interfaces.push_back(std::move(itf));
    d.Configurations.push_back(std::move(config));
    std::vector<size_t> children;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].Plugged && nodes_[i].Parent == static_cast<int>(index)) children.push_back(i);
    // Order grows with each plugging in, so siblings are listed in the order they arrived, not by
    // index.
    std::sort(children.begin(), children.end(),
              [&](size_t a, size_t b) { return nodes_[a].Order < nodes_[b].Order; });
    for (size_t c : children) d.Children.push_back(Describe(c));
    return d;
}

std::vector<::zcam::UsbBus> SimBus::Busses() {
    std::lock_guard lock(mutex_);
    std::vector<::zcam::UsbBus> result(busses_);
    std::vector<size_t> top;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        // a device behind an unplugged parent is gone with it
        bool reachable = nodes_[i].Plugged;
        for (int p = nodes_[i].Parent; reachable && p >= 0; p = nodes_[p].Parent) reachable = nodes_[p].Plugged;
        // Devices behind a parent are left out here because Describe adds them below it.
        if (reachable && nodes_[i].Parent < 0) top.push_back(i);
    }
    std::sort(top.begin(), top.end(), [&](size_t a, size_t b) { return nodes_[a].Order < nodes_[b].Order; });
    for (size_t i : top) result[nodes_[i].Bus].Devices.push_back(Describe(i));
    return result;
}

std::unique_ptr<UsbDeviceHandle> SimBus::Open(const UsbDevice& device) {
    std::lock_guard lock(mutex_);
    const size_t index = device.Native >> 32;
    const uint32_t generation = static_cast<uint32_t>(device.Native);
    if (index >= nodes_.size()) return nullptr;
    const Node& n = nodes_[index];
    // The generation check refuses a description taken before the device was plugged in again.
    if (!n.Plugged || n.Generation != generation || n.OpenFails) return nullptr;
    auto h = std::make_unique<Handle>();
    h->Node = index;
    h->Generation = generation;
    return h;
}

// The handle is destroyed with the parameter; the bus keeps no list of open handles.
int SimBus::Close(std::unique_ptr<UsbDeviceHandle>) { return 0; }

// Applies the scenario's leaving rule and tells whether the camera is gone or mute, for whatever
// reason. The caller holds mutex_.
bool SimBus::PastItsLastFrame(size_t camera) {
    CameraSlot& slot = cameras_.at(camera);
    const CameraSpec& described = slot.Sim->Spec();
    // The comparison is strict: with LeaveAfterFrames 3 the camera is still there after its third
    // frame and leaves once a fourth has been made.
    if (!slot.Mute && described.LeaveAfterFrames >= 0 && slot.Sim->FramesMade() > uint64_t(described.LeaveAfterFrames)) {
        if (described.LeavesSilently)
            slot.Mute = true;
        else
            nodes_[slot.Node].Plugged = false;
    }
    return slot.Mute || !nodes_[slot.Node].Plugged;
}

// Gives the node behind a handle, or null once it was unplugged or replugged. The cast requires a
// handle that Open made, and the caller holds mutex_.
SimBus::Node* SimBus::Live(UsbDeviceHandle& handle) {
    auto& h = static_cast<Handle&>(handle);
    Node& n = nodes_.at(h.Node);
    if (!n.Plugged || n.Generation != h.Generation) return nullptr;
    return &n;
}

int SimBus::SetConfiguration(UsbDeviceHandle& handle, int configuration) {
    std::lock_guard lock(mutex_);
    if (!Live(handle)) return lastError_ = kErrNoDevice;
    // 1 is the one configuration value that Describe reports.
    return configuration == 1 ? 0 : (lastError_ = kErrPipe);
}

int SimBus::ClaimInterface(UsbDeviceHandle& handle, int interface) {
    std::lock_guard lock(mutex_);
    if (!Live(handle)) return lastError_ = kErrNoDevice;
    return interface == 0 ? 0 : (lastError_ = kErrPipe);
}

int SimBus::ReleaseInterface(UsbDeviceHandle& handle, int interface) {
    std::lock_guard lock(mutex_);
    if (!Live(handle)) return lastError_ = kErrNoDevice;
    return interface == 0 ? 0 : (lastError_ = kErrPipe);
}

// Ends a transfer: notes its error, its first use in the requests file, and, while recording, the
// transfer with the words it brought. wordsBefore is the camera's word count before the transfer,
// so the words from there on belong to it. The caller holds mutex_.
void SimBus::Record(Transfer t, size_t wordsBefore, const SimCamera* camera) {
    // A success leaves the earlier error in place. ControlMsg and BulkWrite count on the error
    // being stored here when they return lastError_ after moving the transfer away.
    if (t.Result < 0) lastError_ = t.Result;
    if (requests_.is_open() && t.Camera >= 0) {
        // Control requests take 0 to 0xFF, so 0x100 and 0x101 keep the bulk directions apart from
        // them in the set.
        const int kind = t.Type == Transfer::Control ? t.Request : t.Type == Transfer::BulkOut ? 0x100 : 0x101;
        if (requestKinds_.insert({t.Camera, kind}).second) {
            char name[16];
            std::snprintf(name, sizeof name, "%02X", t.Request);
            requests_ << "camera " << t.Camera << " "
                      << (kind == 0x100 ? "bulk out" : kind == 0x101 ? "bulk in" : name) << "\n"
                      << std::flush;
        }
    }
    // Comes after the requests file, which is written even while recording is off.
    if (!recording_) return;
    transfers_.push_back(std::move(t));
    if (!camera) return;
    const auto& received = camera->ReceivedWords();
    // The transfer was moved into the list, so its camera is read from there.
    const int index = transfers_.back().Camera;
    for (size_t i = wordsBefore; i < received.size(); ++i) words_.push_back({transfers_.size() - 1, received[i], index});
}

int SimBus::ControlMsg(UsbDeviceHandle& handle, int requestType, int request, int value, int index, uint8_t* data,
                       int size, int) {
    std::lock_guard lock(mutex_);
    Transfer t{Transfer::Control, -1, static_cast<uint8_t>(requestType), static_cast<uint8_t>(request),
               static_cast<uint16_t>(value), static_cast<uint16_t>(index), {}, 0};
    const bool in = requestType & 0x80;
    // Outgoing bytes are copied before the transfer; incoming ones are added afterwards, as many
    // as the result says.
    if (!in && data && size > 0) t.Data.assign(data, data + size);
    Node* n = Live(handle);
    if (!n || n->CameraIndex < 0) {
        // A device that is present but no camera answers with a pipe error, a stale handle with
        // "no device".
        t.Result = n ? kErrPipe : kErrNoDevice;
        Record(std::move(t), 0, nullptr);
        return lastError_;
    }
    if (cameras_[n->CameraIndex].Mute) {
        // The timeout is reported at once, without letting any time pass on the clock.
        t.Result = kErrTimeout;
        Record(std::move(t), 0, nullptr);
        return lastError_;
    }
    CameraSlot& slot = cameras_[n->CameraIndex];
    t.Camera = n->CameraIndex;
    SimCamera& cam = *slot.Sim;
    const size_t before = cam.ReceivedWords().size();
    // The request is compared first, so other requests do not use up the fault.
    if (slot.ControlFaultRequest == request && TakeFault(slot.ControlFaultCount)) {
        if (slot.ControlFault == Fault::Short) {
            // For a size of 64, a length of -1 gives 32, 10 gives 10 and 100 gives 64.
            const int shortLength = slot.ControlShortLength >= 0 ? std::min(slot.ControlShortLength, size) : size / 2;
            // the device takes or gives only the first part
            int r = cam.Control(requestType, request, value, index, data, in ? size : shortLength);
            // On a read the camera handles the full size and just the reported length is cut; on a
            // write it receives no more than the short part.
            t.Result = r < 0 ? r : std::min(r, shortLength);
        } else {
            t.Result = kErrIo;
        }
    } else {
        t.Result = cam.Control(requestType, request, value, index, data, size);
    }
    if (in && t.Result > 0) t.Data.assign(data, data + t.Result);
    const int result = t.Result;
    Record(std::move(t), before, &cam);
    return result;
}

int SimBus::BulkWrite(UsbDeviceHandle& handle, int endpoint, const uint8_t* data, int size, int) {
    std::lock_guard lock(mutex_);
    Transfer t{Transfer::BulkOut, -1, 0, static_cast<uint8_t>(endpoint), 0, 0, {}, 0};
    if (data && size > 0) t.Data.assign(data, data + size);
    Node* n = Live(handle);
    if (!n || n->CameraIndex < 0) {
        t.Result = n ? kErrPipe : kErrNoDevice;
        Record(std::move(t), 0, nullptr);
        return lastError_;
    }
    if (cameras_[n->CameraIndex].Mute) {
        t.Result = kErrTimeout;
        Record(std::move(t), 0, nullptr);
        return lastError_;
    }
    t.Camera = n->CameraIndex;
    SimCamera& cam = *cameras_[n->CameraIndex].Sim;
    const size_t before = cam.ReceivedWords().size();
    // The other two endpoint layouts both have 0x06.
    const bool hasOut6 = cam.Spec().Ends != Endpoints::BulkIn;
    if (endpoint != 0x06 || !hasOut6 || size < 0 || (size > 0 && !data))
        t.Result = kErrPipe;
    else
        t.Result = cam.BulkOut(data, size);
    const int result = t.Result;
    Record(std::move(t), before, &cam);
    return result;
}

// Waits on the clock until the camera has data, the deadline passes or the device goes. Each way
// out goes through finish, with the lock held, so that Record runs exactly once for a read.
UsbBulkReadResult SimBus::BulkRead(UsbDeviceHandle& handle, int endpoint, uint8_t* data, int size, int timeoutMs) {
    std::unique_lock lock(mutex_);
    Transfer t{Transfer::BulkIn, -1, 0, static_cast<uint8_t>(endpoint), 0, 0, {}, 0};
    auto finish = [&](int result, bool timedOut) {
        t.Result = result;
        // The data bytes of a bulk read are not logged, just its result.
        Record(std::move(t), 0, nullptr);
        return UsbBulkReadResult{result, timedOut};
    };
    Node* n = Live(handle);
    if (!n) return finish(kErrNoDevice, false);
    const int cameraIndex = n->CameraIndex;
    if (cameraIndex < 0) return finish(kErrPipe, false);
    t.Camera = cameraIndex;
    CameraSlot* slot = &cameras_[cameraIndex];
    // Refused before the fault count is touched, so a read on a wrong endpoint uses up no fault.
    if (endpoint != 0x82 || slot->Sim->Spec().Ends == Endpoints::LoneOut6 || size < 0 || (size > 0 && !data))
        return finish(kErrPipe, false);
    // A negative timeout counts as zero: the read then takes what is there and does not wait.
    const uint64_t limit = static_cast<uint64_t>(std::max(timeoutMs, 0)) * 1000;
    const uint64_t deadline = clock_->NowUs() + limit;
    int want = size;
    if (TakeFault(slot->BulkFaultCount)) {
        switch (slot->BulkFault) {
            case Fault::Fail:
                return finish(kErrIo, false);
            case Fault::Timeout:
                // The lock is released for the sleep so that other threads can use the bus, and
                // taken again because finish changes shared state.
                lock.unlock();
                clock_->SleepUntil(deadline);
                lock.lock();
                return finish(kErrTimeout, true);
            case Fault::Short:
                // A short read goes on as a normal one with half the room: 16384 bytes become
                // 8192.
                want = size / 2;
                break;
        }
    }
    for (;;) {
        SimCamera& cam = *cameras_[cameraIndex].Sim;
        // Frames that came due are made first, since both the leaving rule and the FIFO level
        // below depend on them.
        cam.ProduceDueFrames();
        if (PastItsLastFrame(size_t(cameraIndex))) {
            // An unplugged camera fails the read at once, while a mute one lets the caller wait
            // out the whole timeout.
            if (!cameras_[cameraIndex].Mute) return finish(kErrNoDevice, false);
            lock.unlock();
            clock_->SleepUntil(deadline);
            lock.lock();
            return finish(kErrTimeout, true);
        }
        // A stream of lines fills the whole read, unless no more lines are coming.
        const bool enough = !cam.StreamsLines() || cam.FifoBytes() >= static_cast<size_t>(want) ||
                            cam.NextFrameDue() == std::numeric_limits<uint64_t>::max();
        if (cam.FifoBytes() > 0 && want > 0 && enough) return finish(cam.TakeFromFifo(data, want), false);
        if (size == 0) return finish(0, false);
        const uint64_t now = clock_->NowUs();
        if (now >= deadline) {
            // At the deadline a line stream hands over what it has, even if that does not fill the
            // read; a timeout is reported when the FIFO is empty.
            if (cam.FifoBytes() > 0 && want > 0) return finish(cam.TakeFromFifo(data, want), false);
            return finish(kErrTimeout, true);
        }
        uint64_t until = std::min(cam.NextFrameDue(), deadline);
        // A sleep on the real clock ends after 2 ms at the latest, so an unplug or trigger from
        // another thread is noticed soon. At 10000 us with the next frame due at 50000, it wakes
        // at 12000.
        if (!clock_->Virtual()) until = std::min(until, now + kRealSleepSliceUs);
        lock.unlock();
        clock_->SleepUntil(until);
        lock.lock();
        // The device may have been unplugged or replugged while the lock was free, so the handle
        // is checked again before the camera is used.
        if (!Live(handle)) return finish(kErrNoDevice, false);
    }
}

int SimBus::ResetEndpoint(UsbDeviceHandle& handle, unsigned) {
    std::lock_guard lock(mutex_);
    if (!Live(handle)) return lastError_ = kErrNoDevice;
    return 0;
}

std::string SimBus::ErrorText() {
    std::lock_guard lock(mutex_);
    // The stored codes are negative errno values, hence the changed sign. The text belongs to the
    // latest failure, even if later calls succeeded.
    return lastError_ ? std::strerror(-lastError_) : "No error";
}

}  // namespace sim::zcam
