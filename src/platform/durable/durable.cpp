#include "durable.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace durable {

namespace {

std::atomic<BeforeRenameHook> gBeforeRename{nullptr};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
    // umask() would change the mask for other threads while it is read.
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = mode_t(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(f);
    }
    return mask;
}

mode_t ModeFor(const std::string& target, std::optional<mode_t> wanted) {
    if (wanted) return *wanted & 07777;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

int SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot flush a folder; the rename stands.
        if (!(flags & O_DIRECTORY) || (errno != EINVAL && errno != EROFS)) error = errno;
        break;
    }
    ::close(fd);
    return error;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(size_t(n));
    }
    return 0;
}

}  // namespace

Replacement::Replacement(std::string target, std::optional<mode_t> mode) : target_(std::move(target)) {
    if (target_.empty() || target_.back() == '/') {
        error_ = EISDIR;
        return;
    }
    std::string temp = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    temp_ = std::move(temp);
    if (::fchmod(fd, ModeFor(target_, mode)) != 0) error_ = errno;
    ::close(fd);
}

Replacement::~Replacement() {
    if (!done_ && !temp_.empty()) ::unlink(temp_.c_str());
}

int Replacement::Finish(bool replace) {
    if (error_) return error_;
    if (done_) return EALREADY;
    done_ = true;
    int error = SyncPath(temp_, O_RDONLY);
    if (!error) {
        if (const BeforeRenameHook hook = gBeforeRename.load()) error = hook(target_);
    }
    if (!error) {
        if (replace) {
            if (::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
        } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // A file system without the exclusive rename: a hard link never
            // replaces either.
            if (error == EINVAL || error == ENOSYS) {
                error = ::link(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
                ::unlink(temp_.c_str());
            }
        }
    }
    if (error) {
        ::unlink(temp_.c_str());
        return error;
    }
    return SyncPath(FolderOf(target_), O_RDONLY | O_DIRECTORY);
}

int Replacement::Commit() { return Finish(true); }

int Replacement::CommitIfMissing() { return Finish(false); }

int ReplaceFile(const std::string& target, std::string_view bytes, std::optional<mode_t> mode) {
    Replacement r(target, mode);
    if (r.Error()) return r.Error();
    const int fd = ::open(r.TempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = WriteAll(fd, bytes);
    if (::close(fd) != 0 && !error) error = errno;
    if (error) return error;
    return r.Commit();
}

void SetBeforeRenameHook(BeforeRenameHook hook) { gBeforeRename.store(hook); }

}  // namespace durable
