// Helpers of the image data tests: a private temporary folder per test,
// whole-file reads and writes, and unique names for shared objects.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testfiles {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ks-imagedata-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Little-endian field writers for fixtures built from a byte layout.
inline void PutLE(std::string& s, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The process's peak resident memory so far, in kilobytes: a reader that
// sizes a buffer by a header field shows up here.
inline long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The peak resident memory, in kilobytes, that running work costs beyond
// what the process already holds: it runs in a child process, whose peak is
// compared with that of an idle child. -1 when the child fails or dies.
template <typename Work>
long PeakKilobytesOf(Work work) {
    auto childPeak = [](auto body) -> long {
        const pid_t pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) _exit(body() ? 0 : 1);
        int status = 0;
        rusage u{};
        if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        return u.ru_maxrss;
    };
    const long idle = childPeak([] { return true; });
    const long busy = childPeak(work);
    return idle < 0 || busy < 0 ? -1 : std::max(0L, busy - idle);
}

// A name for a shared object that no other test run uses.
inline std::string UniqueObjectName(const char* stem) {
    static std::atomic<int> counter{0};
    return std::string("Local\\") + stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace testfiles
