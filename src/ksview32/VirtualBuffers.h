// The table of memory buffers the library keeps for itself (drawing
// surfaces) and for the program (frame pixel buffers): entries 0..31 are
// raster surfaces numbered as the kit numbers them, 32..99 plain memory
// blocks. Every table operation leaves a pending code (0 on success).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ksview {

class RasterKit;

constexpr int kVBuffEntries = 100;
constexpr int kFirstMemoryBlock = 32;

struct VBuffEntry {
    uint8_t* Address = nullptr;  // null marks a free entry
    int16_t Width = 0;           // bytes per row; total bytes for a memory block
    int16_t Rows = 0;            // 0 marks a memory block
    std::unique_ptr<uint8_t[]> Block;
};

class VirtualBuffers {
public:
    // Rows above 0: a raster surface of width x rows bytes; rows 0: a
    // zero-filled memory block of width bytes. Returns the entry index, or a
    // negative value with the pending code set (101 full, 102 no memory,
    // 105 any other failure).
    int Allocate(RasterKit& kit, int width, int rows);
    // Releases entry i: 0, or 103 when i is negative or the entry is free.
    uint16_t Release(RasterKit& kit, int index);
    // The entry holding address, or -1 with pending 103.
    int Find(const void* address);
    // Releases every entry; pending becomes 104 when the count of live
    // entries is not 0 afterwards.
    void ReleaseAll(RasterKit& kit);

    size_t Bytes(int index) const;
    const VBuffEntry& Entry(int index) const { return entries_[index]; }
    uint16_t Pending() const { return pending_; }
    void SetPending(uint16_t code) { pending_ = code; }
    // Returns the pending code and clears it.
    uint16_t TakePending();
    int Live() const { return live_; }

private:
    std::array<VBuffEntry, kVBuffEntries> entries_{};
    int live_ = 0;
    uint16_t pending_ = 0;
};

}  // namespace ksview
