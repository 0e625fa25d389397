// The processor probe: identification leaves, then one instruction of each
// reported extension run under a guard against an illegal-instruction fault.
#include <cpuid.h>
#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <mutex>

#include "zcamera.h"

static_assert(sizeof(ZC_CPUInfo) == 68, "the record as callers lay it out");
static_assert(offsetof(ZC_CPUInfo, Family) == 44);

namespace {

// Guards gProbeJump and the SIGILL action, which belongs to the whole process. ZC_CPUID holds it
// through its probes; two at once could jump into the wrong stack or restore the wrong handler.
std::mutex gProbeMutex;
sigjmp_buf gProbeJump;

// Jumps back into Runs rather than returning, because a return would execute the faulting
// instruction again.
void OnIllegal(int) { siglongjmp(gProbeJump, 1); }

// Runs `probe` with SIGILL caught; true when it ran without a fault.
template <typename F>
bool Runs(F probe) {
    struct sigaction guard {}, old {};
    guard.sa_handler = OnIllegal;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGILL, &guard, &old);
    bool ok = false;
    // sigsetjmp gives 0 on the direct call and 1 when OnIllegal jumps back, so a fault skips the
    // probe and leaves ok false. The second argument saves the signal mask: SIGILL is blocked
    // while its handler runs, and if it stayed blocked the next faulting probe would end the
    // process.
    if (sigsetjmp(gProbeJump, 1) == 0) {
        probe();
        ok = true;
    }
    // Reached with and without a fault, so the host's own action is put back either way.
    sigaction(SIGILL, &old, nullptr);
    return ok;
}

const char* ModelName(const char* vendor, uint32_t family, uint32_t model) {
    if (std::strcmp(vendor, "AuthenticAMD") == 0) {
        if (family == 4) return "AMD Am486";
        // Models 4 and 5 are Unknown, 6 and 7 are K6, and everything from 9 up is K6-3.
        if (family == 5) return model <= 3 ? "AMD K5" : model <= 7 ? (model >= 6 ? "AMD K6" : "Unknown")
                                                    : model == 8   ? "AMD K6-2"
                                                                   : "AMD K6-3";
        if (family == 6) return "AMD Athlon";
        return "Unknown";
    }
    if (std::strcmp(vendor, "GenuineIntel") == 0) {
        if (family == 4) {
            switch (model) {
                case 0:
                case 1: return "INTEL 486DX";
                case 2: return "INTEL 486SX";
                case 3: return "INTEL 486DX2";
                case 4: return "INTEL 486SL";
                case 5: return "INTEL 486SX2";
                case 7: return "INTEL 486DX2E";
                case 8: return "INTEL 486DX4";
                default: return "Unknown";
            }
        }
        if (family == 5) return model >= 1 && model <= 3 ? "INTEL Pentium" : model == 4 ? "INTEL Pentium-MMX" : "Unknown";
        if (family == 6) {
            switch (model) {
                case 1: return "INTEL Pentium-Pro";
                case 3:
                case 5: return "INTEL Pentium-II";
                case 6: return "INTEL Celeron";
                case 7:
                case 8:
                case 10: return "INTEL Pentium-III";
                default: return "Unknown";
            }
        }
        if (family == 15) return "INTEL Pentium-4";
        return "Unknown";
    }
    if (std::strcmp(vendor, "CyrixInstead") == 0) return "Cyrix";
    if (std::strcmp(vendor, "CentaurHauls") == 0) return "Centaur";
    return "Unknown";
}

}  // namespace

extern "C" ZC_EXPORT uint32_t ZC_CPUID(ZC_CPUInfo* info) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Without CPUID the result is 0 and info is left untouched.
    if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
    char vendor[13] = {};
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". The thirteenth
    // byte stays 0 and ends the text for strcmp.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    unsigned eax1 = 0, edx1 = 0;
    // Here a still holds the highest basic leaf. When leaf 1 is absent, edx1 stays 0 and no MMX or
    // SSE is reported.
    if (a >= 1) __get_cpuid(1, &eax1, &b, &c, &edx1);
    unsigned extMax = __get_cpuid_max(0x80000000, nullptr);
    unsigned edxExt = 0;
    if (extMax >= 0x80000000 && extMax >= 0x80000001) __get_cpuid(0x80000001, &a, &b, &c, &edxExt);

    uint32_t reported = 0, usable = 0;
    std::lock_guard lock(gProbeMutex);
    if (edx1 & (1u << 23)) {
        reported |= ZC_CPU_MMX;
        // The MMX registers overlay the x87 ones; emms marks them free again, otherwise later x87
        // code would find its register stack full.
        if (Runs([] { __asm__ volatile("pxor %%mm0, %%mm0\n\temms" ::: "mm0"); })) usable |= ZC_CPU_MMX;
    }
    if (edxExt & (1u << 31)) {
        reported |= ZC_CPU_3DNOW;
        if (Runs([] { __asm__ volatile("pfrcp %%mm0, %%mm0\n\tfemms" ::: "mm0"); })) usable |= ZC_CPU_3DNOW;
    }
    if (edx1 & (1u << 25)) {
        reported |= ZC_CPU_SSE;
        // The CPUID bit alone is not enough: xorps also faults when the operating system has not
        // enabled the SSE state, and then SSE is reported but not usable.
        if (Runs([] { __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); })) usable |= ZC_CPU_SSE;
    }
    if (edx1 & (1u << 26)) {
        reported |= ZC_CPU_SSE2;
        if (Runs([] { __asm__ volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0"); })) usable |= ZC_CPU_SSE2;
    }
    if (info) {
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->Vendor, vendor, sizeof vendor);
        uint32_t family = (eax1 >> 8) & 0xF;
        if (family == 15) family = ((eax1 >> 20) & 0xFF) * 16 + 15;
        info->Family = family;
        info->Model = (eax1 >> 4) & 0xF;
        info->Stepping = eax1 & 0xF;
        // The record was zeroed above and one byte is held back, so the name stays terminated even
        // when cut.
        std::strncpy(info->ModelName, ModelName(vendor, family, info->Model), sizeof info->ModelName - 1);
        info->Reported = reported;
        info->Usable = usable;
        info->Examined = 15;
    }
    // This is the reported mask, not the usable one; a caller about to run such instructions needs
    // info->Usable.
    return reported;
}
