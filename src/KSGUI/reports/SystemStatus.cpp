/*
 * Builds the system status as tab-separated text and prints it. The figures come through a
 * replaceable provider, so the text code asks no system call itself. GetSystemInfoText formats
 * them into lines ending in CR LF, PrintedLines splits that text again under a dated header, and
 * PrintStatusReport draws the result in two columns, with the tab marking where the second begins.
 */
#include "reports/SystemStatus.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "core/PicturePorts.h"
#include "ksfile32.h"
#include "reports/PagePort.h"

namespace SystemStatus {
namespace {

SystemStatusLinks gDefaultProvider;
// Not owned: whoever sets a provider must keep it alive until it is replaced. Null selects the
// default one.
SystemStatusLinks* gProvider = nullptr;

constexpr const char* kCrLf = "\r\n";

}  // namespace

uint32_t SystemStatusLinks::TotalPhysicalMemory() { return getTotalPhysicalMemory(); }
uint32_t SystemStatusLinks::AvailPhysicalMemory() { return getAvailPhysicalMemory(); }
uint64_t SystemStatusLinks::AvailVirtualMemory() { return getAvailVirtualMemory(); }
uint32_t SystemStatusLinks::MemoryLoad() { return getMemoryLoad(); }

// The service pack stays empty here, so the text shows "[ None Installed ]". If uname fails, the
// numbers stay 0 but the platform is still Linux.
VersionRecord SystemStatusLinks::Version() {
    VersionRecord v;
    v.PlatformId = Linux;
    utsname name{};
    if (uname(&name) == 0) {
        unsigned major = 0, minor = 0, patch = 0;
        // Reading stops at the first part that does not fit: "6.8.0-45-generic" gives 6, 8 and 0,
        // and a release without a third number leaves patch at 0.
        std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
        v.Major = major;
        v.Minor = minor;
        v.Build = patch;
    }
    return v;
}

int32_t SystemStatusLinks::ProcessorType() {
#if defined(__x86_64__) || defined(__i386__)
    return 586;
#else
    return 0;
#endif
}

int32_t SystemStatusLinks::ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell; the count shown is then 1.
    return n > 0 ? int32_t(n) : 1;
}

SystemStatusLinks& Provider() { return gProvider ? *gProvider : gDefaultProvider; }
void SetProvider(SystemStatusLinks* provider) { gProvider = provider; }

std::string FormatKbytes(uint64_t kbytes) {
    std::string digits = std::to_string(kbytes);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 has six left at i =
        // 1 and three at i = 4, giving 1,234,567. The test for i > 0 keeps 123 from becoming ,123.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Sets build on every path, so the caller may pass it in with any value.
std::string VersionLabel(const VersionRecord& v, uint32_t& build) {
    switch (v.PlatformId) {
        case WindowsNT:
            build = v.Build;
            if (v.Major >= 6) return "Windows 7 version:";
            if (v.Major == 5) return "Windows XP version:";
            return "Windows NT version:";
        case Windows9x:
            // On this platform the high word of the build repeats the version, so only the low
            // word is kept: 0x040003B6 shows as 950.
            build = v.Build & 0xFFFF;
            if (v.Minor == 0) return "Windows 95 version:";
            if (v.Minor == 1) return "Windows 98 version:";
            return "Windows version:";
        case Win32s: build = 0; return "Windows Win32s version:";
        case Linux: build = v.Build; return "Linux version:";
        default: build = 0; return "Windows version:";
    }
}

std::string ProcessorName(int32_t type) {
    switch (type) {
        case 386: return "80386";
        case 486: return "80486";
        case 586: return "Pentium";
        case 4000: return "MIPS R4000";
        case 21064: return "Alpha 21064";
        default: return "Unknown";
    }
}

std::string GetSystemInfoText(SystemStatusLinks& p) {
    std::ostringstream s;
    s << "Total Physical Memory:\t" << FormatKbytes(p.TotalPhysicalMemory()) << " Kbytes" << kCrLf;
    s << "Available Physical Memory:\t" << FormatKbytes(p.AvailPhysicalMemory()) << " Kbytes" << kCrLf;
    s << "Available Virtual Memory:\t" << FormatKbytes(p.AvailVirtualMemory()) << " Kbytes" << kCrLf;
    // This is the share of memory not in use, so a load of 37 shows 63 %. The signed type keeps a
    // load above 100 from wrapping to a huge number.
    s << "Free System Resources:\t" << (100 - int64_t(p.MemoryLoad())) << " %" << kCrLf;
    s << kCrLf;
    const VersionRecord v = p.Version();
    uint32_t build = 0;
    // Must run before the line is written, because it fills build.
    const std::string label = VersionLabel(v, build);
    s << label << "\t" << v.Major << "." << v.Minor << ", Build " << build << kCrLf;
    // Longer service pack names are cut to 14 characters.
    s << "Service Pack: \t" << (v.ServicePack.empty() ? std::string("[ None Installed ]") : v.ServicePack.substr(0, 14))
      << kCrLf;
    s << " " << kCrLf;
    s << "CPU:\t" << ProcessorName(p.ProcessorType()) << kCrLf;
    s << "Number of CPUs or cores: \t" << p.ProcessorCount() << kCrLf;
    return s.str();
}

std::string GetSystemInfoText() { return GetSystemInfoText(Provider()); }

std::vector<std::string> PrintedLines(const std::string& text, const std::tm& t) {
    char now[64];
    // Hours 0 and 12 both show as 12, told apart by AM and PM; hour 13 shows as 1 PM.
    const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    std::snprintf(now, sizeof now, "%d/%d/%d %d:%02d:%02d %s", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, hour12,
                  t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
    std::vector<std::string> lines = {"",   "",   std::string("System Status: ") + now,
                                      "===========================================",
                                      "",   "",   "System Info:",
                                      "------------"};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(kCrLf, start);
        // A last line without CR LF is still taken. The step of two then puts start past the end,
        // which stops the loop. Text that does end in CR LF yields no extra empty line here.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back("");
    return lines;
}

std::string PrintStatusReport() {
    const std::time_t clock = std::time(nullptr);
    std::tm now{};
    localtime_r(&clock, &now);
    const std::vector<std::string> lines = PrintedLines(GetSystemInfoText(), now);
    // The lambda holds lines by reference, so the drawing has to happen before this function
    // returns.
    return Ports::Printer().PrintPage("System Status", [&lines](cairo_t* cr) {
        Reports::CairoPage page(cr);
        constexpr int kLeft = 72;
        constexpr int kLineHeight = 14;
        constexpr double kSize = 10;
        // An average character is about half the font size wide.
        constexpr int kTabStop = int(kTabStopChars * kSize / 2);
        page.SetFont({"Arial", kSize, false, false});
        int y = 72;
        for (const std::string& line : lines) {
            // Only the first tab splits a line; a later one would stay in the second column's
            // text.
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) {
                if (!line.empty()) page.Text(kLeft, y, line);
            } else {
                page.Text(kLeft, y, line.substr(0, tab));
                page.Text(kLeft + kTabStop, y, line.substr(tab + 1));
            }
            // Empty lines draw nothing but still move down, which keeps the gaps: the date line,
            // third in the list, lies at 72 + 2 * 14 = 100.
            y += kLineHeight;
        }
    });
}

}  // namespace SystemStatus
