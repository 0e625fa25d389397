/*
 * Answers the board grabbers' questions about the machine for Linux, where the driver, device
 * class and installation queries come back empty. BoardEnvironment hands out one shared object,
 * made on first use, and SetBoardEnvironment swaps it under the same lock. ZBoardLibrary asks that
 * object for its file name, so a replacement must be in place before a library is constructed.
 * Profile writes pass from the object to WriteProfileFile, which reads the whole file and writes
 * it anew.
 */
#include "zcamera/grabbers/ZBoardEnvironment.h"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace zcam {

namespace {

// No NI driver, no device classes, no installation: no board is found here.
class LinuxBoardEnvironment : public ZBoardEnvironment {
public:
    std::vector<std::string> LoadedDrivers() override { return {}; }
    std::vector<ZDeviceClass> DeviceClasses() override { return {}; }
    std::optional<ZImaqInstallation> ImaqInstallation() override { return std::nullopt; }
    uint64_t PhysicalMemoryMB() override {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
        // The shift turns bytes into MB: 2097152 pages of 4096 bytes give 8192. A query sysconf
        // cannot answer is not positive and gives 0.
        return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) >> 20 : 0;
    }
    // "imaq.dll" is looked for as "libimaq.so" on the library search path.
    std::string LibraryFile(const std::string& name) override {
        // A name without a dot is kept whole, so "imaq" gives "libimaq.so" too.
        const auto dot = name.rfind('.');
        return "lib" + name.substr(0, dot) + ".so";
    }
    bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                            const std::string& value) override {
        return WriteProfileFile(file, section, key, value);
    }
};

std::mutex gLock;
std::shared_ptr<ZBoardEnvironment> gEnvironment;

}  // namespace

ZBoardEnvironment& BoardEnvironment() {
    std::lock_guard lock(gLock);
    if (!gEnvironment) gEnvironment = std::make_shared<LinuxBoardEnvironment>();
    // The lock covers the pointer only: a caller must not keep this reference across
    // SetBoardEnvironment, which may destroy the object.
    return *gEnvironment;
}

void SetBoardEnvironment(std::shared_ptr<ZBoardEnvironment> environment) {
    std::lock_guard lock(gLock);
    gEnvironment = std::move(environment);
}

bool WriteProfileFile(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    const std::string header = "[" + section + "]";
    // An `at` equal to the line count means the section was not found; `end` is the next line
    // starting with '[' or the file's end.
    size_t at = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == header) {
            at = i;
            end = lines.size();
            for (size_t j = i + 1; j < lines.size(); ++j)
                if (!lines[j].empty() && lines[j][0] == '[') {
                    end = j;
                    break;
                }
            break;
        }
    }
    const std::string entry = key + "=" + value;
    if (at == lines.size()) {
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        bool replaced = false;
        for (size_t j = at + 1; j < end && !replaced; ++j)
            if (lines[j].compare(0, key.size() + 1, key + "=") == 0) lines[j] = entry, replaced = true;
        // Inserting at `end` keeps the new key in its own section, ahead of the next header.
        if (!replaced) lines.insert(lines.begin() + static_cast<long>(end), entry);
    }
    std::ofstream out(file, std::ios::trunc);
    for (const auto& line : lines) out << line << "\r\n";
    return static_cast<bool>(out);
}

ZBoardLibrary::ZBoardLibrary(const std::string& name) {
    handle_ = dlopen(BoardEnvironment().LibraryFile(name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

ZBoardLibrary::~ZBoardLibrary() {
    if (handle_) dlclose(handle_);
}

void* ZBoardLibrary::Symbol(const char* symbol) const { return handle_ ? dlsym(handle_, symbol) : nullptr; }

}  // namespace zcam
