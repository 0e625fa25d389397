// Replaces a file as a whole so that neither a failed write nor a crash nor
// a power cut can leave it half written: the new contents go to a uniquely
// named temporary file in the target's folder, which is flushed to disk,
// renamed over the target, and the folder is flushed so that the rename
// itself survives. Until the rename the old file is whole; after it the new
// one is.
//
// The new file keeps the permission bits of the file it replaces, or gets
// those a newly created file would get (0666 less the umask), unless the
// caller names them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace durable {

// Every temporary file the program and its libraries make has one form of
// name, ".kstmp-<host>-<process id>-<six characters>", whatever it stands in
// for: short, so that a target of the longest name a folder allows still has
// one beside it, and telling which process on which host made it, so that
// what a killed process left behind can be found and removed.
struct TemporaryOwner {
    std::string Host;
    long Pid = 0;
};
// The maker of a temporary file by its name (without the folder); none for
// a name that is not one of ours.
std::optional<TemporaryOwner> TemporaryNameOwner(std::string_view name);
// This host as temporary names carry it.
const std::string& ThisHost();

// Makes a new, empty temporary file in folder, open for reading and writing
// (close-on-exec); its path goes to path. The descriptor, or -1 with errno.
int MakeTemporary(const std::string& folder, std::string& path);

// Removes the temporary files in folder and its subfolders (links are not
// followed) that a process of this host made which no longer runs, and
// which have not changed for at least minimumAge. Another host's, and a
// running process's, are never touched. The number removed.
size_t SweepTemporaries(const std::string& folder, std::chrono::seconds minimumAge);
// The age the program and its libraries sweep with at start-up: a temporary
// file of a process that is gone and that has not changed for this long is
// what a killed write left behind. A younger one is left: its maker may be a
// process this one cannot see (another process namespace under the same
// host name) that is still writing it.
constexpr std::chrono::minutes kStaleTemporaryAge{5};

// Writes bytes in place of target. 0, or the errno value of the step that
// failed (the temporary file is then removed and target left as it was).
int ReplaceFile(const std::string& target, std::string_view bytes, std::optional<mode_t> mode = {});

// For writers that fill the temporary file themselves, by its path (through
// a library of their own, or in several steps):
//     durable::Replacement r(target);
//     ... write r.TempPath() ...
//     if (r.Commit() != 0) ...failed, target untouched...
// The temporary file exists, empty, once the object is built; whatever is
// not committed is removed when the object goes.
class Replacement {
public:
    explicit Replacement(std::string target, std::optional<mode_t> mode = {});
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // 0 when the temporary file was made, else its errno value.
    int Error() const { return error_; }
    const std::string& TempPath() const { return temp_; }

    // Flushes the temporary file, renames it over the target and flushes
    // the folder. 0 or the errno value of the failed step.
    int Commit();
    // The same, but never replaces: the file is put in place only when
    // nothing exists at the target (EEXIST otherwise).
    int CommitIfMissing();

private:
    int Finish(bool replace);

    std::string target_;
    std::string temp_;
    int error_ = 0;
    bool done_ = false;
};

// Called once the temporary file is complete and on disk, just before it is
// put in place; an answer other than 0 abandons the replacement with that
// errno value, exactly as a failed rename would. Lets a test interrupt any
// writer at its most delicate point. nullptr removes the hook.
using BeforeRenameHook = int (*)(const std::string& target);
void SetBeforeRenameHook(BeforeRenameHook hook);

}  // namespace durable
