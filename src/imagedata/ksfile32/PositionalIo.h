// Whole reads and writes at a file offset, through interrupted and short
// transfers.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/uio.h>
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

// Whole writes at the file's position (its end, for a file opened to
// append), the pieces in order through as few calls as the system takes;
// false when a write fails or stops short. The pieces are consumed.
inline bool WriteAllPieces(int fd, iovec* pieces, int count) {
    size_t left = 0;  // bytes of the last call not yet matched to pieces
    for (;;) {
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count == 0) return true;
        pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
        pieces->iov_len -= left;
        const ssize_t done = ::writev(fd, pieces, count);
        if (done < 0 && errno == EINTR) {
            left = 0;
            continue;
        }
        if (done <= 0) return false;
        left = size_t(done);
    }
}

}  // namespace ksfile32
