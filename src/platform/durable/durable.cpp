/*
 * Swaps a file's contents in one step by way of a temporary file beside it, and clears away
 * temporaries whose makers are gone. A Replacement runs from its constructor, which makes the
 * empty file and sets its permission bits, through the caller's writes by path, to one commit,
 * which flushes, asks the hook, renames and flushes the folder. ReplaceFile is that whole sequence
 * for bytes in memory. The maker and the sweeper meet only in the file name, so MakeTemporary and
 * TemporaryNameOwner must keep to one form. Failures travel as errno values.
 */
#include "durable.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace durable {

namespace {

// Atomic, so that it may be set while another thread commits; Finish loads it once and calls that
// copy.
std::atomic<BeforeRenameHook> gBeforeRename{nullptr};

// The temporary file must stand in the target's own folder, since a rename cannot cross file
// systems. "a" gives ".", "/a" gives "/" and "/d/a" gives "/d".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t CurrentUmask() {
    // umask() would change the mask for other threads while it is read.
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                // The kernel writes the mask in octal; strtoul skips the blank before it. Without
                // the file or the line, 022 stands.
                mask = mode_t(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(f);
    }
    return mask;
}

// Takes the first source that applies: the caller's bits, those of a regular file at the target,
// or 0666 less the umask, which is 0644 for a umask of 022.
mode_t ModeFor(const std::string& target, std::optional<mode_t> wanted) {
    if (wanted) return *wanted & 07777;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

// Opens the path afresh, because fsync flushes the file's data whichever descriptor wrote it.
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

// One write may take fewer bytes than offered, so the loop goes on with the rest.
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

constexpr std::string_view kTemporaryPrefix = ".kstmp-";
// Also the number of X's given to mkostemp, which wants at least six at the end of the name.
constexpr size_t kRandomPart = 6;
// A host name is at most 64 characters; a longer one is cut.
constexpr size_t kLongestHost = 64;

bool Alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string HostInNames() {
    struct utsname u {};
    std::string host = ::uname(&u) == 0 ? u.nodename : "";
    if (host.size() > kLongestHost) host.resize(kLongestHost);
    // Only characters that keep the name one plain file name.
    for (char& c : host)
        if (!Alphanumeric(c) && c != '.' && c != '-' && c != '_') c = '_';
    return host.empty() ? std::string("localhost") : host;
}

// True while a process of that id exists, whoever it belongs to. An id
// that a later process took over keeps the file until that one ends too.
bool ProcessRuns(long pid) {
    // For kill, 0 and negative ids mean process groups. The casts reject an id too big for pid_t:
    // 4294967297 would otherwise be asked about as 1.
    if (pid <= 0 || pid != long(pid_t(pid))) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

const std::string& ThisHost() {
    // Read once, so that names made and names compared later agree even if the host is renamed
    // meanwhile.
    static const std::string host = HostInNames();
    return host;
}

// Parses from the right, where the lengths are known: ".kstmp-my-pc-1234-aB3xY9" gives host
// "my-pc" and process 1234.
std::optional<TemporaryOwner> TemporaryNameOwner(std::string_view name) {
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return std::nullopt;
    name.remove_prefix(kTemporaryPrefix.size());
    // <host>-<pid>-<random>: the host may hold dashes, the other two never.
    const size_t last = name.rfind('-');
    if (last == std::string_view::npos || name.size() - last - 1 != kRandomPart) return std::nullopt;
    for (char c : name.substr(last + 1))
        if (!Alphanumeric(c)) return std::nullopt;
    if (last == 0) return std::nullopt;
    const size_t before = name.rfind('-', last - 1);
    // Host and id must both be there; ten digits at most keep the sum below within a 64-bit long.
    if (before == std::string_view::npos || before == 0 || last - before - 1 == 0 || last - before - 1 > 10)
        return std::nullopt;
    long pid = 0;
    for (char c : name.substr(before + 1, last - before - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return TemporaryOwner{std::string(name.substr(0, before)), pid};
}

// mkostemp fills in the X's within name and creates the file exclusively; path is changed only on
// success.
int MakeTemporary(const std::string& folder, std::string& path) {
    std::string name = folder;
    if (name.empty()) name = ".";
    if (name.back() != '/') name += '/';
    name.append(kTemporaryPrefix).append(ThisHost()).append("-").append(std::to_string(::getpid())).append("-");
    name.append(kRandomPart, 'X');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) path = std::move(name);
    return fd;
}

size_t SweepTemporaries(const std::string& folder, std::chrono::seconds minimumAge) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    const auto now = fs::file_time_type::clock::now();
    size_t removed = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const auto owner = TemporaryNameOwner(entry.path().filename().native());
        // The name is tested first, as the cheapest check. The link test is needed because
        // is_regular_file follows links.
        if (!owner || owner->Host != ThisHost() || entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
        const auto changed = entry.last_write_time(ec);
        // A file whose time cannot be read is kept.
        if (ec || now - changed < minimumAge || ProcessRuns(owner->Pid)) continue;
        if (fs::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

Replacement::Replacement(std::string target, std::optional<mode_t> mode) : target_(std::move(target)) {
    if (target_.empty() || target_.back() == '/') {
        error_ = EISDIR;
        return;
    }
    std::string temp;
    const int fd = MakeTemporary(FolderOf(target_), temp);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // Set before the mode is changed, so that the destructor removes the file if that step fails.
    // mkostemp creates it with mode 0600, hence the fchmod.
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
    // Set before the work starts: one object gets one attempt, and from here Finish, not the
    // destructor, removes the file.
    done_ = true;
    // Must come before the rename, or a power cut could leave the new name on contents that never
    // reached the disk.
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
                // A link leaves the temporary name in place, so it is removed whether or not the
                // link was made. An existing target gives EEXIST.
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
    // No O_CREAT: the constructor has already made the file.
    const int fd = ::open(r.TempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = WriteAll(fd, bytes);
    // close can report a late write error; an earlier one takes precedence. On either, r's
    // destructor removes the file.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) return error;
    return r.Commit();
}

void SetBeforeRenameHook(BeforeRenameHook hook) { gBeforeRename.store(hook); }

}  // namespace durable
