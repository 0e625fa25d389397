// A stand-in for the PCI board library: the boards a test names, a mapped
// region of anonymous memory and the DMA register.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fake_boards.h"

// Answers the board library's calls from one state for the whole process, which a test reaches
// through FakeCcapi() to set results and read counters. Mapping hands out real memory and notes
// its address and length there, and unmapping relies on that note. Calls with nothing to simulate
// just report success, which is 1 here, with 0 for failure. Nothing resets the state, so settings
// and counters carry over between tests in one process.
static FakeCcapiState gState;

extern "C" {
FakeCcapiState* FakeCcapi() { return &gState; }
uint32_t CC_OpenEx(const char*, int32_t, uint32_t, uint32_t, uint32_t) { return 0x51; }
int32_t CC_Close(uint32_t) { return 1; }
int32_t CC_MapPhysMem(uint32_t, uint64_t, uint64_t length, void** address) {
    // Anonymous pages start as zeros and take memory only once touched; with MAP_NORESERVE even a
    // very large region can be mapped cheaply.
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 0;
    gState.Mapped = static_cast<uint8_t*>(p);
    gState.MappedLength = length;
    ++gState.Maps;
    *address = p;
    return 1;
}
int32_t CC_UnMapPhysMem(uint32_t, void* address) {
    // The call carries no length, so the one noted by the latest mapping is used: one region at a
    // time.
    munmap(address, gState.MappedLength);
    gState.Mapped = nullptr;
    ++gState.Unmaps;
    return 1;
}
int32_t CC_SetParameter(uint32_t, uint32_t, uint32_t) { return 1; }
int32_t CC_SetRegister(uint32_t, uint32_t, uint32_t) { return ++gState.RegisterWrites, 1; }
int32_t CC_GetRegister(uint32_t, uint32_t, uint32_t* value) { return *value = gState.Register20, 1; }
int32_t CC_LoadInterface(uint32_t, const char*) { return 1; }
int32_t CC_GetPCIBoardInfo(int32_t index, char* name, char* version) {
    // A null name means no board in that slot. By default index 0 gives "CL" with version "1.0"
    // and index 1 already returns 0.
    if (index < 0 || index >= 4 || !gState.Names[index]) return 0;
    std::snprintf(name, 256, "%s", gState.Names[index]);
    std::snprintf(version, 256, "1.%d", index);
    return 1;
}
int32_t CC_CaptureBackgroundEx(uint32_t, uint64_t, uint64_t, uint32_t) { return ++gState.Backgrounds, 1; }
int32_t CC_CaptureSingle(uint32_t, void* destination, uint32_t bytes, uint32_t, uint32_t, uint32_t) {
    // A result of 0 leaves the destination untouched; otherwise every byte is 3, so a 16-bit pixel
    // reads 0x0303 = 771.
    if (gState.CaptureSingleResult) std::memset(destination, 3, bytes);
    return gState.CaptureSingleResult;
}
int32_t CC_CaptureBackgroundAbort(uint32_t) { return ++gState.Aborts, 1; }
}
