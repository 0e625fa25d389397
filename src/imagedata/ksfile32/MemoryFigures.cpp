/*
 * Turns kernel text and system calls into kilobyte figures, and those figures into slot and frame
 * counts. The /proc texts are read whole and searched by Field, which serves both the physical and
 * the virtual memory figures. Nothing is kept between calls, so a figure is only as fresh as the
 * call that fetched it.
 */
#include "ksfile32/MemoryFigures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include "ksfile32.h"

namespace ksfile32 {

namespace {

std::string ReadText(const char* path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The number after "key:" in a /proc text, in its own units; 0 when absent.
uint64_t Field(const std::string& text, const char* key) {
    // The newline in front ties the key to the start of a line, so a longer key that merely ends
    // in the same word does not match.
    const std::string k = std::string("\n") + key + ":";
    size_t at = ("\n" + text).find(k);
    if (at == std::string::npos) return 0;
    at += k.size() - 1;  // the leading "\n" was added for the search only
    // strtoull skips the blanks after the colon and stops at the unit.
    return std::strtoull(text.c_str() + at, nullptr, 10);
}

}  // namespace

MemoryStatus ParseMemInfo(const std::string& text) {
    MemoryStatus m;
    m.totalPhysicalKb = Field(text, "MemTotal");
    m.availPhysicalKb = Field(text, "MemAvailable");
    if (m.availPhysicalKb == 0) m.availPhysicalKb = Field(text, "MemFree");
    return m;
}

MemoryStatus ReadMemoryStatus() { return ParseMemInfo(ReadText("/proc/meminfo")); }

int32_t MemorySlotLimit(uint64_t availKb) {
    // 1,000,000 KB gives 750,000 / 2650 = 283 slots. The cap is tested on the double, before the
    // cast, so a huge figure cannot overflow int32_t.
    const double slots = double(availKb) * 0.75 / 2650.0;
    return slots >= kFileBufMaxMemorySlots ? kFileBufMaxMemorySlots : int32_t(slots);
}

uint64_t MaxAddressKb() {
#if defined(__x86_64__)
    constexpr uint64_t top = (uint64_t(1) << 47) - 1;
#elif defined(__aarch64__)
    constexpr uint64_t top = (uint64_t(1) << 48) - 1;
#else
    constexpr uint64_t top = uint64_t(UINTPTR_MAX);
#endif
    // The division drops the last partial kilobyte; AvailVirtualKb adds 1 to get the round limit
    // back.
    return top / 1024;
}

uint64_t AvailVirtualKb() {
    uint64_t limitKb = MaxAddressKb() + 1;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limitKb = std::min<uint64_t>(limitKb, uint64_t(rl.rlim_cur) / 1024);
    const uint64_t usedKb = Field(ReadText("/proc/self/status"), "VmSize");
    // The comparison keeps the unsigned subtraction from wrapping.
    return limitKb > usedKb ? limitKb - usedKb : 0;
}

uint64_t FreeKilobytes(const std::string& path) {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) {
        const size_t cut = path.find_last_of('/');
        // "a.bin" asks about ".", "/a.bin" about "/", and "/d/a.bin" about "/d".
        const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
        if (statvfs(folder.c_str(), &st) != 0) return 0;
    }
    return uint64_t(st.f_bavail) * (uint64_t(st.f_frsize) / 1024);
}

int16_t FramesThatFit(int64_t frameBytes, uint64_t freeKb, int16_t wanted) {
    const int64_t frameKb = frameBytes / 1024;
    if (frameKb <= 0) return 0;
    uint64_t n = freeKb / uint64_t(frameKb);
    // Capping first makes the signed comparison and the int16_t result fit; a negative wanted then
    // gives 0.
    n = std::min<uint64_t>(n, kFileBufMaxSlots);
    if (wanted < int64_t(n)) n = wanted < 0 ? 0 : uint64_t(wanted);
    return int16_t(n);
}

}  // namespace ksfile32
