/*
 * Answers the program's libusb calls from one simulated camera held in a single shared state.
 * Control requests go to the camera at once, while submitted transfers are queued and move forward
 * only when the program handles events, on whose thread the callbacks run. One mutex guards the
 * camera and the lists: functions ending in Locked expect it held, callbacks run without it. A
 * test attaches the camera first, then makes transfers fail, reports a departure or refuses
 * opening.
 */
#include "LibusbDouble.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

struct libusb_context {
    int unused;
};
struct libusb_device {
    int unused;
};
struct libusb_device_handle {
    libusb_device* device;
};

namespace {

struct Hotplug {
    libusb_context* context;
    libusb_hotplug_callback_fn callback;
    void* user;
    int handle;
};

struct Pending {
    libusb_transfer* transfer;
    size_t done = 0;
    bool cancelled = false;
};

struct Double {
    std::mutex lock;  // the camera and every list
    std::condition_variable changed;
    // Not owned: Attach stores the caller's pointer, so the caller attaches null before destroying
    // the camera, as the removal test's TearDown does.
    usb::WireDevice* camera = nullptr;
    libusb_device device{};
    // Cleared only by Attach. While set, control requests and new submissions are refused, and
    // queued transfers end without the device.
    bool failing = false;
    bool leftPending = false;
    std::list<Pending> pending;
    std::vector<Hotplug> hotplugs;
    std::vector<uint8_t> configuration;  // the raw configuration descriptor
    int nextHotplug = 1;
    int refuseOpen = 0;
};

Double& D() {
    static Double d;
    return d;
}

// Needs the lock held and returns with it held, but lets go of it between attempts, so other
// threads can change the state while a request is retried. The result is a byte count or a
// negative libusb error.
int ControlLocked(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length) {
    Double& d = D();
    if (!d.camera || d.failing) return LIBUSB_ERROR_NO_DEVICE;
    usb::SetupPacket setup{type, request, value, index, length};
    const bool in = setup.In();
    // Up to 5000 attempts with 200 microseconds after each, so a camera that keeps answering Nak
    // holds the caller for at least one second before the time-out.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        size_t got = 0;
        const usb::Handshake hs = d.camera->Control(setup, in ? nullptr : data, in ? data : nullptr, got);
        switch (hs) {
            // An IN request reports what the camera sent, which may be short, so a caller that
            // needs all of it compares the count; an OUT request reports its full length.
            case usb::Handshake::Ack: return in ? int(got) : int(length);
            case usb::Handshake::Nak: break;
            case usb::Handshake::Stall: return LIBUSB_ERROR_PIPE;
            case usb::Handshake::Gone: return LIBUSB_ERROR_NO_DEVICE;
            case usb::Handshake::Babble: return LIBUSB_ERROR_OVERFLOW;
            default: return LIBUSB_ERROR_IO;
        }
        d.lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        d.lock.lock();
    }
    return LIBUSB_ERROR_TIMEOUT;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Takes the first endpoint descriptor with this address, whichever alternate setting it stands in,
// and 64 if there is none. The low 11 bits hold the size, so 0x1400 gives 1024.
uint16_t MaxPacketOf(uint8_t endpoint) {
    const std::vector<uint8_t>& c = D().configuration;
    // A length below 2 would not cover the length and type bytes, and 0 would never move the walk
    // on, so it ends there.
    for (size_t at = 0; at + 2 <= c.size() && c[at] >= 2; at += c[at])
        if (c[at + 1] == usb::USB_ENDPOINT_DESCRIPTOR_TYPE && at + 7 <= c.size() && c[at + 2] == endpoint)
            return Le16(&c[at + 4]) & 0x7FF;
    return 64;
}

// One pass over the pending transfers; answers those that finished.
std::vector<libusb_transfer*> AdvanceLocked() {
    Double& d = D();
    std::vector<libusb_transfer*> finished;
    for (auto it = d.pending.begin(); it != d.pending.end();) {
        libusb_transfer* t = it->transfer;
        bool end = false;
        // Looked at first, so a cancelled transfer ends as cancelled even when the device is
        // failing.
        if (it->cancelled) {
            t->status = LIBUSB_TRANSFER_CANCELLED;
            end = true;
        } else if (d.failing) {
            t->status = LIBUSB_TRANSFER_NO_DEVICE;
            end = true;
        } else {
            const size_t maxPacket = MaxPacketOf(t->endpoint);
            usb::Handshake hs = usb::Handshake::Ack;
            if (t->endpoint & LIBUSB_ENDPOINT_IN) {
                size_t got = 0;
                // The camera writes behind what earlier passes got and is offered only the room
                // left. An answer other than Nak ends the transfer, so it can complete short.
                hs = d.camera->PacketsIn(t->endpoint, t->buffer + it->done, size_t(t->length) - it->done, maxPacket,
                                         got);
                it->done += got;
                end = hs != usb::Handshake::Nak;
            } else {
                // OUT data goes packet by packet while the camera takes it: 1300 bytes at a packet
                // size of 512 go as 512, 512 and 276. A Nak leaves done after the last accepted
                // packet, where the next pass resumes.
                while (it->done < size_t(t->length)) {
                    const size_t n = std::min(maxPacket, size_t(t->length) - it->done);
                    hs = d.camera->PacketOut(t->endpoint, t->buffer + it->done, n);
                    if (hs != usb::Handshake::Ack) break;
                    it->done += n;
                }
                end = hs != usb::Handshake::Nak;
            }
            if (end) {
                t->actual_length = int(it->done);
                t->status = hs == usb::Handshake::Ack      ? LIBUSB_TRANSFER_COMPLETED
                            : hs == usb::Handshake::Stall  ? LIBUSB_TRANSFER_STALL
                            : hs == usb::Handshake::Gone   ? LIBUSB_TRANSFER_NO_DEVICE
                            : hs == usb::Handshake::Babble ? LIBUSB_TRANSFER_OVERFLOW
                                                           : LIBUSB_TRANSFER_ERROR;
            }
        }
        if (end) {
            finished.push_back(t);
            // The entry leaves the list here, before its callback runs, so the callback can submit
            // the same transfer again.
            it = d.pending.erase(it);
        } else {
            ++it;
        }
    }
    return finished;
}

}  // namespace

namespace libusbdouble {

// The faults set by a test are cleared before the control requests below, which ControlLocked
// would refuse while failing is set. Pending transfers and hot-plug watches stay as they are.
void Attach(usb::WireDevice* camera) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    d.camera = camera;
    d.failing = false;
    d.leftPending = false;
    d.refuseOpen = 0;
    d.configuration.clear();
    if (!camera) return;
    // The 9-byte header is read first because its bytes 2 and 3 give the total length that sizes
    // the second read; byte 5 is the configuration value to select. Without a full header the
    // configuration stays empty.
    uint8_t head[9] = {};
    if (ControlLocked(0x80, usb::USB_REQUEST_GET_DESCRIPTOR, usb::USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, head, 9) !=
        9)
        return;
    d.configuration.resize(Le16(head + 2));
    ControlLocked(0x80, usb::USB_REQUEST_GET_DESCRIPTOR, usb::USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0,
                  d.configuration.data(), uint16_t(d.configuration.size()));
    ControlLocked(0x00, usb::USB_REQUEST_SET_CONFIGURATION, head[5], 0, nullptr, 0);
}

void FailTransfers() {
    std::lock_guard<std::mutex> lk(D().lock);
    D().failing = true;
    D().changed.notify_all();
}

void ReportLeft() {
    std::lock_guard<std::mutex> lk(D().lock);
    D().leftPending = true;
    D().changed.notify_all();
}

void RefuseOpen(int error) {
    std::lock_guard<std::mutex> lk(D().lock);
    D().refuseOpen = error;
}

}  // namespace libusbdouble

extern "C" {

int libusb_init(libusb_context** context) {
    *context = new libusb_context{};
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* context) { delete context; }

int libusb_has_capability(uint32_t capability) { return capability == LIBUSB_CAP_HAS_HOTPLUG; }

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    auto** out = new libusb_device*[2]{};
    ssize_t n = 0;
    if (d.camera) out[n++] = &d.device;
    *list = out;
    return n;
}

void libusb_free_device_list(libusb_device** list, int) { delete[] list; }

int libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* out) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    uint8_t raw[18] = {};
    if (ControlLocked(0x80, usb::USB_REQUEST_GET_DESCRIPTOR, usb::USB_DEVICE_DESCRIPTOR_TYPE << 8, 0, raw, 18) != 18)
        return LIBUSB_ERROR_IO;
    std::memcpy(out, raw, 18);  // the same fields in the same order, host order here
    return LIBUSB_SUCCESS;
}

// The removal test expects these numbers, bus 3 device 7, in the text that tells why a camera
// could not be opened.
uint8_t libusb_get_bus_number(libusb_device*) { return 3; }
uint8_t libusb_get_device_address(libusb_device*) { return 7; }

int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    {
        std::lock_guard<std::mutex> lk(D().lock);
        if (D().refuseOpen) return D().refuseOpen;
    }
    *handle = new libusb_device_handle{device};
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) { delete handle; }
libusb_device* libusb_get_device(libusb_device_handle* handle) { return handle->device; }
int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }
int libusb_claim_interface(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }
int libusb_release_interface(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }

int libusb_control_transfer(libusb_device_handle*, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                            unsigned char* data, uint16_t length, unsigned int) {
    std::lock_guard<std::mutex> lk(D().lock);
    return ControlLocked(type, request, value, index, data, length);
}

int libusb_set_interface_alt_setting(libusb_device_handle*, int interface, int alternate) {
    std::lock_guard<std::mutex> lk(D().lock);
    // 0x01 addresses the request to an interface: the alternate setting travels in the value, the
    // interface number in the index.
    const int r = ControlLocked(0x01, usb::USB_REQUEST_SET_INTERFACE, uint16_t(alternate), uint16_t(interface),
                                nullptr, 0);
    return r < 0 ? r : LIBUSB_SUCCESS;
}

int libusb_clear_halt(libusb_device_handle*, unsigned char endpoint) {
    std::lock_guard<std::mutex> lk(D().lock);
    const int r = ControlLocked(0x02, usb::USB_REQUEST_CLEAR_FEATURE, usb::USB_FEATURE_ENDPOINT_STALL, endpoint,
                                nullptr, 0);
    return r < 0 ? r : LIBUSB_SUCCESS;
}

// Builds libusb's nested tree from the raw bytes read in Attach. Each level is an allocation of
// its own, which libusb_free_config_descriptor releases from the inside out.
int libusb_get_active_config_descriptor(libusb_device*, libusb_config_descriptor** out) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    if (d.failing) return LIBUSB_ERROR_NO_DEVICE;
    const std::vector<uint8_t>& c = d.configuration;
    if (c.size() < 9) return LIBUSB_ERROR_IO;
    auto* config = new libusb_config_descriptor{};
    std::memcpy(config, c.data(), 9);
    config->wTotalLength = Le16(&c[2]);
    // Interfaces in the order their alternate settings come.
    std::vector<std::vector<libusb_interface_descriptor>> interfaces;
    std::vector<std::vector<libusb_endpoint_descriptor>*> endpoints;
    for (size_t at = 0; at + 2 <= c.size() && c[at] >= 2; at += c[at]) {
        if (c[at + 1] == usb::USB_INTERFACE_DESCRIPTOR_TYPE && at + 9 <= c.size()) {
            libusb_interface_descriptor alt{};
            std::memcpy(&alt, &c[at], 9);
            // The index is the interface number, so a skipped number leaves an entry without
            // alternate settings: numbers 0 and 2 give three entries.
            if (alt.bInterfaceNumber >= interfaces.size()) interfaces.resize(alt.bInterfaceNumber + 1u);
            interfaces[alt.bInterfaceNumber].push_back(alt);
            endpoints.push_back(new std::vector<libusb_endpoint_descriptor>);
            interfaces[alt.bInterfaceNumber].back().endpoint = nullptr;
            // Until the final arrays are built, extra carries the alternate setting's endpoint
            // list, which keeps the two together. The list is on the heap, so pointers to it hold
            // while the vectors around it grow.
            interfaces[alt.bInterfaceNumber].back().extra = reinterpret_cast<const unsigned char*>(endpoints.back());
        } else if (c[at + 1] == usb::USB_ENDPOINT_DESCRIPTOR_TYPE && at + 7 <= c.size() && !endpoints.empty()) {
            libusb_endpoint_descriptor e{};
            e.bLength = c[at];
            e.bDescriptorType = c[at + 1];
            e.bEndpointAddress = c[at + 2];
            e.bmAttributes = c[at + 3];
            e.wMaxPacketSize = Le16(&c[at + 4]);
            e.bInterval = c[at + 6];
            // Endpoint descriptors follow their interface descriptor, so this one belongs to the
            // alternate setting seen last.
            endpoints.back()->push_back(e);
        }
    }
    config->bNumInterfaces = uint8_t(interfaces.size());
    auto* list = new libusb_interface[interfaces.size()]{};
    for (size_t i = 0; i < interfaces.size(); ++i) {
        auto* alts = new libusb_interface_descriptor[interfaces[i].size()];
        for (size_t a = 0; a < interfaces[i].size(); ++a) {
            alts[a] = interfaces[i][a];
            auto* found = reinterpret_cast<std::vector<libusb_endpoint_descriptor>*>(
                const_cast<unsigned char*>(alts[a].extra));
            auto* copy = new libusb_endpoint_descriptor[std::max<size_t>(found->size(), 1)];
            std::copy(found->begin(), found->end(), copy);
            alts[a].bNumEndpoints = uint8_t(found->size());
            alts[a].endpoint = copy;
            alts[a].extra = nullptr;
            delete found;
        }
        list[i].altsetting = alts;
        list[i].num_altsetting = int(interfaces[i].size());
    }
    config->interface = list;
    *out = config;
    return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    if (!config) return;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        for (int a = 0; a < config->interface[i].num_altsetting; ++a) delete[] config->interface[i].altsetting[a].endpoint;
        delete[] config->interface[i].altsetting;
    }
    delete[] config->interface;
    delete config;
}

libusb_transfer* libusb_alloc_transfer(int) { return new libusb_transfer{}; }
void libusb_free_transfer(libusb_transfer* transfer) { delete transfer; }

int libusb_submit_transfer(libusb_transfer* transfer) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    if (d.failing) return LIBUSB_ERROR_NO_DEVICE;
    d.pending.push_back(Pending{transfer});
    d.changed.notify_all();
    return LIBUSB_SUCCESS;
}

// Only marks the transfer, which stays queued until an event pass hands it to its callback as
// cancelled. One that has already finished is no longer in the list and is not found.
int libusb_cancel_transfer(libusb_transfer* transfer) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    for (Pending& p : d.pending)
        if (p.transfer == transfer) {
            p.cancelled = true;
            d.changed.notify_all();
            return LIBUSB_SUCCESS;
        }
    return LIBUSB_ERROR_NOT_FOUND;
}

// The event and device filters are ignored, and no callback is made for a camera that is already
// attached.
int libusb_hotplug_register_callback(libusb_context* context, int, int, int, int, int,
                                     libusb_hotplug_callback_fn callback, void* user,
                                     libusb_hotplug_callback_handle* handle) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    d.hotplugs.push_back({context, callback, user, d.nextHotplug});
    if (handle) *handle = d.nextHotplug;
    ++d.nextHotplug;
    return LIBUSB_SUCCESS;
}

void libusb_hotplug_deregister_callback(libusb_context*, libusb_hotplug_callback_handle handle) {
    Double& d = D();
    std::lock_guard<std::mutex> lk(d.lock);
    d.hotplugs.erase(std::remove_if(d.hotplugs.begin(), d.hotplugs.end(),
                                    [&](const Hotplug& h) { return h.handle == handle; }),
                     d.hotplugs.end());
}

// Completions and hot-plug reports run here, on the caller's thread, as
// libusb runs them inside its event handling.
int libusb_handle_events_timeout_completed(libusb_context* context, struct timeval* tv, int*) {
    Double& d = D();
    std::vector<libusb_transfer*> finished;
    std::vector<Hotplug> report;
    {
        std::unique_lock<std::mutex> lk(d.lock);
        const auto wait = std::chrono::microseconds(std::min<long>(tv ? tv->tv_sec * 1000000L + tv->tv_usec : 1000, 1000));
        // Waits only when there is nothing to do; a submission, a failure or a departure wakes it
        // early. Pending transfers have to be polled instead, as the camera's data notifies nobody
        // here.
        if (d.pending.empty() && !d.leftPending) d.changed.wait_for(lk, wait);
        finished = AdvanceLocked();
        if (d.leftPending) {
            d.leftPending = false;
            for (const Hotplug& h : d.hotplugs)
                if (h.context == context) report.push_back(h);
        }
    }
    // Both lists were gathered under the lock and are run without it, because a callback may
    // submit, cancel or deregister, and each of these takes the same mutex. Departures are told
    // before completions.
    for (const Hotplug& h : report) h.callback(h.context, &d.device, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, h.user);
    for (libusb_transfer* t : finished) t->callback(t);
    // Keeps a caller that loops over this function from spinning while the camera answers Nak.
    if (finished.empty() && report.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return LIBUSB_SUCCESS;
}

}  // extern "C"
