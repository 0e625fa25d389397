// Helpers of the image data tests: a private temporary folder per test,
// whole-file reads and writes, and unique names for shared objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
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

// A name for a shared object that no other test run uses.
inline std::string UniqueObjectName(const char* stem) {
    static std::atomic<int> counter{0};
    return std::string("Local\\") + stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace testfiles
