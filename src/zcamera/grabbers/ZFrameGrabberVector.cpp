/*
 * Runs a PCI board that writes frames by DMA into physical memory mapped into the process. Detect
 * picks the board and its reserved memory, Open loads its logic and maps the region, and
 * SetBlockSize divides the ring into blocks. BurstStart puts marker words into the blocks and
 * starts the capture; Fetch and GetBlockProgress then tell a finished block by its markers being
 * overwritten. Without a mapped region there is no ring, and Fetch captures single frames instead.
 * The ring pointer, block size and largest block index are shared by these steps, so their order
 * matters.
 */
#include "zcamera/grabbers/ZFrameGrabberVector.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZConfig.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

constexpr uint16_t kUnwritten = 0xFFFF;
constexpr int32_t kBoardSlots = 32;
// Shared by all grabbers in the process, so a new grabber object does not count as a first burst
// again.
std::atomic<bool> gFirstBurst{true};

bool FileExists(const std::string& libraryPath) { return std::filesystem::is_regular_file(MapPath(libraryPath)); }

}  // namespace

ZPluginVector::ZPluginVector()
    : Library("ccapi.dll"),
      OpenEx(Library.Bind<CC_OpenExFn>("CC_OpenEx")),
      Close(Library.Bind<CC_CloseFn>("CC_Close")),
      MapPhysMem(Library.Bind<CC_MapPhysMemFn>("CC_MapPhysMem")),
      UnMapPhysMem(Library.Bind<CC_UnMapPhysMemFn>("CC_UnMapPhysMem")),
      SetParameter(Library.Bind<CC_SetParameterFn>("CC_SetParameter")),
      SetRegister(Library.Bind<CC_SetRegisterFn>("CC_SetRegister")),
      GetRegister(Library.Bind<CC_GetRegisterFn>("CC_GetRegister")),
      LoadInterface(Library.Bind<CC_LoadInterfaceFn>("CC_LoadInterface")),
      GetPCIBoardInfo(Library.Bind<CC_GetPCIBoardInfoFn>("CC_GetPCIBoardInfo")),
      CaptureBackgroundEx(Library.Bind<CC_CaptureBackgroundExFn>("CC_CaptureBackgroundEx")),
      CaptureSingle(Library.Bind<CC_CaptureSingleFn>("CC_CaptureSingle")),
      CaptureBackgroundAbort(Library.Bind<CC_CaptureBackgroundAbortFn>("CC_CaptureBackgroundAbort")) {}

void ZFrameGrabberVector::ResetFirstBurst() { gFirstBurst = true; }

// The board memory lies between "MaxMem" and "PhysMem"; a pair that does
// not enclose any memory gives no ring.
ZFrameGrabberVector::ZFrameGrabberVector(ZCameraImpl* camera)
    : camera_(camera), binding_(std::make_unique<ZPluginVector>()) {
    if (auto config = ZConfig::Open()) {
        const int32_t physical = config->ReadNumber("PhysMem", 0), system = config->ReadNumber("MaxMem", 0);
        // A missing entry reads as 0 and fails this test; both sizes then stay 0 and Open maps
        // nothing.
        if (physical > 0 && system > 0 && system < physical) {
            physicalMB_ = static_cast<uint32_t>(physical);
            systemMB_ = static_cast<uint32_t>(system);
        }
    }
}

uint64_t ZFrameGrabberVector::RingBytes() const {
    // The comparison keeps the unsigned subtraction from wrapping. With 1024 MB physical, 768 MB
    // system and 8 MB reserved, 248 MB remain, which is 260046848 bytes. The reserved part is
    // known only after Detect.
    const uint64_t mb = physicalMB_ > reservedMB_ + systemMB_ ? physicalMB_ - reservedMB_ - systemMB_ : 0;
    return mb << 20;
}

// Requires each call that is used without a null test later; CaptureBackgroundAbort is left out
// because its callers test it. The search stops at the first empty index, and if several boards
// match, the last one is kept.
bool ZFrameGrabberVector::Detect() {
    const ZPluginVector& b = *binding_;
    if (!b.Library.Loaded() || !b.OpenEx || !b.Close || !b.MapPhysMem || !b.UnMapPhysMem || !b.SetParameter ||
        !b.SetRegister || !b.GetRegister || !b.LoadInterface || !b.GetPCIBoardInfo || !b.CaptureBackgroundEx ||
        !b.CaptureSingle)
        return false;
    index_ = -1;
    boardsSeen_ = 0;
    const std::string want = camera_->S.Row().BoardName;
    for (int32_t i = 0; i < kBoardSlots; ++i) {
        char name[256] = {}, version[256] = {};
        if (b.GetPCIBoardInfo(i, name, version) == 0) break;
        // Ends both strings even if the library filled all 256 bytes.
        name[255] = version[255] = '\0';
        camera_->Trace().Trace("[i] Found framegrabber board (%sv%s)", name, version);
        if (std::strcmp(name, "CL") == 0 && want == "Drumel CL") index_ = i, kind_ = DrumelCL, reservedMB_ = 8;
        if (std::strcmp(name, "L1") == 0 && want == "Tessan LVDS") index_ = i, kind_ = TessanLVDS, reservedMB_ = 8;
        ++boardsSeen_;
    }
    return index_ >= 0;
}

uint32_t ZFrameGrabberVector::Open() {
    ZPluginVector& b = *binding_;
    ZCameraState& s = camera_->S;
    const auto slash = s.LogicPath.find_last_of('\\');
    // The board's logic is looked for beside the camera's: a LogicPath of "C:\cam\a.bin" gives
    // "C:\cam\" plus the board's file name, and a path without a backslash gives ".\" plus that
    // name.
    std::string path = (slash == std::string::npos ? std::string(".") : s.LogicPath.substr(0, slash)) + "\\" +
                       s.Row().BoardLogic;
    if (kind_ == NoBoard || !b.OpenEx) return 0;
    const char* name = s.Row().BoardName;
    camera_->Trace().Trace("> CC_Open(\"%s\", %d, CC_CAPTURE_WAIT)", name, index_);
    board_ = b.OpenEx(name, index_, kind_ == DrumelCL ? 1280 : 256, 0, 0);
    camera_->Trace().Trace("< CC_Open(\"%s\", %d, CC_CAPTURE_WAIT) = 0x%X  (GetLastError() = 0x%x)", name, index_,
                           board_, 0u);
    if (board_ == 0) return 0;
    if (!FileExists(path)) {
        camera_->Trace().Trace("Logic not found in %s, looking in z-control installation folder...", path.c_str());
        path = s.InstallDir + "\\" + path;
        if (!FileExists(path)) {
            camera_->Trace().Trace("(0x%X, \"%s\" logic file for pci framegrabber card not found.", board_,
                                   path.c_str());
            return ZC_ERR_FAILED;
        }
    }
    camera_->Trace().Trace("Loading an interface TTB on the pci framegrabber card...");
    camera_->Trace().Trace("> CC_LoadInterface(0x%X, \"%s\")", board_, path.c_str());
    const int32_t loaded = b.LoadInterface(board_, MapPath(path).c_str());
    camera_->Trace().Trace("< CC_LoadInterface(0x%X, \"%s\")", board_, path.c_str());
    if (loaded == 0) return ZC_ERR_FAILED;
    if (kind_ == DrumelCL) b.SetParameter(board_, 3, 133);
    if (physicalMB_ != 0 && systemMB_ != 0) {
        camera_->Trace().Trace("*** Framegrabber - Mapping physical memory: (%dMB->%dMB)", static_cast<int>(systemMB_),
                               static_cast<int>(physicalMB_));
        // The mapping covers everything between the two sizes, including the reserved part: 1024
        // and 768 MB map 256 MB, although RingBytes counts 248. The sizes are widened before the
        // shift because 4096 MB no longer fits in 32 bits. If mapping fails, ring_ stays null and
        // single captures remain possible.
        void* address = nullptr;
        if (b.MapPhysMem(board_, uint64_t{systemMB_} << 20, uint64_t{physicalMB_ - systemMB_} << 20, &address) != 0 &&
            address) {
            ring_ = static_cast<uint8_t*>(address);
            camera_->Trace().Trace("Mapped %ldMB of memory into user space at %p.",
                                   static_cast<long>(physicalMB_ - systemMB_), address);
        } else {
            PostStatusMessage("Unable to map framegrabber memory into userspace. Please check your settings!");
            camera_->Trace().Trace("Unable to map framegrabber memory into userspace.");
        }
        camera_->Trace().Trace("Error report: (GetLastError() = 0x%x)", 0u);
    }
    return 0;
}

uint32_t ZFrameGrabberVector::Close() {
    ZPluginVector& b = *binding_;
    if (board_ == 0) return 0;
    // The order matters: the background capture is aborted before its memory is unmapped, and the
    // board is closed last because both calls need its handle.
    if (ring_) {
        camera_->Trace().Trace("CC_CaptureBackgroundAbort");
        const int32_t aborted = b.CaptureBackgroundAbort ? b.CaptureBackgroundAbort(board_) : 0;
        camera_->Trace().Trace("CC_CaptureBackgroundAbort = %d", aborted);
        camera_->Trace().Trace("CC_UnMapPhysMem");
        camera_->Trace().Trace("CC_UnMapPhysMem = %d", b.UnMapPhysMem(board_, ring_));
        ring_ = nullptr;
    }
    camera_->Trace().Trace("> CC_Close(0x%X)", board_);
    b.Close(board_);
    camera_->Trace().Trace("< CC_Close(0x%X)", board_);
    board_ = 0;
    return 0;
}

void ZFrameGrabberVector::SetBlockSize(uint32_t bytes) {
    if (bytes == 0) return;
    blockSize_ = bytes;
    const uint64_t blocks = RingBytes() / bytes;
    // One block fewer than fit, so largest_ is also a valid index. A ring of 248 MB with blocks of
    // 8 MB holds 31, giving 30, and blocks 0 to 30 all lie inside.
    largest_ = blocks == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(blocks - 1, UINT32_MAX));
    // A request that no longer fits is dropped, and GetMaxBlocks falls back to the largest count.
    if (requested_ > largest_) requested_ = 0;
}

uint32_t ZFrameGrabberVector::GetMaxBlocks() {
    if (!ring_) return 0;
    return requested_ != 0 ? requested_ : largest_;
}

uint32_t ZFrameGrabberVector::SetMaxBlocks(uint32_t n) {
    if (n != 0 && n <= largest_) {
        requested_ = n;
        return 0;
    }
    // A refused count still leaves a usable setting, the largest, so the error tells the caller
    // that its number was not taken.
    requested_ = largest_;
    return ZC_ERR_RANGE;
}

bool ZFrameGrabberVector::BlockUnwritten(const uint8_t* ring, uint64_t ringBytes, uint32_t blockSize,
                                         uint32_t block) {
    // An odd size is rounded down for the last word: 1025 gives 1024, so the words at 0 and 1022
    // are checked, while blocks still lie 1025 bytes apart.
    const uint64_t size = blockSize & ~1u, start = uint64_t{block} * blockSize;
    if (!ring || size < 2 || start + blockSize > ringBytes) return true;
    // The board changes this memory outside the program's view; volatile makes each poll read it
    // again instead of reusing an earlier value.
    const volatile uint8_t* p = ring + start;
    const auto word = [&](uint64_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); };
    // Both words must have changed, since a new first word alone shows only that the frame has
    // begun.
    return word(0) == kUnwritten || word(size - 2) == kUnwritten;
}

bool ZFrameGrabberVector::Unwritten(uint32_t block) const {
    return BlockUnwritten(ring_, RingBytes(), blockSize_, block);
}

// Writes the markers that BlockUnwritten looks for, using the same rounding and bounds; the two
// must change together. A block of 1024 bytes gets 0xFF at bytes 0, 1, 1022 and 1023.
void ZFrameGrabberVector::Mark(uint32_t block) {
    const uint64_t size = blockSize_ & ~1u, start = uint64_t{block} * blockSize_;
    if (size < 2 || start + blockSize_ > RingBytes()) return;
    std::memset(ring_ + start, 0xFF, 2);
    std::memset(ring_ + start + size - 2, 0xFF, 2);
}

uint32_t ZFrameGrabberVector::GetBlockProgress() {
    if (!ring_) return 0;
    // The index of the first unwritten block equals the number of finished blocks before it: with
    // 0 to 4 written and 5 still marked, the answer is 5. If no block is marked, the answer is
    // 0xFFFFFFFF.
    for (uint32_t i = 0; i <= largest_; ++i)
        if (Unwritten(i)) return i;
    return static_cast<uint32_t>(-1);
}

uint32_t ZFrameGrabberVector::BurstStart() {
    ZPluginVector& b = *binding_;
    const char* name = "ZFrameGrabberVector::BurstStart";
    camera_->Trace().Trace("> %s", name);
    if (board_ == 0 || !ring_) {
        camera_->Trace().Trace("< %s", name);
        return ZC_ERR_NOT_SUPPORTED;
    }
    const uint32_t n = GetMaxBlocks();
    // Clearing must come before marking, or it would wipe the markers of the first blocks.
    if (largest_ >= 2)
        std::memset(ring_, 0, std::min<uint64_t>(uint64_t{camera_->GetFrameSizeInBytes()} * 2, RingBytes()));
    for (uint32_t i = 0; i < n; ++i) Mark(i);
    // The first burst writes register 20 twice, the second time without bit 0x8000; later bursts
    // end the previous background capture instead.
    if (gFirstBurst) {
        b.SetRegister(board_, 20, 0x8020);
        b.SetRegister(board_, 20, 0x20);
    } else {
        camera_->Trace().Trace("CC_CaptureBackgroundAbort(0x%x)", board_);
        const int32_t aborted = b.CaptureBackgroundAbort ? b.CaptureBackgroundAbort(board_) : 0;
        camera_->Trace().Trace("CC_CaptureBackgroundAbort = %d", aborted);
    }
    int32_t lines = 0;
    uint32_t adc = 0;
    const bool lineCamera = camera_->GetNumberOfLines(&lines) != ZC_ERR_NOT_SUPPORTED;
    // The ADC is asked for only on a camera that supports the line count; the longer pause needs
    // that and an answer of 16.
    PauseMs(lineCamera && camera_->GetSelectedADC(&adc) == 0 && adc == 16 ? 180 : 50);
    // The capture starts at the same physical address that Open mapped, so its first byte appears
    // at ring_[0]. The length leaves out the reserved memory.
    const uint64_t start = uint64_t{systemMB_} << 20, length = RingBytes();
    camera_->Trace().Trace("CC_CaptureBackgroundEx(0x%x, %ld, %ld)", board_, static_cast<long>(start),
                           static_cast<long>(length));
    const int32_t started = b.CaptureBackgroundEx(board_, start, length, kind_ == NoBoard ? 0 : 2);
    camera_->Trace().Trace("CC_CaptureBackgroundEx = %d", started);
    uint32_t reg = 0;
    b.GetRegister(board_, 20, &reg);
    // Success is judged by bit 0x80 of register 20; the result of the start call is only traced.
    const bool dma = (reg & 0x80) != 0;
    camera_->Trace().Trace(dma ? "DMA transfert = %d" : "No DMA transfert = %d", dma ? 1 : 0);
    gFirstBurst = false;
    // Fetch checks against this value too, so a later, smaller block size cannot admit indices
    // beyond those of this burst.
    atStart_ = largest_;
    camera_->Trace().Trace("< %s", name);
    return dma ? 0 : ZC_ERR_FAILED;
}

uint32_t ZFrameGrabberVector::BurstWait() {
    if (!ring_) return ZC_ERR_NOT_SUPPORTED;
    // An estimate from the settings, without a look at the markers. The division is whole: 30
    // blocks at an IntegrationTime of 2500 give 30 * 2 = 60 ms.
    PauseMs(GetMaxBlocks() * (camera_->S.IntegrationTime / 1000));
    return 0;
}

// A wait without a budget (time-outs below 16 ms) also ends when the
// capture stops or the camera closes: the caller holds the camera lock.
uint32_t ZFrameGrabberVector::Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) {
    ZPluginVector& b = *binding_;
    // With no ring the index is ignored and the board captures one frame straight into the
    // caller's buffer.
    if (!ring_) {
        if (!destination || board_ == 0) return ZC_ERR_FAILED;
        return b.CaptureSingle(board_, destination, bytes, 0, timeoutMs, 0) != 0 ? 0 : ZC_ERR_FAILED;
    }
    const auto block = static_cast<uint32_t>(index);
    if (index < 0 || block > atStart_ || block > largest_) return ZC_ERR_TIMEOUT;
    const bool unlimited = timeoutMs / 16 == 0;
    // The budget counts pauses, not milliseconds: 100 gives 100 / 16 + 1 = 7 pauses of 1 ms, while
    // 10 gives 0 in the division and so a wait without a budget.
    uint32_t budget = timeoutMs / 16 + 1;
    bool timedOut = false;
    while (Unwritten(block)) {
        if (unlimited ? camera_->Closing() || !camera_->IsCapturing() : budget == 0) {
            timedOut = true;
            break;
        }
        if (!unlimited) --budget;
        PauseMs(1);
    }
    // Using up the last pause counts as a time-out even if the block was completed during it; with
    // a budget of 7, the block must be seen written after at most 6 pauses.
    if (!timedOut && !unlimited && budget == 0) timedOut = true;
    const uint64_t start = uint64_t{block} * blockSize_;
    if (timedOut) {
        camera_->Trace().Trace("Timeout on interface card capture");
        // The fill also replaces the markers, so the block no longer reads as unwritten. The
        // bounds test is needed because a block outside the ring reports unwritten and ends up
        // here too.
        if (start + blockSize_ <= RingBytes()) std::memset(ring_ + start, 9, blockSize_);
        return ZC_ERR_TIMEOUT;
    }
    // Copies no more than the smaller of the two sizes; a null destination turns the call into a
    // plain wait for the block.
    if (destination) std::memcpy(destination, ring_ + start, std::min(bytes, blockSize_));
    return 0;
}

}  // namespace zcam
