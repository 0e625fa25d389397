// Memory and disk figures of the machine, in kilobytes, and the number of
// frames a file system can take.
#pragma once

#include <cstdint>
#include <string>

namespace ksfile32 {

struct MemoryStatus {
    uint64_t totalPhysicalKb = 0;
    uint64_t availPhysicalKb = 0;
};

// From /proc/meminfo (MemTotal, MemAvailable); zeros when unreadable.
MemoryStatus ReadMemoryStatus();
// Parses the text of /proc/meminfo.
MemoryStatus ParseMemInfo(const std::string& text);

// How many store slots may keep a frame in memory for the available
// physical memory: min(512, trunc(A x 0.75 / 2650)).
int32_t MemorySlotLimit(uint64_t availKb);

uint64_t MaxAddressKb();
uint64_t AvailVirtualKb();

// Free kilobytes on the file system that holds path (its folder when the
// file does not exist yet); 0 when unknown.
uint64_t FreeKilobytes(const std::string& path);

// min(wanted, freeKb / (frameBytes / 1024), 1024); 0 for frames below 1 KB.
int16_t FramesThatFit(int64_t frameBytes, uint64_t freeKb, int16_t wanted);

}  // namespace ksfile32
