/*
 * Maps a frame file read-only and hands out pointers into the mapping, which stay valid until the
 * destructor unmaps it.
 */
#include "ksfg32/DemoFrames.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksfg {

DemoFrames::~DemoFrames() {
    if (map_) munmap(map_, mapSize_);
}

bool DemoFrames::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Zero is tested separately because it would pass the remainder test, and mmap refuses an
    // empty length.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              size_t(st.st_size) % kDemoFrameBytes == 0;
    if (ok) {
        // The mapping outlives the descriptor, so closing it below is fine.
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            ok = false;
        } else {
            map_ = map;
            mapSize_ = size_t(st.st_size);
            samples_ = static_cast<const uint16_t*>(map);
            count_ = static_cast<int>(mapSize_ / kDemoFrameBytes);
            path_ = path;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace ksfg
