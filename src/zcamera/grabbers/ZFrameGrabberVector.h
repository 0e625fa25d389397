// The maker's PCI frame-grabber boards "Drumel CL" and "Tessan LVDS"
// through the board library "ccapi.dll": the board's interface logic, a
// region of physical memory mapped into the process, and a ring of frames
// the board writes there by DMA, read by index with marker words.
#pragma once

#include <cstdint>

#include "zcamera/grabbers/ZBoardEnvironment.h"
#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

class ZCameraImpl;

// The board library's calls; the open answers a handle (0: failed), the
// others non-zero on success unless said otherwise.
extern "C" {
using CC_OpenExFn = uint32_t(const char* boardName, int32_t index, uint32_t width, uint32_t, uint32_t);
using CC_CloseFn = int32_t(uint32_t board);
using CC_MapPhysMemFn = int32_t(uint32_t board, uint64_t start, uint64_t length, void** address);
using CC_UnMapPhysMemFn = int32_t(uint32_t board, void* address);
using CC_SetParameterFn = int32_t(uint32_t board, uint32_t parameter, uint32_t value);
using CC_SetRegisterFn = int32_t(uint32_t board, uint32_t reg, uint32_t value);
using CC_GetRegisterFn = int32_t(uint32_t board, uint32_t reg, uint32_t* value);
using CC_LoadInterfaceFn = int32_t(uint32_t board, const char* path);
// Not 0 while a board exists at the index; name and version into 256-byte buffers.
using CC_GetPCIBoardInfoFn = int32_t(int32_t index, char* name, char* version);
using CC_CaptureBackgroundExFn = int32_t(uint32_t board, uint64_t start, uint64_t length, uint32_t mode);
using CC_CaptureSingleFn = int32_t(uint32_t board, void* destination, uint32_t bytes, uint32_t, uint32_t timeoutMs,
                                   uint32_t);
using CC_CaptureBackgroundAbortFn = int32_t(uint32_t board);
}

class ZPluginVector {
public:
    ZPluginVector();
    virtual ~ZPluginVector() = default;
    ZBoardLibrary Library;
    CC_OpenExFn* OpenEx;
    CC_CloseFn* Close;
    CC_MapPhysMemFn* MapPhysMem;
    CC_UnMapPhysMemFn* UnMapPhysMem;
    CC_SetParameterFn* SetParameter;
    CC_SetRegisterFn* SetRegister;
    CC_GetRegisterFn* GetRegister;
    CC_LoadInterfaceFn* LoadInterface;
    CC_GetPCIBoardInfoFn* GetPCIBoardInfo;
    CC_CaptureBackgroundExFn* CaptureBackgroundEx;
    CC_CaptureSingleFn* CaptureSingle;
    CC_CaptureBackgroundAbortFn* CaptureBackgroundAbort;
};

class ZFrameGrabberVector : public ZFrameGrabber {
public:
    enum BoardKind : uint32_t { NoBoard = 0, DrumelCL = 100, TessanLVDS = 101 };

    explicit ZFrameGrabberVector(ZCameraImpl* camera);
    bool Detect() override;
    uint32_t Open() override;
    uint32_t Close() override;
    bool HasFrameRing() override { return ring_ != nullptr; }
    void SetBlockSize(uint32_t bytes) override;
    uint32_t GetBlockSize() override { return blockSize_; }
    uint32_t GetMaxBlocks() override;
    uint32_t SetMaxBlocks(uint32_t n) override;
    uint32_t GetBlockProgress() override;
    uint32_t BurstStart() override;
    uint32_t BurstWait() override;
    uint32_t BurstAbort() override { return ring_ ? 0 : ZC_ERR_NOT_SUPPORTED; }
    uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) override;

    uint32_t Kind() const { return kind_; }
    uint32_t BoardsSeen() const { return boardsSeen_; }
    uint32_t LargestBlocks() const { return largest_; }
    // A new process: the next burst is the first again.
    static void ResetFirstBurst();
    // Whether a block still carries a marker word (0xFFFF at its first or
    // last 16-bit word); a block not wholly inside the ring counts as unwritten.
    static bool BlockUnwritten(const uint8_t* ring, uint64_t ringBytes, uint32_t blockSize, uint32_t block);

private:
    uint64_t RingBytes() const;
    bool Unwritten(uint32_t block) const;
    void Mark(uint32_t block);

    ZCameraImpl* const camera_;
    std::unique_ptr<ZPluginVector> binding_;
    uint32_t physicalMB_ = 0, systemMB_ = 0, reservedMB_ = 0;
    uint8_t* ring_ = nullptr;
    uint32_t board_ = 0;
    int32_t index_ = -1;
    uint32_t boardsSeen_ = 0;
    uint32_t blockSize_ = 1024, requested_ = 0, largest_ = 0, atStart_ = 0;
    uint32_t kind_ = NoBoard;
};

}  // namespace zcam
