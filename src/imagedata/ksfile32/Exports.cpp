// The flat exports of ksfile32. Nothing thrown inside crosses them.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ksfile32/FrameStore.h"
#include "ksfile32/ImageFiles.h"
#include "ksfile32/MemoryFigures.h"
#include "ksfile32/NumberedFiles.h"
#include "ksfile32.h"

using namespace ksfile32;

namespace {

// Runs f and returns its status, or onThrow if it throws. Callers choose an onThrow that suits the
// operation, and lambdas whose returns could differ in type name int16_t explicitly.
template <typename F>
int16_t Guard(int16_t onThrow, F&& f) {
    try {
        return f();
    } catch (...) {
        return onThrow;
    }
}

// Saturates instead of wrapping: 4294967296 gives 4294967295, where a plain cast would give 0.
uint32_t Clamp32(uint64_t v) { return uint32_t(std::min<uint64_t>(v, UINT32_MAX)); }

int32_t g_traceback = 0;

}  // namespace

KS_EXPORT int16_t fileBufOpen(const char* path, const int16_t* factors, int16_t slotCount) {
    return Guard(kFileNotOpened, [&] { return Store().Open(path, factors, slotCount); });
}

KS_EXPORT int16_t fileBufClose(void) {
    return Guard(kFileOk, [] { return Store().Close(); });
}

KS_EXPORT int16_t fileBufPut(uint16_t* frame, int32_t id, int16_t bitCount) {
    return Guard(kFileWriteFailed, [&] { return Store().Put(frame, id, bitCount); });
}

KS_EXPORT int16_t fileBufGet(uint16_t* buffer, int32_t id) {
    return Guard(kFileReadFailed, [&] { return Store().Get(buffer, id); });
}

// The frame pointer is required and the byte count optional. On success the count is the store's
// frame size, on another status from the store it is 0; a null frame returns before the count is
// touched.
KS_EXPORT int16_t fileBufPeek(int32_t id, const uint16_t** frame, int32_t* bytes) {
    if (frame == nullptr) return kFileReadFailed;
    const int16_t rc = Store().Peek(id, *frame);
    if (bytes) *bytes = rc == kFileOk ? Store().FrameSize() : 0;
    return rc;
}

KS_EXPORT int16_t fileBufIDExist(int32_t id) { return Store().Contains(id) ? 1 : 0; }

KS_EXPORT int16_t fileBufLock(int32_t id, int32_t lockFlag) { return Store().Lock(id, int16_t(lockFlag)); }

KS_EXPORT int16_t fileBufDiscard(int32_t id) { return Store().Discard(id); }

KS_EXPORT int16_t fileBufGetDiskStartIndex(void) { return Store().DiskStartIndex(); }

// Reports kFileOk for any index, so the status says nothing about whether the index was useful.
KS_EXPORT int16_t fileBufSetDiskStartIndex(int16_t index) {
    Store().SetDiskStartIndex(index);
    return kFileOk;
}

KS_EXPORT int16_t fileBufSize(const char* path, const int16_t* factors, int16_t wanted) {
    return Guard(0, [&]() -> int16_t {
        if (path == nullptr || factors == nullptr) return 0;
        // The first two factors multiply to the bytes of one frame: 3072 and 2048 give 6291456.
        // The free space beside it is in kilobytes, so FramesThatFit receives two different units.
        // A null path or null factors count as no room, 0.
        const int64_t frameBytes = int64_t(factors[0]) * factors[1];
        return FramesThatFit(frameBytes, FreeKilobytes(path), wanted);
    });
}

KS_EXPORT int32_t fileBufSetTraceback(int32_t value) {
    g_traceback = value;
    return g_traceback;
}

KS_EXPORT int16_t fileBufUnitTest(void) {
    return Guard(kFileWriteFailed, []() -> int16_t {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkstemp writes the final name over the X
        // characters, which is why it gets the string's own buffer and path is used afterwards.
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ksfile32-selftest-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) return kFileNotOpened;
        // Only the unique name is needed from here on, as the self-test takes a path and not a
        // descriptor.
        close(fd);
        const int16_t rc = RunSelfTest(path.c_str(), 1280, 1024, 1024, 512, 3072, 2049);
        unlink(path.c_str());
        return rc;
    });
}

// More than a query: each successful reading also resets the store's memory slot limit, so calling
// it can change how the store uses memory. The limit is worked out from the full 64-bit figure and
// only the returned value is clamped. If the reading throws, the limit stays as it was and the
// result is 0.
KS_EXPORT uint32_t getAvailPhysicalMemory(void) {
    try {
        const uint64_t avail = ReadMemoryStatus().availPhysicalKb;
        Store().SetMemorySlotLimit(MemorySlotLimit(avail));
        return Clamp32(avail);
    } catch (...) {
        return 0;
    }
}

KS_EXPORT uint32_t getTotalPhysicalMemory(void) {
    try {
        return Clamp32(ReadMemoryStatus().totalPhysicalKb);
    } catch (...) {
        return 0;
    }
}

// Percentage of physical memory in use, rounded down: 8000000 KB in total with 3000000 KB
// available gives 62. The test before it prevents a division by zero and an unsigned subtraction
// that would wrap. A result of 0 can therefore also mean that no usable figures were read.
KS_EXPORT uint32_t getMemoryLoad(void) {
    try {
        const MemoryStatus m = ReadMemoryStatus();
        if (m.totalPhysicalKb == 0 || m.availPhysicalKb > m.totalPhysicalKb) return 0;
        return uint32_t((m.totalPhysicalKb - m.availPhysicalKb) * 100 / m.totalPhysicalKb);
    } catch (...) {
        return 0;
    }
}

// Returned in 64 bits, so unlike the physical figures it needs no clamping; 0 stands for a failed
// reading.
KS_EXPORT uint64_t getAvailVirtualMemory(void) {
    try {
        return AvailVirtualKb();
    } catch (...) {
        return 0;
    }
}

KS_EXPORT uint64_t getMaxAddress(void) { return MaxAddressKb(); }

KS_EXPORT int16_t fileImgSave(const char* path, const ImageFileHeader* header, const uint16_t* samples,
                              int16_t append) {
    return Guard(kFileWriteFailed, [&] { return SaveImage(path, header, samples, append != 0); });
}

KS_EXPORT int16_t fileImgLoad(const char* path, const ImageFileHeader* header, uint16_t* dest,
                              const int16_t* destSize, int16_t frameIndex) {
    return Guard(kFileReadFailed, [&]() -> int16_t {
        // Checked here because the two sizes are read from the array before LoadImage is called.
        if (destSize == nullptr) return kFileReadFailed;
        return LoadImage(path, header, dest, destSize[0], destSize[1], frameIndex);
    });
}

KS_EXPORT int16_t fileImgGetType(const char* path, int16_t* type) {
    return Guard(kFileReadFailed, [&] { return GetImageType(path, type); });
}

KS_EXPORT int16_t fileImgBinRead(const char* path, uint16_t* dest, const int16_t* destSize,
                                 const int16_t* srcSize, int32_t headerOffset, int16_t frameIndex) {
    return Guard(kFileReadFailed, [&]() -> int16_t {
        if (destSize == nullptr || srcSize == nullptr) return kFileReadFailed;
        // BinRead fills the destination as bytes, so the sample pointer is cast; both size arrays
        // must hold two values.
        return BinRead(path, reinterpret_cast<uint8_t*>(dest), destSize[0], destSize[1], srcSize[0], srcSize[1],
                       headerOffset, frameIndex);
    });
}

KS_EXPORT int16_t fileImgBinWrite(const char* path, const uint16_t* samples, int16_t rows, int16_t rowBytes,
                                  int32_t /*unused*/) {
    return Guard(kFileWriteFailed, [&] { return BinWrite(path, samples, rows, rowBytes); });
}

KS_EXPORT int16_t fileImgAsciiRead(const char* path, uint16_t* dest, int16_t destWidth, int16_t destHeight,
                                   int16_t srcWidth, int16_t srcHeight) {
    return Guard(kFileReadFailed,
                 [&] { return AsciiRead(path, dest, destWidth, destHeight, srcWidth, srcHeight); });
}

KS_EXPORT int16_t fileImgAsciiWrite(const char* path, const uint16_t* samples, int16_t rows,
                                    int16_t valuesPerRow) {
    return Guard(kFileWriteFailed, [&] { return AsciiWrite(path, samples, rows, valuesPerRow); });
}

KS_EXPORT int16_t fileImgAsciiSize(const char* path, int16_t* size) {
    return Guard(kFileReadFailed, [&]() -> int16_t {
        if (size == nullptr) return kFileReadFailed;
        // The caller's array must have room for two values. fileImgAsciiWidth uses the same
        // function but passes null for the second, as it wants only the width.
        return AsciiSize(path, &size[0], &size[1]);
    });
}

KS_EXPORT int16_t fileImgAsciiWidth(const char* path, int16_t* width) {
    return Guard(kFileReadFailed, [&] { return AsciiSize(path, width, nullptr); });
}

KS_EXPORT int16_t fileProfAsciiWrite(const char* path, const uint16_t* samples, const int16_t* size,
                                     int16_t rowLength, const int16_t* center) {
    return Guard(kFileWriteFailed, [&]() -> int16_t {
        if (size == nullptr || center == nullptr) return kFileReadFailed;
        // Both arrays are pairs and are passed on element by element, so they are tested for null
        // first.
        return ProfileWrite(path, samples, size[0], size[1], rowLength, center[0], center[1]);
    });
}

// The normal result is a handle for the close, read and write calls below, so a throw gives
// kFileNoHandle and not one of the file statuses.
KS_EXPORT int16_t fileOpen(const char* path, const char* mode) {
    return Guard(kFileNoHandle, [&] { return OpenNumbered(path, mode); });
}

KS_EXPORT int16_t fileClose(int16_t handle) { return CloseNumbered(handle); }

// The status or count comes straight from ReadNumbered, with the item size and item count passed
// on separately and not multiplied here.
KS_EXPORT int16_t fileReadByteData(int16_t handle, void* buffer, int16_t itemSize, int16_t itemCount) {
    return ReadNumbered(handle, buffer, itemSize, itemCount);
}

KS_EXPORT int16_t fileWriteByteData(int16_t handle, const void* buffer, int16_t itemSize, int16_t itemCount) {
    return WriteNumbered(handle, buffer, itemSize, itemCount);
}
