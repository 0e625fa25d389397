/*
 * Plays a camera to the driver's arrival code from a plain byte string. Run places an Answers
 * object below a new device context and calls InitializeDevice; requests that reach Dispatch are
 * completed on the spot, with the data for reads cut from the string by Answer. One cursor serves
 * descriptors, strings and registers alike, so bytes are matched to requests by order alone.
 * WellFormedCamera therefore has to lay out its slices in the order the driver reads, with Slice,
 * Word and Utf16 doing the encoding.
 */
#include "DeviceData.h"

#include <cstring>
#include <memory>

#include "mqcam1/CameraMemory.h"
#include "mqcam1/DeviceContext.h"
#include "mqcam1/Identity.h"
#include "Pool.h"
#include "StreamClass.h"
#include "Urb.h"

namespace devicedata {
using namespace kernel;
using namespace usb;

namespace {

class Answers : public DeviceObject {
   public:
    // The bytes are borrowed, not copied, so they must outlive this object.
    Answers(const uint8_t* data, size_t size) : data_(data), size_(size) { InstanceName = "fuzzed"; }

    NTSTATUS Dispatch(Irp* irp) override {
        Urb* urb = static_cast<Urb*>(IoGetCurrentIrpStackLocation(irp)->Argument1);
        NTSTATUS status = STATUS_SUCCESS;
        switch (urb->UrbHeader.Function) {
            case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
                auto& d = urb->UrbControlDescriptorRequest;
                status = Answer(d.TransferBuffer, &d.TransferBufferLength);
                break;
            }
            case URB_FUNCTION_VENDOR_DEVICE: {
                auto& v = urb->UrbControlVendorClassRequest;
                // An OUT transfer succeeds without taking a slice, so register writes do not shift
                // the data meant for later reads.
                if (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) status = Answer(v.TransferBuffer, &v.TransferBufferLength);
                break;
            }
            case URB_FUNCTION_SELECT_CONFIGURATION: {
                auto& s = urb->UrbSelectConfiguration;
                // A null descriptor asks for the unconfigured state, so the handle becomes null
                // and the loop below is skipped.
                s.ConfigurationHandle = s.ConfigurationDescriptor ? reinterpret_cast<void*>(uintptr_t(0xC0F1)) : nullptr;
                uint8_t* base = reinterpret_cast<uint8_t*>(urb);
                // Interface blocks start 40 bytes into the request and follow each other by their
                // own Length. The 24 fixed bytes of a block must fit before it is read.
                for (uint32_t at = 40; s.ConfigurationDescriptor && at + 24 <= urb->UrbHeader.Length;) {
                    auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(base + at);
                    // A Length of 0 would otherwise keep the loop on the same block for ever.
                    if (info->Length < 24) break;
                    // NumberOfPipes is not relied on alone: each 24-byte pipe entry must also end
                    // inside the request. With a request of 160 bytes and a block at 40, k = 3
                    // ends at 40 + 24 + 96 = 160 and is the last to fit.
                    for (uint32_t k = 0; k < info->NumberOfPipes && at + 24 + 24 * (k + 1) <= urb->UrbHeader.Length; ++k)
                        info->Pipes[k].PipeHandle = reinterpret_cast<void*>(uintptr_t(0x100 + k));
                    at += info->Length;
                }
                break;
            }
            case URB_FUNCTION_SELECT_INTERFACE:
            case URB_FUNCTION_ABORT_PIPE:
            case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
            case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
                break;
            default:
                status = STATUS_UNSUCCESSFUL;
        }
        urb->UrbHeader.Status = NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
        // The status is stored before completion, because the request may no longer be touched
        // afterwards; the return uses the local copy.
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp);
        return status;
    }

   private:
    NTSTATUS Answer(void* buffer, uint32_t* length) {
        // Without two bytes left for a length the read fails and the cursor stays put, so later
        // reads fail too.
        if (at_ + 2 > size_) return STATUS_UNSUCCESSFUL;
        uint32_t n = uint32_t(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        // The count is cut to the caller's buffer and to the bytes left, and the cursor moves only
        // by what was copied. A slice of 18 read into 8 bytes leaves 10, which the next read takes
        // up from its length bytes on.
        n = uint32_t(std::min<size_t>({n, *length, size_ - at_}));
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        *length = n;
        return STATUS_SUCCESS;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The length goes low byte first and has two bytes, so a slice holds at most 65535 bytes; 1296 is
// written as 0x10, 0x05.
void Slice(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.push_back(uint8_t(bytes.size()));
    out.push_back(uint8_t(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> Word(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Builds a USB string descriptor: total length, type 3, then each character with a zero high byte
// and no terminator. "Vexam" gives 2 + 5 * 2 = 12. The length is one byte, which limits the text
// to 126 characters.
std::vector<uint8_t> Utf16(const char* text) {
    std::vector<uint8_t> d{0, 3};
    for (const char* p = text; *p; ++p) d.insert(d.end(), {uint8_t(*p), 0});
    d[0] = uint8_t(d.size());
    return d;
}

}  // namespace

// The context block belongs to this function and is freed whether or not the camera was taken on;
// UninitializeDevice runs only after a successful arrival.
bool Run(const uint8_t* data, size_t size, uint32_t* record1Length) {
    Answers lower(data, size);
    void* raw = AllocatePool(PoolType::NonPaged, sizeof(mqcam1::DeviceContext), mqcam1::kPoolTag);
    auto* context = static_cast<mqcam1::DeviceContext*>(raw);
    streamclass::PORT_CONFIGURATION_INFORMATION config{sizeof config, context, &lower, &lower, &lower, 0};
    streamclass::HW_STREAM_REQUEST_BLOCK srb{};
    srb.CommandData.ConfigInfo = &config;
    bool taken = NT_SUCCESS(mqcam1::InitializeDevice(context, &srb));
    if (record1Length) *record1Length = taken ? context->record1.length : 0;
    if (taken) {
        uint8_t record[64];
        for (uint8_t tag : {1, 4, 5, 7, 8, 9}) {
            // Set again on each pass, since the call gets a pointer to it. The results are not
            // looked at; the lookups are there to run over the data.
            uint32_t length = sizeof record;
            mqcam1::CopyCameraRecord(context, record, &length, tag);
        }
        context->removed = true;  // nothing more goes to the device
        mqcam1::UninitializeDevice(context);
    }
    FreePool(raw);
    return taken;
}

std::vector<uint8_t> WellFormedCamera() {
    std::vector<uint8_t> s;
    // The device descriptor, then serial, manufacturer and product strings.
    Slice(s, {18, 1, 0, 2, 0xFF, 0, 0xFF, 64, 0x5C, 0x2E, 0x9A, 0, 0x00, 0x01, 1, 2, 3, 1});
    Slice(s, Utf16("00012345"));
    Slice(s, Utf16("Pravenka"));
    Slice(s, Utf16("Vexam"));
    // The configuration: interface 0 with alternate settings 0 and 1.
    std::vector<uint8_t> cfg{9, 2, 0, 0, 1, 1, 0, 0x80, 250, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0,
                             9, 4, 0, 1, 4, 0xFF, 0, 0, 0};
    for (auto e : std::vector<std::vector<uint8_t>>{{7, 5, 0x81, 2, 0, 2, 0}, {7, 5, 0x82, 2, 0, 2, 0},
                                                    {7, 5, 0x03, 2, 0, 2, 0}, {7, 5, 0x84, 3, 4, 0, 8}})
        cfg.insert(cfg.end(), e.begin(), e.end());
    // Total length of the configuration: 27 bytes of headers plus four endpoints of 7 give 55.
    // Only the low byte is filled in, so the descriptor must stay below 256 bytes.
    cfg[2] = uint8_t(cfg.size());
    Slice(s, cfg);
    // Registers 16, 760, the capabilities, 416, 544 (no logic to load, so
    // no revision read).
    for (uint32_t v : {1u, 0x100u, 0u, 0u, 4u, 6u, 0u, 1u, 12u, 5u}) Slice(s, Word(v));
    // The format registers: 4, 412, 640, 644, the binning and its two
    // neighbours, largest and smallest window, format capabilities, then the
    // video window, word, start, rate limits and rate, and the still word.
    for (uint32_t v : {1u, 2u, 0u, 0u, 4u, 2u, 2u, 1280u | 1024u << 16, 16u | 16u << 16, 5u, 1280u | 1024u << 16, 5u,
                       0u, 0x00C80010u, 100u, 5u})
        Slice(s, Word(v));
    // The capability table (no records), then the video exposure and its
    // largest value.
    Slice(s, std::vector<uint8_t>(1296, 0));
    Slice(s, std::vector<uint8_t>(8, 0));
    Slice(s, Word(0));
    // The record map kind, then the area: a pixel record and the end.
    Slice(s, Word(1));
    // Each record has a 4-byte header whose first two bytes give the payload length. The headers
    // lie at 0, at 4 + 6 = 10 and at 10 + 4 + 4 = 18, and are served one by one before the whole
    // area. If a record changes size, the offsets below must follow.
    std::vector<uint8_t> area{6, 0, 1, 0, 1, 2, 3, 4, 5, 6, 4, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    Slice(s, {area.begin(), area.begin() + 4});
    Slice(s, {area.begin() + 10, area.begin() + 14});
    Slice(s, {area.begin() + 18, area.begin() + 22});
    Slice(s, area);
    return s;
}

}  // namespace devicedata
