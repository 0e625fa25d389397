#include "core/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace SingleInstance {
namespace {
int gFd = -1;
}

bool AnotherInstanceRunning(const std::string& folder) {
    Release();
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kLockFileName;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Alone when nobody else holds the lock in any mode; then keep it shared,
    // so that later instances see this one whatever their own mode.
    bool another = false;
    int r;
    while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0) another = true;
    while ((r = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    gFd = fd;
    return another;
}

void Release() {
    if (gFd >= 0) {
        close(gFd);
        gFd = -1;
    }
}

}  // namespace SingleInstance
