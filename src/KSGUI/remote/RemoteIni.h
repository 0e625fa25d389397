// REMOTE.INI: nine plain lines (not INI syntax), each ended by CR LF.
//   1 port name ("COM1".."COM4" or "TCP/IP")   6 data bits
//   2 TCP port                                  7 stop bits
//   3 serial settings ("9600,n,8,1")           8 stored link state ("Disable": on)
//   4 baud rate                                 9 framing ("TerminalMode" or
//   5 parity letter                               "NonTerminalModeKeyword")
#pragma once

#include <string>
#include <vector>

namespace Remote {

constexpr const char* kRemoteIniName = "REMOTE.INI";
constexpr size_t kRemoteIniLines = 9;

// The file's lines without their ends (CR LF, LF or CR); false when there
// is no such file.
bool ReadRemoteIniLines(const std::string& path, std::vector<std::string>& lines);

// Writes exactly nine lines, each ended by CR LF, through a temporary file
// and a rename. Line breaks inside a value are removed, so the file always
// keeps its nine lines; missing values are written empty.
bool WriteRemoteIniLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace Remote
