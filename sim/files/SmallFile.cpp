/*
 * Reads a whole regular file into memory under a size limit, or gives no value and the reason.
 * ReadSmallFile judges the opened descriptor before it allocates or reads anything, then counts
 * the bytes that really arrive; RefusalText turns the reason into words for a message.
 */
#include "SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace sim {

namespace {

// Closes the descriptor on every return path of ReadSmallFile; a failed open leaves fd negative
// and nothing to close.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> Refuse(SmallFileRefusal why, SmallFileRefusal* refusal) {
    if (refusal) *refusal = why;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit, SmallFileRefusal* refusal) {
    // Not blocking: a pipe without a writer is refused, not waited for.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return Refuse(SmallFileRefusal::Unreadable, refusal);
    struct stat st {};
    // Asking the open descriptor, not the path, ties the answer to the very file that is read
    // below.
    if (::fstat(file.fd, &st) != 0) return Refuse(SmallFileRefusal::Unreadable, refusal);
    if (!S_ISREG(st.st_mode)) return Refuse(SmallFileRefusal::NotAFile, refusal);
    if (st.st_size < 0 || uint64_t(st.st_size) > limit) return Refuse(SmallFileRefusal::TooLarge, refusal);
    // The file may grow while it is read: one byte past the limit tells.
    std::string bytes(size_t(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        // With a limit of 10 and a reported size of 4 the buffer goes 5, 10, 11; filling all 11
        // proves the file too large.
        if (got == bytes.size()) {
            if (bytes.size() > limit) return Refuse(SmallFileRefusal::TooLarge, refusal);
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Refuse(SmallFileRefusal::Unreadable, refusal);
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > limit) return Refuse(SmallFileRefusal::TooLarge, refusal);
    // Drops the unused tail, which also covers a file that shrank after fstat.
    bytes.resize(got);
    if (refusal) *refusal = SmallFileRefusal::None;
    return bytes;
}

std::string RefusalText(SmallFileRefusal refusal, size_t limit) {
    switch (refusal) {
        case SmallFileRefusal::None:
            return {};
        case SmallFileRefusal::NotAFile:
            return "is not a regular file";
        case SmallFileRefusal::TooLarge:
            return "is larger than " + std::to_string(limit) + " bytes";
        case SmallFileRefusal::Unreadable:
            break;
    }
    return "cannot be read";
}

}  // namespace sim
