/*
 * Serves two stores of the camera: the flash, reached through registers and bulk pipes, and the
 * record area, read over the I2C bus. Flash calls first read register 32 to choose a row of the
 * layout table, check the range against it, then write address, length and command, and finish
 * with the end command. LoadCameraRecords follows the record headers on the chips, copies the
 * whole chain into one pool block and points the context's record fields into it; the lookups then
 * search that copy until FreeCameraRecords drops it. Client blobs form a separate linked list in
 * the same context.
 */
#include "mqcam1/CameraMemory.h"

#include <cstring>
#include <vector>

#include "Pool.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;

namespace {
constexpr uint16_t kRegisterCommand = 20, kRegisterAddress = 24, kRegisterLength = 28, kRegisterLayout = 32;
constexpr uint32_t kCommandProgram = 1, kCommandEraseBlock = 2, kCommandEraseRegion = 4, kCommandRead = 8,
                   kCommandEraseSubBlock = 32, kCommandEnd = 0;
// Register 20 takes commands when written and shows progress when read; this bit in the value read
// means the command has finished.
constexpr uint32_t kComplete = 0x10;
// Largest piece handed to one BulkTransfer call; a 10000-byte transfer goes as 4096, 4096 and 1808
// bytes.
constexpr uint32_t kPiece = 4096;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t KiB = 1024;

// The kind indexes the table unchecked, so callers must refuse 4 and above first. The regions of a
// row lie one after another from offset 0: kind 3 is 2 MiB followed by 32 MiB, 34 MiB in all.
const std::vector<MemoryRegion>& Layout(uint32_t kind) {
    static const std::vector<MemoryRegion> layouts[4] = {
        {{64, 128 * KiB, 0, 5000, kNone, kNone}},
        {{32, 64 * KiB, 0, 5000, 120000, kNone}},
        {{32, 64 * KiB, 4 * KiB, 3000, 80000, 150}},
        {{32, 64 * KiB, 4 * KiB, 3000, 80000, 150}, {512, 64 * KiB, 4 * KiB, 700, 160000, 300}},
    };
    return layouts[kind];
}

// Widened before the multiplication so that the product is formed in 64 bits.
uint64_t RegionSize(const MemoryRegion& r) { return uint64_t(r.blocks) * r.blockSize; }

uint64_t TotalSize(const std::vector<MemoryRegion>& layout) {
    uint64_t total = 0;
    for (const MemoryRegion& r : layout) total += RegionSize(r);
    return total;
}

// Sub-blocks count only when the camera sets bit 0x80 of featureFlags and the region has a
// sub-block size; otherwise the whole block is the smallest erase unit.
bool SubBlocksInUse(const DeviceContext* c, const MemoryRegion& r) { return (c->featureFlags & 0x80) && r.subBlockSize; }

NTSTATUS ReadLayoutKind(DeviceContext* context, uint32_t* kind) { return ReadRegister(context, kRegisterLayout, kind); }

// Polls register 20 for completion: `polls` reads with `waitMs` after each
// one that shows nothing, then one more.
NTSTATUS AwaitComplete(DeviceContext* context, uint32_t polls, uint32_t waitMs) {
    // A failed register read ends the wait at once with its own status. The read after the loop
    // catches a command that finished during the last sleep, so `polls` of 4 gives up to 5 reads.
    uint32_t status = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        NTSTATUS s = ReadRegister(context, kRegisterCommand, &status);
        if (!NT_SUCCESS(s)) return s;
        if (status & kComplete) return STATUS_SUCCESS;
        Sleep(Milliseconds(waitMs));
    }
    NTSTATUS s = ReadRegister(context, kRegisterCommand, &status);
    if (!NT_SUCCESS(s)) return s;
    return (status & kComplete) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// One command of a bulk transfer through the given pipe and alternate
// setting (program: OUT with completion polls; read: IN, no polls).
NTSTATUS Transfer(DeviceContext* context, uint64_t offset, uint8_t* data, uint32_t length, bool program) {
    // The kind is read again for each transfer, and the range is checked against its layout before
    // the interface or any command register is touched.
    uint32_t kind = 0;
    NTSTATUS status = ReadLayoutKind(context, &kind);
    if (!NT_SUCCESS(status)) return status;
    if (kind >= 4) return STATUS_INVALID_PARAMETER;
    uint64_t total = TotalSize(Layout(kind));
    // The offset is tested first, so it is below the total when the 32-bit length is added and the
    // 64-bit sum cannot wrap.
    if (offset >= total || offset + length > total) return STATUS_INVALID_PARAMETER;
    int32_t pipe = program ? context->outPipe : context->videoPipe;
    int32_t alternate = program ? context->outAltSetting : context->videoAltSetting;
    if (pipe == -1) return STATUS_NOT_SUPPORTED;
    int32_t previous = context->currentAltSetting;
    // Another non-zero alternate setting means the interface is in use for something else, so the
    // transfer is refused rather than switching it away. Only setting 0, or the wanted one, goes
    // on.
    if (previous != 0 && previous != alternate) return STATUS_DEVICE_BUSY;
    if (previous != alternate) {
        status = SelectAlternateSetting(context, alternate);
        if (!NT_SUCCESS(status)) return status;
    }
    // Set just before the command is written, even if that write then fails, so the end command
    // follows every attempt but not a failure in the address or length write.
    bool commanded = false;
    status = WriteRegister(context, kRegisterAddress, static_cast<uint32_t>(offset));
    if (NT_SUCCESS(status)) status = WriteRegister(context, kRegisterLength, length);
    if (NT_SUCCESS(status)) {
        commanded = true;
        status = WriteRegister(context, kRegisterCommand, program ? kCommandProgram : kCommandRead);
    }
    // Stops at the first failed piece. The last argument of BulkTransfer is the direction: true
    // for a read.
    for (uint32_t at = 0; NT_SUCCESS(status) && at < length;) {
        uint32_t n = std::min(kPiece, length - at);
        status = BulkTransfer(context, data + at, n, pipe, !program);
        at += n;
    }
    // Programming goes on after the last byte has been sent: four polls 16 ms apart, then a last
    // read, give it about 64 ms.
    if (NT_SUCCESS(status) && program) status = AwaitComplete(context, 4, 16);
    if (commanded) {
        NTSTATUS end = WriteRegister(context, kRegisterCommand, kCommandEnd);
        // The first error is the one reported; a failing clean-up step shows only when all before
        // it succeeded.
        if (NT_SUCCESS(status)) status = end;
    }
    // Puts back the setting found on entry, also after a failed transfer. Given the busy check
    // above, that can only be setting 0.
    if (previous != alternate) {
        NTSTATUS back = SelectAlternateSetting(context, previous);
        if (NT_SUCCESS(status)) status = back;
    }
    return status;
}

// A run of bytes in one chip: the 8-bit bus address, the first address inside the chip and the
// number of bytes.
struct Segment {
    uint8_t device;
    uint16_t start;
    uint32_t size;
};

// The segments of a row are joined in the order listed, not by chip address, into one linear area.
// Kind 1 puts area offset 1792 at chip address 0x2400. The index is unchecked; callers refuse
// kinds above 4.
const std::vector<Segment>& MapRow(uint32_t kind) {
    static const std::vector<Segment> rows[5] = {
        {{0xA2, 0x3000, 1792}},
        {{0xA2, 0x3000, 1792}, {0xA2, 0x2400, 3072}},
        {{0xA2, 0x3000, 1792}, {0xA2, 0x2400, 3072}, {0xA2, 0x0100, 8960}, {0xA0, 0x0000, 32768}, {0xA8, 0x0000, 32768}},
        {{0xA2, 0x3000, 1792}, {0xA2, 0x2400, 3072}, {0xA2, 0x1800, 3072}, {0xA2, 0x1000, 2048}, {0xA2, 0x0040, 4032}},
        {{0xFF, 0x0000, 65536}},
    };
    return rows[kind];
}

uint64_t MapSize(uint32_t kind) {
    uint64_t total = 0;
    for (const Segment& s : MapRow(kind)) total += s.size;
    return total;
}

// A record header: data length and tag.
uint32_t HeaderLength(const uint8_t* h) {
    // The length has 20 bits, the top four from the low nibble of byte 3. A byte 3 of 0xFF counts
    // as zero there. Bytes 10 02 xx 01 give 0x10210, or 66064.
    uint32_t high = h[3] == 0xFF ? 0 : (h[3] & 0x0F);
    return uint32_t(h[0]) | uint32_t(h[1]) << 8 | high << 16;
}

// Walks the area copy for a tag; STATUS_NOT_FOUND when it is absent.
NTSTATUS Walk(const DeviceContext* c, uint8_t tag, uint8_t** data, uint32_t* length) {
    // The returned pointer leads into the context's copy, so it holds only until FreeCameraRecords
    // runs.
    if (!c->recordArea) return STATUS_NOT_FOUND;
    uint64_t at = 0;
    for (;;) {
        // Running off the copy without meeting an end header is an error, unlike a missing tag.
        // Each step advances by at least the 4 header bytes, so the loop ends.
        if (at + 4 > c->recordAreaLength) return STATUS_UNSUCCESSFUL;
        const uint8_t* h = c->recordArea + at;
        uint8_t t = h[2];
        // Tag 0 or 0xFF closes the chain, so neither value can be looked up as a record.
        if (t == 0 || t == 0xFF) return STATUS_NOT_FOUND;
        uint32_t n = HeaderLength(h);
        if (t == tag) {
            // The data must lie wholly within the copy before a pointer to it is given out.
            if (at + 4 + n > c->recordAreaLength) return STATUS_UNSUCCESSFUL;
            *data = c->recordArea + at + 4;
            *length = n;
            return STATUS_SUCCESS;
        }
        at += 4 + uint64_t(n);
    }
}

// Shared size protocol: a capacity of 0 asks for the size, a capacity too small is refused, and in
// each case *length comes back as the full record length. Nothing is copied unless all of it fits.
NTSTATUS CopyOut(const uint8_t* data, uint32_t recordLength, void* buffer, uint32_t* length) {
    if (*length == 0) {
        *length = recordLength;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (*length < recordLength) {
        *length = recordLength;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (recordLength) std::memcpy(buffer, data, recordLength);
    *length = recordLength;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS EraseCameraMemory(DeviceContext* context, uint64_t a, uint64_t n) {
    uint32_t kind = 0;
    NTSTATUS status = ReadLayoutKind(context, &kind);
    if (!NT_SUCCESS(status)) return status;
    if (kind >= 4) return STATUS_INVALID_PARAMETER;
    // Erases whole units only, so the range is first widened to unit boundaries and then worked
    // off with the largest unit that fits at each position.
    const std::vector<MemoryRegion>& layout = Layout(kind);
    uint64_t total = TotalSize(layout);
    // Widening only grows the range: a start or length past the layout is
    // refused before any sum could wrap round.
    if (a >= total || n > total) return STATUS_INVALID_PARAMETER;
    uint64_t base = 0;
    for (const MemoryRegion& r : layout) {
        // The unit can differ between regions, so the start is rounded down in the region that
        // holds it and the end rounded up in the region where it falls. With 4 KiB sub-blocks,
        // start 6144 and length 4096 become start 4096 and length 8192; with 64 KiB blocks only,
        // start 0 and length 65536.
        uint64_t size = RegionSize(r), g = SubBlocksInUse(context, r) ? r.subBlockSize : r.blockSize;
        if (a >= base && a < base + size) {
            uint64_t down = (a - base) % g;
            a -= down;
            // The length grows by what the start moved back, so the end stays where it was.
            n += down;
        }
        uint64_t end = a + n;
        // An end exactly on a region's upper edge belongs to that region, not the next, and needs
        // no rounding there.
        if (end > base && end <= base + size && (end - base) % g) n += g - (end - base) % g;
        base += size;
    }
    // Only now is the end itself tested; the first check looked at start and length separately.
    if (a >= total || a + n > total) return STATUS_INVALID_PARAMETER;
    while (n > 0 && NT_SUCCESS(status)) {
        const MemoryRegion* region = nullptr;
        uint64_t start = 0;
        for (const MemoryRegion& r : layout) {
            if (a >= start && a < start + RegionSize(r)) {
                region = &r;
                break;
            }
            start += RegionSize(r);
        }
        if (!region) {
            status = STATUS_UNSUCCESSFUL;
            break;
        }
        status = WriteRegister(context, kRegisterAddress, static_cast<uint32_t>(a));
        if (!NT_SUCCESS(status)) break;
        uint32_t command;
        uint64_t step;
        uint32_t budget;
        bool sub = SubBlocksInUse(context, *region);
        // A region erase needs a known time, a position at the region's first byte and a remaining
        // length that covers all of it.
        if (region->regionEraseMs != kNone && region->regionEraseMs > 0 && a == start && n >= RegionSize(*region)) {
            command = kCommandEraseRegion;
            step = RegionSize(*region);
            budget = region->regionEraseMs;
        } else if (sub && ((a - start) % region->blockSize != 0 || n < region->blockSize)) {
            // Sub-blocks serve the ragged ends. From 60 KiB for 72 KiB, the steps are one 4 KiB
            // sub-block, the 64 KiB block at 64 KiB, and a last 4 KiB sub-block.
            command = kCommandEraseSubBlock;
            step = region->subBlockSize;
            budget = region->subBlockEraseMs;
        } else {
            command = kCommandEraseBlock;
            step = region->blockSize;
            budget = region->blockEraseMs;
        }
        status = WriteRegister(context, kRegisterCommand, command);
        if (!NT_SUCCESS(status)) break;
        // Rounds the erase time up to 25 ms polls and adds one: 5000 ms gives 201 polls, 150 ms
        // gives 7.
        status = AwaitComplete(context, (budget + 24) / 25 + 1, 25);
        a += step;
        // Clamps at zero, as the unsigned length would otherwise wrap when a step is larger than
        // what is left.
        n = step >= n ? 0 : n - step;
    }
    // Written after failures too, so the command register is not left holding an erase command.
    // The erase's own error takes precedence over this one.
    NTSTATUS end = WriteRegister(context, kRegisterCommand, kCommandEnd);
    return NT_SUCCESS(status) ? end : status;
}

NTSTATUS WriteCameraMemory(DeviceContext* context, uint64_t offset, const void* data, uint32_t length) {
    // The const is cast away because Transfer takes one pointer type for both directions; with
    // `program` true it goes out through the OUT pipe.
    return Transfer(context, offset, static_cast<uint8_t*>(const_cast<void*>(data)), length, true);
}

NTSTATUS ReadCameraMemory(DeviceContext* context, uint64_t offset, void* buffer, uint32_t length) {
    return Transfer(context, offset, static_cast<uint8_t*>(buffer), length, false);
}

NTSTATUS GetCameraMemoryLayout(DeviceContext* context, void* buffer, uint32_t size, uint32_t* length) {
    uint32_t kind = 0;
    NTSTATUS status = ReadLayoutKind(context, &kind);
    if (!NT_SUCCESS(status)) return status;
    // The required size is reported for each supported kind, even when the call then fails for
    // lack of room, so a call with size 0 serves as the size query.
    if (kind > 3) return STATUS_NOT_SUPPORTED;
    const std::vector<MemoryRegion>& layout = Layout(kind);
    uint32_t needed = static_cast<uint32_t>(layout.size() * sizeof(MemoryRegion));
    *length = needed;
    if (size == 0) return STATUS_BUFFER_OVERFLOW;
    if (size < needed) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<MemoryRegion*>(buffer);
    for (size_t i = 0; i < layout.size(); ++i) {
        out[i] = layout[i];
        // Callers see 0 in both sub-block fields when this camera cannot use sub-blocks, in place
        // of the table's values.
        if (!SubBlocksInUse(context, layout[i])) out[i].subBlockSize = out[i].subBlockEraseMs = 0;
    }
    return STATUS_SUCCESS;
}

NTSTATUS BusReadMemory(DeviceContext* context, uint8_t device, void* buffer, uint32_t length, uint16_t chip) {
    // The segment table holds 8-bit bus addresses, while the request wants the 7-bit form: 0xA2
    // becomes 0x51.
    uint16_t address7 = (device >> 1) & 0x7F;
    uint8_t pointer[2] = {uint8_t(chip >> 8), uint8_t(chip)};
    // Sets the chip's read position, high byte first. The request value carries the byte count in
    // its high byte and the 7-bit address in its low byte.
    NTSTATUS status = BusWrite(context, 0, uint16_t(2 << 8 | address7), 2, pointer);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t at = chip;
    for (uint32_t done = 0; NT_SUCCESS(status) && done < length;) {
        // No read crosses a 64-byte boundary of the chip. From address 304, which is 48 into its
        // group, the first read takes 16 bytes and later ones up to 64. The position is sent just
        // once, so the later reads rely on the chip carrying on where it stopped.
        uint32_t n = std::min(length - done, 64 - (at & 63));
        status = BusRead(context, 0, uint16_t(n << 8 | address7), n, out + done);
        done += n;
        at += n;
    }
    return status;
}

int32_t GetRecordMapKind(DeviceContext* context) {
    uint32_t kind = 0;
    // The camera's own answer is passed on unchecked, so callers must refuse values above 4. Only
    // if it gives none is the chip at 7-bit address 0x50 probed: a first byte of 0xC0 gives -1,
    // and anything else, a failed probe included, gives kind 0.
    if (NT_SUCCESS(BusRead(context, 12, 0, 4, &kind))) return static_cast<int32_t>(kind);
    uint8_t zero = 0, byte = 0;
    if (!NT_SUCCESS(BusWrite(context, 0, 0x150, 1, &zero)) || !NT_SUCCESS(BusRead(context, 0, 0x150, 1, &byte)))
        return 0;
    return byte == 0xC0 ? -1 : 0;
}

NTSTATUS ReadRecordArea(DeviceContext* context, int32_t kind, void* buffer, uint32_t length, uint32_t offset) {
    // The cast turns negative kinds, -1 among them, into large values, so one comparison refuses
    // both ends.
    if (static_cast<uint32_t>(kind) > 4) return STATUS_NOT_SUPPORTED;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t at = offset;
    for (const Segment& s : MapRow(static_cast<uint32_t>(kind))) {
        if (length == 0) return STATUS_SUCCESS;
        // `at` is the offset still to be skipped, counted from the current segment. With kind 1,
        // offset 1800 skips the first 1792 bytes and starts at 0x2408 in the second segment.
        if (at < s.size) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, s.size - at));
            NTSTATUS status = BusReadMemory(context, s.device, out, n, static_cast<uint16_t>(s.start + at));
            if (!NT_SUCCESS(status)) return status;
            out += n;
            length -= n;
            at = 0;
        } else {
            at -= s.size;
        }
    }
    // Bytes still wanted after the last segment make the call fail, though the buffer already
    // holds those before it.
    return length == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void FreeCameraRecords(DeviceContext* context) {
    if (context->recordArea) FreePool(context->recordArea);
    context->recordArea = nullptr;
    context->recordAreaLength = 0;
    // The references point into the block just freed, so they must be cleared along with it.
    context->record1 = context->record4 = context->record5 = context->record7 = context->record9 = RecordRef{};
    context->record8Value = 0;
}

NTSTATUS LoadCameraRecords(DeviceContext* context) {
    // The old records go first, so a load that fails leaves the context with none.
    FreeCameraRecords(context);
    int32_t kind = GetRecordMapKind(context);
    if (kind == -1) return STATUS_UNSUCCESSFUL;
    if (static_cast<uint32_t>(kind) > 4) return STATUS_NOT_SUPPORTED;
    // The walk stays inside the map row: a chain of headers can never point
    // past the chips.
    uint64_t limit = MapSize(static_cast<uint32_t>(kind)), at = 0;
    for (;;) {
        if (at + 4 > limit) return STATUS_UNSUCCESSFUL;
        uint8_t h[4];
        NTSTATUS status = ReadRecordArea(context, kind, h, 4, static_cast<uint32_t>(at));
        if (!NT_SUCCESS(status)) return status;
        if (h[2] == 0 || h[2] == 0xFF) break;
        at += 4 + uint64_t(HeaderLength(h));
    }
    // The 4 extra bytes take in the closing header, which Walk needs to tell an absent tag from a
    // truncated area.
    uint32_t length = static_cast<uint32_t>(at + 4);
    auto* area = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, length, kPoolTag));
    if (!area) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = ReadRecordArea(context, kind, area, length, 0);
    if (!NT_SUCCESS(status)) {
        FreePool(area);
        return status;
    }
    context->recordArea = area;
    context->recordAreaLength = length;
    // An absent or damaged record leaves its reference empty, as FreeCameraRecords has just set
    // it.
    auto pick = [&](uint8_t tag, RecordRef& ref) {
        uint8_t* data;
        uint32_t n;
        if (Walk(context, tag, &data, &n) == STATUS_SUCCESS) ref = RecordRef{data, n};
    };
    pick(1, context->record1);
    pick(9, context->record9);
    pick(4, context->record4);
    pick(5, context->record5);
    pick(7, context->record7);
    // A list that breaks the cluster rules is withdrawn from record7 only; its bytes stay in the
    // copy, where FindCameraRecord and CopyCameraRecord still reach them.
    if (context->record7.data && !ValidateClusterList(context->record7.data, context->record7.length))
        context->record7 = RecordRef{};
    uint8_t* eight;
    uint32_t n8;
    // Shorter than its word: no value rather than bytes of the next record.
    if (Walk(context, 8, &eight, &n8) == STATUS_SUCCESS && n8 >= 4)
        context->record8Value = uint32_t(eight[0]) | uint32_t(eight[1]) << 8 | uint32_t(eight[2]) << 16 |
                                uint32_t(eight[3]) << 24;
    return STATUS_SUCCESS;
}

NTSTATUS FindCameraRecord(DeviceContext* context, uint8_t tag, uint8_t** data, uint32_t* length) {
    return Walk(context, tag, data, length);
}

NTSTATUS CopyCameraRecord(DeviceContext* context, void* buffer, uint32_t* length, uint8_t tag) {
    // With no area loaded the call fails, whereas a tag missing from a loaded area succeeds with
    // length 0.
    if (context->recordAreaLength < 4) return STATUS_UNSUCCESSFUL;
    uint8_t* data;
    uint32_t n;
    NTSTATUS status = Walk(context, tag, &data, &n);
    if (status == STATUS_NOT_FOUND) {
        *length = 0;
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(status)) return status;
    return CopyOut(data, n, buffer, length);
}

NTSTATUS FindTaggedBlock(void* buffer, uint32_t* length, uint32_t tag, uint32_t listSize, const uint8_t* list) {
    if (listSize == 0 || !list) return STATUS_NOT_FOUND;
    uint64_t at = 0;
    for (;;) {
        // A lone last word is too short for the 8-byte header of tag and length, and is taken as
        // the end of the list, not as damage.
        if (listSize - at == 4) {
            *length = 0;
            return STATUS_SUCCESS;
        }
        if (at == listSize) {
            *length = 0;
            return STATUS_SUCCESS;
        }
        if (at + 8 > listSize) return STATUS_UNSUCCESSFUL;
        uint32_t t, n;
        std::memcpy(&t, list + at, 4);
        std::memcpy(&n, list + at + 4, 4);
        if (t == 0 || t == 0xFF) {
            *length = 0;
            return STATUS_SUCCESS;
        }
        if (t == tag) {
            if (at + 8 + n > listSize) return STATUS_UNSUCCESSFUL;
            return CopyOut(list + at + 8, n, buffer, length);
        }
        // A block reaching past the list is an error; this check also keeps `at` within listSize,
        // so the subtraction at the top cannot wrap.
        at += 8 + uint64_t(n);
        if (at > listSize) return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS StoreClientBlob(DeviceContext* context, const void* data, uint32_t length, const uint8_t key[16]) {
    ClientBlob* found = nullptr;
    for (ClientBlob* b = context->blobList; b; b = b->next)
        if (std::memcmp(b->key, key, 16) == 0) {
            found = b;
            break;
        }
    // Takes a node out of the doubly linked list and frees it; the list head moves on when the
    // node was first.
    auto unlink = [&](ClientBlob* b) {
        if (b->previous) b->previous->next = b->next;
        else context->blobList = b->next;
        if (b->next) b->next->previous = b->previous;
        FreePool(b);
    };
    // An empty blob means removal, and removing an unknown key succeeds.
    if (length == 0) {
        if (found) unlink(found);
        return STATUS_SUCCESS;
    }
    // Reuses the node in place. The stored length doubles as its capacity, so after 100 and then
    // 60 bytes, a blob of 80 gets a new node.
    if (found && found->length >= length) {
        std::memcpy(found->data, data, length);
        found->length = length;
        return STATUS_SUCCESS;
    }
    // The node's header plus the data must not wrap round; the stored
    // block stays as it was.
    if (length > 0xFFFFFFFFu - 40) return STATUS_INVALID_PARAMETER;
    if (found) unlink(found);
    auto* node = static_cast<ClientBlob*>(AllocatePool(PoolType::NonPaged, offsetof(ClientBlob, data) + length, kPoolTag));
    if (!node) return STATUS_INSUFFICIENT_RESOURCES;
    node->next = nullptr;
    std::memcpy(node->key, key, 16);
    node->length = length;
    std::memcpy(node->data, data, length);
    // New nodes go to the end of the list, so a replaced blob moves behind the others.
    ClientBlob* tail = context->blobList;
    while (tail && tail->next) tail = tail->next;
    node->previous = tail;
    if (tail) tail->next = node;
    else context->blobList = node;
    return STATUS_SUCCESS;
}

// The list is a run of clusters, each a 4-byte head, then (dx, dy) byte pairs, then the pair FF
// FF. An empty list passes.
bool ValidateClusterList(const uint8_t* list, uint32_t length) {
    if (length == 0) return true;
    if (length % 2) return false;
    uint32_t at = 0;
    while (length - at >= 4) {
        at += 4;
        uint32_t first = at;
        uint32_t maxDx = 0, maxDy = 0;
        for (;;) {
            if (at + 2 > length) return false;
            uint8_t dx = list[at], dy = list[at + 1];
            at += 2;
            if (dx == 0xFF && dy == 0xFF) break;
            if (dx >= 6 && dy >= 6) return false;
            maxDx = std::max<uint32_t>(maxDx, dx);
            maxDy = std::max<uint32_t>(maxDy, dy);
        }
        uint32_t w = maxDx + 1, h = maxDy + 1;
        // Limits the box around the cluster, also with 4 added to each side. Pairs (7,0) and (0,7)
        // span 8 by 8, giving 144 and 64, and pass; (8,0) with (0,7) gives 13 * 12 = 156 and
        // fails.
        if ((w + 4) * (h + 4) > 144 || w * h > 64) return false;
        // No pair may occur twice in a cluster. The bounds stop short of the closing FF FF, which
        // `at` has already passed.
        for (uint32_t i = first; i + 2 < at; i += 2)
            for (uint32_t j = i + 2; j + 2 < at; j += 2)
                if (list[i] == list[j] && list[i + 1] == list[j + 1]) return false;
    }
    // The even length leaves 0 or 2 bytes here; 2 stray bytes make the list invalid.
    return at == length;
}

}  // namespace mqcam1
