// Whole reads and writes at a file offset, through interrupted and short
// transfers.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace ksfile32 {

// transfer is pread or pwrite; false when it fails or stops short.
template <typename Byte, typename Transfer>
bool TransferAll(Transfer transfer, int fd, Byte* p, size_t n, int64_t offset) {
    while (n > 0) {
        const ssize_t done = transfer(fd, p, n, off_t(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
        offset += done;
    }
    return true;
}

inline bool ReadAll(int fd, uint8_t* p, size_t n, int64_t offset) { return TransferAll(::pread, fd, p, n, offset); }

inline bool WriteAll(int fd, const uint8_t* p, size_t n, int64_t offset) {
    return TransferAll(::pwrite, fd, p, n, offset);
}

}  // namespace ksfile32
