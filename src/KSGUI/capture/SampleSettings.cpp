// The sample buffer's settings and the limits the free disk space puts on
// its size. Every source of a size (settings file, dialog, remote command)
// goes through SetBufferSize, which holds it within 1 and the smaller of the
// disk limit and the table.
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "capture/FrameGrabber.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "ksfile32.h"

namespace Sample {
namespace {

constexpr const char* kSection = "Capture";

FrameCountOnDisk gFrameCount = nullptr;
NetworkFolderTest gNetworkTest = nullptr;

int16_t CountFrames(const char* path, const int16_t* factors, int16_t wanted) {
    return gFrameCount ? gFrameCount(path, factors, wanted) : fileBufSize(path, factors, wanted);
}

// File systems whose data lies on another machine: NFS, SMB/CIFS (both
// generations), AFS, Coda, NCP, 9P, Ceph and GlusterFS-style FUSE mounts
// are all refused alike.
bool StatfsSaysNetwork(const std::string& folder) {
    struct statfs st {};
    if (::statfs(folder.c_str(), &st) != 0) return false;
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0x6969:       // NFS
        case 0x517B:       // SMB
        case 0xFF534D42:   // CIFS
        case 0xFE534D42:   // SMB2
        case 0x5346414F:   // AFS
        case 0x73757245:   // Coda
        case 0x564C:       // NCP
        case 0x01021997:   // 9P
        case 0x00C36400:   // Ceph
            return true;
        default:
            return false;
    }
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int16_t ActiveLimit() { return std::min<int16_t>(gBuffer.DiskLimit, kTableSize); }

int16_t FramesFor(const std::string& folder) {
    CaptureRoi roi{};
    FrameGrabber::GetCaptureGeometry(roi);
    const int16_t factors[2] = {int16_t(roi.WinWidth * 2), roi.WinHeight};
    const std::string spill = Globals::JoinPath(folder, gBuffer.BufferFileName);
    // A link in the spill file's place would have the store write through it.
    if (IsLink(spill)) return 0;
    return std::min<int16_t>(CountFrames(spill.c_str(), factors, kTableSize), kDiskLimitCap);
}

}  // namespace

void SetFrameCountOnDisk(FrameCountOnDisk count) { gFrameCount = count; }
void SetNetworkFolderTest(NetworkFolderTest test) { gNetworkTest = test; }
bool IsNetworkFolder(const std::string& folder) {
    return gNetworkTest ? gNetworkTest(folder) : StatfsSaysNetwork(folder);
}

int16_t LoadBufferSettings(const std::string& path) {
    gBuffer.BufferToDisk = true;
    // A stored size below 1 is no size at all: the current one stays.
    int32_t size = IniFiles::ReadLong(kSection, "BufferSize", gBuffer.BufferSize, path, 0, 0);
    if (size < 1) size = gBuffer.BufferSize;
    SetBufferSize(size);
    gBuffer.BufferWrap = IniFiles::ReadOnOff(kSection, "BufferWrap", gBuffer.BufferWrap, path);
    const int16_t c = IniFiles::ReadInteger(kSection, "CalcSequence", gBuffer.CalcSequence, path, 0, 0);
    if (c == 0 || c == 1) gBuffer.CalcSequence = c;
    if (gBuffer.CalcSequence == 1) gBuffer.BufferWrap = false;
    gBuffer.BufferPath = IniFiles::ReadString(kSection, "BufferPath", Brixel::gsDataFolder, Brixel::gsEnvIniPath);
    std::error_code ec;
    if (gBuffer.BufferPath.empty() || !std::filesystem::is_directory(gBuffer.BufferPath, ec))
        gBuffer.BufferPath = Brixel::gsDataFolder;
    return 0;
}

int16_t SaveBufferSettings(const std::string& path) {
    int16_t size = gBuffer.BufferSize;
    // Only a buffer whose store could not open at all has no size; the
    // file's own value (or 20) stands for it then.
    if (size < 1) {
        size = int16_t(std::clamp<int32_t>(IniFiles::ReadLong(kSection, "BufferSize", 0, path, 0, 0), 0, kTableSize));
        if (size < 1) size = 20;
        gBuffer.BufferSize = size;
    }
    bool ok = IniFiles::WriteInteger(kSection, "BufferSize", size, path) != 0;
    ok = IniFiles::WriteOnOff(kSection, "BufferWrap", gBuffer.BufferWrap, path) != 0 && ok;
    ok = IniFiles::WriteOnOff(kSection, "BufferToDisk", true, path) != 0 && ok;
    ok = IniFiles::WriteString(kSection, "BufferPath", gBuffer.BufferPath, Brixel::gsEnvIniPath) != 0 && ok;
    ok = IniFiles::WriteInteger(kSection, "CalcSequence", gBuffer.CalcSequence, path) != 0 && ok;
    return ok ? 0 : 1;
}

int16_t ComputeDiskBufferLimit() {
    gBuffer.DiskLimit = FramesFor(gBuffer.BufferPath);
    return gBuffer.DiskLimit;
}

int16_t ComputeBufferLimits(bool reopen) {
    SetDiskBufferLimit(ComputeDiskBufferLimit());
    getAvailPhysicalMemory();
    SetBufferSize(gBuffer.BufferSize);
    if (reopen) OpenSampleBuffer(true);
    return gBuffer.BufferSize;
}

int16_t SetDiskBufferLimit(int32_t n) {
    gBuffer.DiskLimit = int16_t(std::clamp<int32_t>(n, 0, kTableSize));
    return gBuffer.DiskLimit;
}

int16_t SetBufferSize(int32_t n) {
    gBuffer.BufferSize = int16_t(std::max<int32_t>(std::min<int32_t>(n, ActiveLimit()), 1));
    return gBuffer.BufferSize;
}

bool SetBufferWrap(bool wrap) {
    gBuffer.BufferWrap = wrap && gBuffer.CalcSequence != 1;
    return gBuffer.BufferWrap;
}

int16_t SetCalcSequence(int16_t n, bool reopen) {
    if (n != 0 && n != 1) return gBuffer.CalcSequence;
    gBuffer.CalcSequence = n;
    if (n == 1) {
        gBuffer.BufferWrap = false;
        SetBufferSize(std::min(gBuffer.BufferSize, ComputeBufferLimits(reopen)));
    }
    return gBuffer.CalcSequence;
}

int16_t UseDiskBuffer(int16_t) {
    gBuffer.BufferToDisk = true;
    return ComputeDiskBufferLimit();
}

int16_t SetBufferPath(const std::string& folder) {
    gBuffer.BufferPath = folder;
    return ComputeDiskBufferLimit();
}

FolderRefusal CheckBufferFolder(const std::string& folder) {
    if (IsNetworkFolder(folder)) return FolderRefusal::NotFixedDisk;
    if (FramesFor(folder) <= 0) return FolderRefusal::NoRoom;
    return FolderRefusal::None;
}

}  // namespace Sample
