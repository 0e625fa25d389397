/*
 * Finds a camera on the bus, opens it and carries its traffic. ZCC_Open walks the bus tree and
 * returns a handle that the other calls need and ZCC_Close ends. Register and window writers turn
 * their values into 16-bit words, which QueueWord stores in the handle and ZCC_Flush sends, at
 * once or when the outermost batch ends. Status, logic and flash transfers bypass that queue with
 * control requests, and ZCC_BulkRead uses a bulk transfer. Only the open count is locked here; a
 * handle's queue and batch depth are not.
 */
#include "zcamera/usb/ZccTransport.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "zcamera/usb/Backends.h"

namespace zcam {

namespace {

// Library-wide count of open handles: the first open initialises the bus.
// Cameras may open and close on different threads.
std::mutex gOpenCountMutex;
// Raised before the bus is searched and lowered again if no camera is claimed. Once it is back at
// 0, the next open runs Init and FindBusses again.
int32_t gOpenCount = 0;

// One row of the table of accepted devices. Match says how Product is compared; with Any it is
// ignored.
struct CompatibleId {
    uint16_t Vendor;
    uint16_t Product;
    enum { Exact, AtLeast, Any } Match;
};
// Several rows may share a vendor. Vendor 0x1593 with product 0x8123 fails the two Exact rows and
// passes the 0x8100 AtLeast row, while product 0x0001 passes none.
constexpr CompatibleId kCompatible[] = {
    {0x1593, 0x0000, CompatibleId::Exact}, {0x1593, 0x8000, CompatibleId::Exact},
    {0x0547, 0x1002, CompatibleId::Exact}, {0x04B4, 0x8613, CompatibleId::Exact},
    {0x1593, 0x8100, CompatibleId::AtLeast}, {0x1B21, 0x0000, CompatibleId::Any},
    {0x0661, 0x0000, CompatibleId::Any},
};

// A break leaves only the switch, so a product that fails one row is still tried against the later
// rows of the same vendor.
bool IsCompatible(const UsbDevice& d) {
    for (const CompatibleId& id : kCompatible) {
        if (d.IdVendor != id.Vendor) continue;
        switch (id.Match) {
            case CompatibleId::Exact:
                if (d.IdProduct == id.Product) return true;
                break;
            case CompatibleId::AtLeast:
                if (d.IdProduct >= id.Product) return true;
                break;
            case CompatibleId::Any:
                return true;
        }
    }
    return false;
}

void LowerOpenCount() {
    std::lock_guard lock(gOpenCountMutex);
    if (gOpenCount > 0) --gOpenCount;
}

// State carried through the whole walk. Count is the number of compatible devices opened so far on
// all busses, and it is what DeviceIndex is compared with.
struct Scan {
    ZCC_Handle& Handle;
    UsbBackend& Backend;
    int32_t Count = 0;
};

// Claims the wanted device: its first configuration, the interface of the
// first alternate setting of the first interface, and the end point 0x06
// test. The handle is kept even when configuring or claiming fails.
void Claim(Scan& scan, const UsbDevice& device, std::unique_ptr<UsbDeviceHandle> usb) {
    // A device without configurations or alternate settings skips these steps and is still taken.
    // The results of SetConfiguration and ClaimInterface are not looked at, so a failure there
    // shows only in later transfers.
    if (!device.Configurations.empty()) {
        const UsbConfiguration& config = device.Configurations.front();
        scan.Backend.SetConfiguration(*usb, config.ConfigurationValue);
        if (!config.Interfaces.empty() && !config.Interfaces.front().AltSettings.empty()) {
            const UsbAltSetting& alt = config.Interfaces.front().AltSettings.front();
            scan.Backend.ClaimInterface(*usb, alt.InterfaceNumber);
            if (alt.Endpoints.size() > 1) {
                for (const UsbEndpoint& ep : alt.Endpoints)
                    if (ep.Address == kEndpointCommandsOut) scan.Handle.Endpoint6Present = true;
            }
        }
    }
    // Setting Usb marks the search as done: Walk claims nothing more once it is filled, and
    // ZCC_Open takes it as success.
    scan.Handle.Usb = std::move(usb);
}

// Numbers devices in list order, each before its children. With DeviceIndex 1 and three compatible
// devices, the first is opened and closed, the second is claimed, and the third is opened and
// closed. A negative index never matches.
void Walk(Scan& scan, const std::vector<UsbDevice>& devices, int level) {
    for (const UsbDevice& device : devices) {
        // The identity comes from the descriptor, so only compatible devices
        // are opened; one that cannot be opened is not counted.
        if (IsCompatible(device)) {
            std::unique_ptr<UsbDeviceHandle> usb = scan.Backend.Open(device);
            if (usb) {
                if (scan.Count == scan.Handle.DeviceIndex && !scan.Handle.Usb)
                    Claim(scan, device, std::move(usb));
                else
                    scan.Backend.Close(std::move(usb));
                ++scan.Count;
            }
        }
        // libusb 0.1 lists the devices behind a hub in the bus's own list as well, so going into a
        // hub's children would count them twice. The level limit bounds the recursion.
        if (device.DeviceClass != kUsbClassHub && level < 8) Walk(scan, device.Children, level + 1);
    }
}

// ErrorText gives the text of the last failure, so call this before another backend call can
// replace it.
void LogTransferError(ZCC_Handle* h, const char* what, int value) {
    ZCC_Log(h, "Error: %s=%d (%s)", what, value, h->Backend->ErrorText().c_str());
}

void Progress(ZCC_Handle* h, uint32_t done, uint32_t total) {
    if (h->Progress) h->Progress(h->ProgressUser, done, total);
}

int32_t Control(ZCC_Handle* h, int type, int request, int value, uint8_t* data, int size) {
    return ZCC_ControlMsg(h, type, request, value, 0, data, size);
}

// The per-word rule of every word writer.
int32_t QueueWord(ZCC_Handle* h, uint16_t word) {
    if (!h) return ZCC_FAILED;
    int32_t first = 0;
    // A full buffer is flushed even inside an open batch, so a long batch may reach the camera in
    // several parts.
    if (h->Queued + 2 > kCommandBufferSize) {
        first = ZCC_Flush(h);
        if (first != 0) return first;  // the word is dropped
    }
    // The low byte goes first: word 0xE788 is stored as 0x88, 0xE7.
    h->Commands[h->Queued++] = static_cast<uint8_t>(word & 0xFF);
    h->Commands[h->Queued++] = static_cast<uint8_t>(word >> 8);
    if (h->BatchDepth == 0) return ZCC_Flush(h);
    return first;
}

// Wraps the words in a batch of its own so that they go out in one flush, or join the caller's
// batch if one is open. The OR keeps any failure: each part yields 0 or ZCC_FAILED, so the result
// is one of those two.
int32_t QueueWords(ZCC_Handle* h, std::initializer_list<uint16_t> words) {
    if (!h) return ZCC_FAILED;
    int32_t result = ZCC_BeginBatch(h);
    for (uint16_t w : words) result |= QueueWord(h, w);
    return result | ZCC_EndBatch(h);
}

}  // namespace

void ZCC_Log(ZCC_Handle* h, const char* format, ...) {
    if (!h || !h->Log) return;
    // Text beyond 511 characters is cut off, since vsnprintf keeps room for the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    h->Log(h->LogUser, text);
}

int32_t ZCC_OpenCount() {
    std::lock_guard lock(gOpenCountMutex);
    return gOpenCount;
}

// Returns null when no compatible device that can be opened has the given index. Otherwise the
// caller owns the handle and must end it with ZCC_Close.
ZCC_Handle* ZCC_Open(int32_t deviceIndex) {
    auto handle = std::make_unique<ZCC_Handle>();
    handle->DeviceIndex = deviceIndex;
    UsbBackend& backend = usb::ActiveBackend();
    handle->Backend = &backend;
    {
        std::lock_guard lock(gOpenCountMutex);
        // The lock is held through initialisation, so a second thread cannot search the bus before
        // the first has set it up. FindDevices runs at every open, which lets a camera plugged in
        // later be found.
        if (gOpenCount++ == 0) {
            backend.Init();
            backend.FindBusses();
        }
        backend.FindDevices();
    }
    Scan scan{*handle, backend};
    for (const UsbBus& bus : backend.Busses()) Walk(scan, bus.Devices, 0);
    // The count was raised before the search, so a failed open has to give it back. The handle
    // itself is freed by its unique_ptr.
    if (!handle->Usb) {
        LowerOpenCount();
        return nullptr;
    }
    return handle.release();
}

// Words still queued are discarded with the handle, not sent; flush first if they matter. The USB
// handle goes back to the backend before the camera handle is deleted.
int32_t ZCC_Close(ZCC_Handle* h) {
    if (!h) return 0;
    if (h->Usb) {
        h->Backend->ReleaseInterface(*h->Usb, 0);
        h->Backend->Close(std::move(h->Usb));
    }
    delete h;
    LowerOpenCount();
    return 0;
}

int32_t ZCC_ControlMsg(ZCC_Handle* h, int requestType, int request, int value, int index, uint8_t* data,
                       int size) {
    if (!h || !h->Usb) return ZCC_FAILED;
    // The timeout is unsigned but the backend takes an int. The limit turns 0xFFFFFFFF into
    // 2147483647, where a plain cast would give a negative number.
    return h->Backend->ControlMsg(*h->Usb, requestType, request, value, index, data, size,
                                  static_cast<int>(std::min<uint32_t>(h->ControlTimeout, INT32_MAX)));
}

int32_t ZCC_CmdFPGA(ZCC_Handle* h, uint16_t word) { return QueueWord(h, word); }

int32_t ZCC_CmdBit(ZCC_Handle* h, uint16_t value) {
    // The bits from bit 7 up are shifted down and joined with bit 0. For 0x0101 this gives 0xFFC0
    // | 2 | 1 = 0xFFC3.
    return QueueWord(h, static_cast<uint16_t>(0xFFC0 | (value >> 7) | (value & 1)));
}

// Batches nest: while the depth is above 0, words are only queued unless the buffer fills. Each
// call needs its own ZCC_EndBatch, or later words stay in the queue.
int32_t ZCC_BeginBatch(ZCC_Handle* h) {
    if (!h) return ZCC_FAILED;
    ++h->BatchDepth;
    return 0;
}

int32_t ZCC_EndBatch(ZCC_Handle* h) {
    if (!h) return ZCC_FAILED;
    if (h->BatchDepth > 0) --h->BatchDepth;
    // An inner end returns 0 without sending, so a transfer failure appears only at the outermost
    // end. An extra call at depth 0 just flushes.
    return h->BatchDepth == 0 ? ZCC_Flush(h) : 0;
}

int32_t ZCC_Flush(ZCC_Handle* h) {
    if (!h) return ZCC_FAILED;
    // The tap sees the queue before anything is sent, even when it is empty or no device is open.
    if (h->Tap) h->Tap(h->TapUser, h->Commands.data(), h->Queued);
    if (h->Queued == 0) return 0;
    if (!h->Usb) return ZCC_FAILED;
    // A packet size of 0 would make the loop below run forever, so at least 1 byte goes per piece.
    const int32_t packet = std::clamp(h->PacketSize, 1, kCommandBufferSize);
    const int timeout = static_cast<int>(std::min<uint32_t>(h->ControlTimeout, INT32_MAX));
    // With a packet size of 4 and 10 bytes queued, the pieces are 4, 4 and 2 bytes.
    for (int32_t offset = 0; offset < h->Queued;) {
        const int32_t piece = std::min(packet, h->Queued - offset);
        uint8_t* data = h->Commands.data() + offset;
        int sent = h->SendByEndpoint6
                       ? h->Backend->BulkWrite(*h->Usb, kEndpointCommandsOut, data, piece, timeout)
                       : h->Backend->ControlMsg(*h->Usb, kVendorOut, ZCC_REQ_COMMAND, 0, 0, data, piece, timeout);
        // A piece that moves fewer bytes than asked counts as a failure too. Queued is then left
        // as it was, so the next flush starts again from the first byte.
        if (sent != piece) {
            LogTransferError(h, "ZCC_Flush", sent);
            return ZCC_FAILED;
        }
        ZCC_Log(h, "%s successfully sent %d bytes", "ZCC_Flush", sent);
        offset += piece;
    }
    h->Queued = 0;
    return 0;
}

// Each byte travels in its own word, the highest first, with its position added to the base. Base
// 0xE000 and value 0x12345678 give 0xE312, 0xE234, 0xE156, 0xE078.
int32_t ZCC_WriteRegister32(ZCC_Handle* h, uint16_t base, uint32_t value) {
    return QueueWords(h, {static_cast<uint16_t>(base + 0x300 + ((value >> 24) & 0xFF)),
                          static_cast<uint16_t>(base + 0x200 + ((value >> 16) & 0xFF)),
                          static_cast<uint16_t>(base + 0x100 + ((value >> 8) & 0xFF)),
                          static_cast<uint16_t>(base + (value & 0xFF))});
}

// Unlike the 32-bit writer, this sends the low byte first: value 0xABCD gives base + 0xCD, then
// base + 0x1AB.
int32_t ZCC_WriteRegister16(ZCC_Handle* h, uint16_t base, uint16_t value) {
    return QueueWords(h, {static_cast<uint16_t>(base + (value & 0xFF)),
                          static_cast<uint16_t>(base + 0x100 + (value >> 8))});
}

// For 100.5 microseconds the count is 4020, or 0xFB4, sent as 0xE300, 0xE200, 0xE10F, 0xE0B4.
int32_t ZCC_SetIntegrationTime(ZCC_Handle* h, float microseconds) {
    // time x 40, truncated toward zero, its low 32 bits
    double ticks = std::trunc(static_cast<double>(microseconds) * 40.0);
    int64_t whole = 0;
    // Converting a double outside the int64 range is undefined, hence the clamp. NaN and infinity
    // keep the 0 set above.
    if (std::isfinite(ticks)) whole = static_cast<int64_t>(std::clamp(ticks, -9.2e18, 9.2e18));
    return ZCC_WriteRegister32(h, 0xE000, static_cast<uint32_t>(whole));
}

// The three value words share the prefix 0xFE00, so only their order, low byte first, tells them
// apart. 1000 microseconds is 40000, or 0x9C40: 0xFE40, 0xFE9C, 0xFE00. Only 24 bits are sent, so
// values above 419430 microseconds lose their high part.
int32_t ZCC_WriteTimer(ZCC_Handle* h, uint16_t select, uint32_t microseconds) {
    uint32_t t = microseconds * 40u;
    return QueueWords(h, {select, static_cast<uint16_t>(0xFE00 + (t & 0xFF)),
                          static_cast<uint16_t>(0xFE00 + ((t >> 8) & 0xFF)),
                          static_cast<uint16_t>(0xFE00 + ((t >> 16) & 0xFF))});
}

int32_t ZCC_WritePrecharge(ZCC_Handle* h, uint8_t value) {
    return QueueWords(h, {static_cast<uint16_t>(0xE800 | value), static_cast<uint16_t>(0xE900 | value)});
}

int32_t ZCC_SetWindow(ZCC_Handle* h, uint16_t firstColumn, uint16_t firstRow, uint16_t lastColumn,
                      uint16_t lastRow) {
    // Rows go before columns, unlike the parameter order. The top four bits mark which limit a
    // word carries and leave 12 bits for the value: last row 255 is 0x90FF and last column 319 is
    // 0xB13F.
    return QueueWords(h, {static_cast<uint16_t>(0x8000 | (firstRow & 0xFFF)),
                          static_cast<uint16_t>(0x9000 | (lastRow & 0xFFF)),
                          static_cast<uint16_t>(0xA000 | (firstColumn & 0xFFF)),
                          static_cast<uint16_t>(0xB000 | (lastColumn & 0xFFF)), 0xC001, 0xD001});
}

int32_t ZCC_SelectAnasel(ZCC_Handle* h, uint8_t value) { return QueueWord(h, 0xF000 | value); }

int32_t ZCC_SelectRegister(ZCC_Handle* h, uint8_t value) { return QueueWord(h, 0xEE00 | value); }

int32_t ZCC_SetDataMode(ZCC_Handle* h, uint8_t mode) {
    // Mode 0 and anything above 3 share the last word, 0xE788.
    uint16_t word = mode == 1 ? 0xE7C8 : mode == 2 ? 0xE7E8 : mode == 3 ? 0xE7F8 : 0xE788;
    return QueueWord(h, word);
}

// If status is not null it is written in every case, with 0 on failure, so the return value is
// what tells a real 0 from a failed read.
int32_t ZCC_GetStatus(ZCC_Handle* h, uint16_t* status) {
    if (!h || !h->Usb) {
        if (status) *status = 0;
        return ZCC_FAILED;
    }
    uint8_t reply[64] = {};
    int n = Control(h, kVendorIn, ZCC_REQ_STATUS, 0, reply, sizeof reply);
    // The word sits at bytes 8-9: a reply that does not reach them carries no status.
    if (n >= 10 && n <= static_cast<int>(sizeof reply)) {
        ZCC_Log(h, "%s successfully sent %d bytes", "ZCC_GetStatus", n);
        // Low byte first: 0x34 at byte 8 and 0x12 at byte 9 make 0x1234.
        if (status) *status = static_cast<uint16_t>(reply[8] | (reply[9] << 8));
        return 0;
    }
    LogTransferError(h, "ZCC_GetStatus", n);
    if (status) *status = 0;
    return ZCC_FAILED;
}

int32_t ZCC_ResetEP(ZCC_Handle* h) {
    if (!h || !h->Usb) return ZCC_FAILED;
    int a = Control(h, kVendorOut, ZCC_REQ_RESET_EP, 0, nullptr, 0);
    if (a == 0)
        ZCC_Log(h, "ZCC_ResetEP=%d", a);
    else
        ZCC_Log(h, "ZCC_ResetEP=%d (%s)", a, h->Backend->ErrorText().c_str());
    // This reset runs even when the control request failed, and the result is 0 only if both steps
    // returned 0.
    int b = h->Backend->ResetEndpoint(*h->Usb, 2);
    if (b == 0)
        ZCC_Log(h, "usb_resetep=%d", b);
    else
        ZCC_Log(h, "usb_resetep=%d (%s)", b, h->Backend->ErrorText().c_str());
    return (a != 0 || b != 0) ? ZCC_FAILED : 0;
}

int32_t ZCC_TransferLogic(ZCC_Handle* h, int32_t destination, const uint8_t* data, int32_t length) {
    // The destination is checked before the handle, so a bad one gets its own code even with a
    // null handle.
    if (destination != ZDstFPGA_Main && destination != ZDstFPGA_Video) return ZCC_BAD_DESTINATION;
    if (!h || !h->Usb || length < 0 || (length > 0 && !data)) return ZCC_FAILED;
    // The camera must always see the end of the transfer, so a failed step
    // does not stop it; the first failure is kept for the result.
    int32_t firstFailure = 0;
    ZCC_Log(h, "Starting logic transfer...");
    int r = Control(h, kVendorOut, ZCC_REQ_START_LOGIC, destination, nullptr, 0);
    if (r < 0) {
        ZCC_Log(h, "Z_StartTTB(USBCTL A4) returns %d (%s)", r, h->Backend->ErrorText().c_str());
        firstFailure = r;
    } else {
        ZCC_Log(h, "Z_StartTTB(USBCTL A4) sent... (%d)", r);
    }
    ZCC_Log(h, "Transferring logic (%ld bytes)... (USBCTL A5, 64 byte blocks)", static_cast<long>(length));
    const uint32_t total = static_cast<uint32_t>(length);
    Progress(h, 0, total);
    // For 200 bytes this is 192: three full blocks, with the last 8 bytes sent separately below. A
    // length of 0 sends no block, but the start and end requests still go out.
    const int32_t whole = length / 64 * 64;
    uint8_t block[64];
    for (int32_t offset = 0; offset < whole; offset += 64) {
        // The copy is needed because the control call takes a pointer to writable bytes, while the
        // caller's data is const.
        std::memcpy(block, data + offset, 64);
        r = Control(h, kVendorOut, ZCC_REQ_LOGIC_BLOCK, 0, block, 64);
        if (r < 0) {
            ZCC_Log(h, "Z_SendTTB returns %d (%s)", r, h->Backend->ErrorText().c_str());
            if (firstFailure == 0) firstFailure = r;
            break;
        }
        // Reports the start of the block just sent, so the total is reached only by the call at
        // the end.
        Progress(h, static_cast<uint32_t>(offset), total);
    }
    if (length % 64 != 0) {
        const int32_t rest = length % 64;
        std::memcpy(block, data + whole, rest);
        r = Control(h, kVendorOut, ZCC_REQ_LOGIC_BLOCK, 0, block, rest);
        if (r < 0) {
            ZCC_Log(h, "Z_SendTTB returns %d (%s)", r, h->Backend->ErrorText().c_str());
            if (firstFailure == 0) firstFailure = r;
        }
    }
    ZCC_Log(h, "TTB Transferred.");
    if (destination == ZDstFPGA_Main) {
        // These are the bytes of word 0xFFFD, low first, as the queue would store it. They go out
        // directly, so words waiting in the queue are not sent along with them.
        uint8_t finish[2] = {0xFD, 0xFF};
        r = Control(h, kVendorOut, ZCC_REQ_COMMAND, 0, finish, 2);
        if (r < 0) {
            ZCC_Log(h, "Z_FinishTTB returns %d (%s)", r, h->Backend->ErrorText().c_str());
            if (firstFailure == 0) firstFailure = r;
        } else {
            ZCC_Log(h, "(USBCTL A8) FD FF... (%d)", r);
        }
    }
    r = Control(h, kVendorOut, ZCC_REQ_RESET_EP, 0, nullptr, 0);
    if (r < 0)
        ZCC_Log(h, "Z_ResetEP (USBCTL AA) returns %d (%s)", r, h->Backend->ErrorText().c_str());
    else
        ZCC_Log(h, "Z_ResetEP (USBCTL AA) (%d)", r);
    Progress(h, total, total);
    // A failure of the closing reset takes precedence over an earlier one.
    if (r < 0) return r;
    return firstFailure;
}

int32_t ZCC_LoadFile(const char* path, ZCC_Handle* h, int32_t destination) {
    // A logic file is a few hundred kilobytes; anything near this is not one.
    constexpr long kLargestLogic = 64L << 20;
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return ZCC_FILE_NOT_OPENED;
    std::vector<uint8_t> bytes;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    // The size limit is 67108864 bytes, which also keeps the cast to int32_t below within range.
    // An empty file passes and leads to a transfer of length 0.
    ok = ok && size >= 0 && size <= kLargestLogic && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    // Closed before the result is tested, so neither way out leaks the file.
    std::fclose(f);
    if (!ok) return ZCC_FAILED;
    return ZCC_TransferLogic(h, destination, bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t ZCC_BulkRead(ZCC_Handle* h, void* buffer, int32_t length) {
    if (!h || !h->Usb || length < 0 || (length > 0 && !buffer)) return ZCC_FAILED;
    // The doubling is done in 64 bits: a ReadTimeout of 0x80000000 would wrap to 0 in 32 bits, but
    // here it is limited to INT32_MAX.
    const uint64_t limit = std::min<uint64_t>(uint64_t{h->ReadTimeout} * 2, INT32_MAX);
    UsbBulkReadResult r = h->Backend->BulkRead(*h->Usb, kEndpointFramesIn, static_cast<uint8_t*>(buffer), length,
                                               static_cast<int>(limit));
    if (r.Count == length) return 0;
    ZCC_Log(h, "Error: usb_bulk_read returns %d (%s)", r.Count, h->Backend->ErrorText().c_str());
    // Tested before the time limit, so a read that moved some bytes is short even if it also timed
    // out.
    if (r.Count > 0 && r.Count < length) return ZCC_READ_SHORT;
    if (r.TimedOut && r.Count <= 0) return ZCC_READ_TIMEOUT;
    return ZCC_FAILED;
}

int32_t ZCC_WriteSDF(ZCC_Handle* h, uint32_t address, int32_t length, const uint8_t* data) {
    if (!h || !h->Usb || length < 0 || (length > 0 && !data)) return ZCC_FAILED;
    // A 64-byte packet holds 4 address bytes, low first, 1 count byte and up to 59 data bytes.
    // Unused data bytes stay 0.
    constexpr int32_t kPiece = 59;
    auto packet = [&](uint32_t at, int32_t count, const uint8_t* bytes) {
        uint8_t p[64] = {};
        p[0] = static_cast<uint8_t>(at);
        p[1] = static_cast<uint8_t>(at >> 8);
        p[2] = static_cast<uint8_t>(at >> 16);
        p[3] = static_cast<uint8_t>(at >> 24);
        p[4] = static_cast<uint8_t>(count);
        if (count > 0) std::memcpy(p + 5, bytes, count);
        return Control(h, kVendorOut, ZCC_REQ_FLASH_WRITE, 0, p, 64);
    };
    ZCC_Log(h, "Starting sdf transfer...");
    const uint32_t total = static_cast<uint32_t>(length);
    Progress(h, 0, total);
    int32_t firstFailure = 0;
    uint32_t lastAddress = 0;
    const int32_t whole = length / kPiece * kPiece;
    // For 150 bytes, two packets of 59 go to address and address + 59, and the last 32 bytes
    // follow below at address + 118.
    for (int32_t offset = 0; offset < whole; offset += kPiece) {
        lastAddress = address + static_cast<uint32_t>(offset);
        int r = packet(lastAddress, kPiece, data + offset);
        if (r < 0) {
            ZCC_Log(h, "Z_SendTTB returns %d (%s)", r, h->Backend->ErrorText().c_str());
            firstFailure = r;
            break;
        }
        Progress(h, static_cast<uint32_t>(offset), total);
    }
    if (length % kPiece != 0) {
        lastAddress = address + static_cast<uint32_t>(whole);
        int r = packet(lastAddress, length % kPiece, data + whole);
        if (r < 0) {
            ZCC_Log(h, "Z_SendTTB returns %d (%s)", r, h->Backend->ErrorText().c_str());
            if (firstFailure == 0) firstFailure = r;
        }
    }
    // The closing packet has a count of 0 and repeats the address of the last packet tried, or
    // address 0 when length was 0.
    int closing = packet(lastAddress, 0, nullptr);
    ZCC_Log(h, "SDF Block transferred.");
    Progress(h, total, total);
    // A block that failed fails the write, though the camera saw its end.
    if (closing >= 0 && firstFailure != 0) return firstFailure;
    // On success this is the closing transfer's own result, a count of bytes moved, not 0.
    return closing;
}

int32_t ZCC_ReadSDF(ZCC_Handle* h, uint32_t address, int32_t length, uint8_t* destination) {
    if (!h || !h->Usb || length < 0 || (length > 0 && !destination)) return ZCC_FAILED;
    // The data request always answers 64 bytes, so pieces are 64 bytes.
    constexpr int32_t kPiece = 64;
    const uint32_t total = static_cast<uint32_t>(length);
    // Reads one piece in two steps: a request with the address, low byte first, and the count,
    // then a fetch of the reply. The order matters, since the fetch itself names no address.
    auto piece = [&](int32_t offset, int32_t count) {
        uint8_t request[64] = {};
        uint32_t at = address + static_cast<uint32_t>(offset);
        request[0] = static_cast<uint8_t>(at);
        request[1] = static_cast<uint8_t>(at >> 8);
        request[2] = static_cast<uint8_t>(at >> 16);
        request[3] = static_cast<uint8_t>(at >> 24);
        request[4] = static_cast<uint8_t>(count);
        if (Control(h, kVendorOut, ZCC_REQ_FLASH_READ_REQUEST, 0, request, 64) != 64) return false;
        uint8_t reply[64] = {};
        if (Control(h, kVendorIn, ZCC_REQ_FLASH_READ_DATA, 0, reply, 64) != 64) return false;
        // Only count bytes are copied, so a short last piece does not write past the caller's
        // buffer although the reply is 64 bytes.
        std::memcpy(destination + offset, reply, count);
        return true;
    };
    Progress(h, 0, total);
    bool ok = true;
    const int32_t whole = length / kPiece * kPiece;
    // For 150 bytes the pieces start at 0 and 64, and the last 22 bytes are read below from offset
    // 128.
    for (int32_t offset = 0; offset < whole; offset += kPiece) {
        if (!piece(offset, kPiece)) {
            ok = false;
            break;
        }
        Progress(h, static_cast<uint32_t>(offset), total);
    }
    if (length % kPiece != 0 && !piece(whole, length % kPiece)) ok = false;
    Progress(h, total, total);
    // After a failure the destination may be partly filled, so its contents count only when the
    // result is 0.
    return ok ? 0 : ZCC_FAILED;
}

}  // namespace zcam
