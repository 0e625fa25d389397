// What this process has moved through its file descriptors so far, as the
// kernel counts it: a bound on the output of a call, whatever files it wrote.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace processio {

// Bytes passed to write calls so far (0 where the kernel does not say).
inline uint64_t BytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

}  // namespace processio
