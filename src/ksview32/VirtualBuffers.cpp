/*
 * Hands out and takes back table entries, keeping a live count and the pending code in step with
 * each change. Raster surfaces stay owned by the kit and the entry only records their address,
 * while plain blocks are owned by the entry itself. Find turns an address back into the index that
 * Release needs.
 */
#include "ksview32/VirtualBuffers.h"

#include <new>

#include "ksview32/RasterKit.h"
#include "ksview32.h"

namespace ksview {

int VirtualBuffers::Allocate(RasterKit& kit, int width, int rows) {
    if (rows != 0) {
        const int n = kit.Create(width, rows);
        if (n < 0) {
            pending_ = n == -1 ? kVBuffTableFull : n == -2 ? kVBuffNoMemory : kVBuffUnknown;
            return n;
        }
        // The kit's surface number doubles as the entry index, which lets Release hand the same
        // index back to the kit.
        VBuffEntry& e = entries_[n];
        e.Address = kit.Get(n)->Bits.get();
        e.Width = int16_t(width);
        e.Rows = int16_t(rows);
        ++live_;
        pending_ = kViewOk;
        return n;
    }
    int index = -1;
    for (int i = kFirstMemoryBlock; i < kVBuffEntries; ++i) {
        if (!entries_[i].Address) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        pending_ = kVBuffTableFull;
        return -1;
    }
    if (width <= 0) {
        pending_ = kVBuffNoMemory;
        return -2;
    }
    VBuffEntry& e = entries_[index];
    // The nothrow form turns a failed allocation into code 102 instead of an exception, and the
    // trailing parentheses zero the block.
    e.Block.reset(new (std::nothrow) uint8_t[size_t(width)]());
    if (!e.Block) {
        pending_ = kVBuffNoMemory;
        return -2;
    }
    e.Address = e.Block.get();
    e.Width = int16_t(width);
    e.Rows = 0;
    ++live_;
    pending_ = kViewOk;
    return index;
}

uint16_t VirtualBuffers::Release(RasterKit& kit, int index) {
    if (index < 0 || index >= kVBuffEntries || !entries_[index].Address) {
        pending_ = kVBuffNotFound;
        return kVBuffNotFound;
    }
    VBuffEntry& e = entries_[index];
    // The kit must be told before the entry is reset, because Rows is what identifies a surface.
    // Resetting the entry then frees a plain block through its unique_ptr.
    if (e.Rows > 0) kit.Free(index);
    e = VBuffEntry{};
    --live_;
    pending_ = kViewOk;
    return kViewOk;
}

int VirtualBuffers::Find(const void* address) {
    if (address) {
        for (int i = 0; i < kVBuffEntries; ++i) {
            // Only the start address matches; a pointer into the middle of a buffer is not found.
            if (entries_[i].Address == address) {
                pending_ = kViewOk;
                return i;
            }
        }
    }
    pending_ = kVBuffNotFound;
    return -1;
}

void VirtualBuffers::ReleaseAll(RasterKit& kit) {
    for (int i = 0; i < kVBuffEntries; ++i)
        if (entries_[i].Address) Release(kit, i);
    // Overwrites the codes left by the individual releases, so only the final count decides.
    pending_ = live_ != 0 ? kVBuffCountMismatch : kViewOk;
}

size_t VirtualBuffers::Bytes(int index) const {
    if (index < 0 || index >= kVBuffEntries || !entries_[index].Address) return 0;
    const VBuffEntry& e = entries_[index];
    // A 640 x 480 surface gives 307200 bytes; a memory block of width 640 gives 640.
    return e.Rows > 0 ? size_t(e.Width) * size_t(e.Rows) : size_t(e.Width);
}

uint16_t VirtualBuffers::TakePending() {
    const uint16_t code = pending_;
    pending_ = kViewOk;
    return code;
}

}  // namespace ksview
