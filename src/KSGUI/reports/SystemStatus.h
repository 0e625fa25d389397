// The System Status window's text: memory, system version, service pack and
// processor of the computer, on screen or on paper.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace SystemStatus {

constexpr int kHelpContext = 348;
constexpr const char* kHelpTopic = "System_Status.htm";
constexpr const char* kCaption = "System Status ";
// Tab stops lie every this many average character widths.
constexpr int kTabStopChars = 35;

// The platforms of the version record; Linux is ours, the others are the
// classic ones.
enum Platform : uint32_t { Win32s = 0, Windows9x = 1, WindowsNT = 2, Linux = 100 };

struct VersionRecord {
    uint32_t PlatformId = WindowsNT;
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Build = 0;
    std::string ServicePack;
};

// Where the figures come from. The default asks ksfile32's memory queries,
// uname and the processors online.
class SystemStatusLinks {
public:
    virtual ~SystemStatusLinks() = default;
    virtual uint32_t TotalPhysicalMemory();  // KB
    virtual uint32_t AvailPhysicalMemory();
    virtual uint64_t AvailVirtualMemory();
    virtual uint32_t MemoryLoad();  // percent
    virtual VersionRecord Version();
    // 586 on x86 and x86-64 (what a 32-bit program is told there), else 0.
    virtual int32_t ProcessorType();
    virtual int32_t ProcessorCount();
};

SystemStatusLinks& Provider();
void SetProvider(SystemStatusLinks* provider);

// "##,##0"
std::string FormatKbytes(uint64_t kbytes);
// The label of the version line; build receives the number the line shows.
std::string VersionLabel(const VersionRecord& version, uint32_t& build);
std::string ProcessorName(int32_t type);
// Ten lines, each ending in CR LF.
std::string GetSystemInfoText();
std::string GetSystemInfoText(SystemStatusLinks& provider);

// The lines of the printed status, the header first, then the text and an
// empty line.
std::vector<std::string> PrintedLines(const std::string& text, const std::tm& now);

// Prints the status as one job on the program's printer. Empty when
// printed, else the reason.
std::string PrintStatusReport();

}  // namespace SystemStatus
