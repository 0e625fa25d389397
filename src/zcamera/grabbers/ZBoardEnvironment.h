// What the board grabbers ask of the machine: the loaded kernel drivers,
// the device classes with their first present device, the NI-IMAQ
// installation, the physical memory, the board libraries' files and the
// interface file the NI driver reads. The Linux form has no board driver,
// so no board is found; tests put a fake in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zcam {

struct ZDeviceClass {
    std::string Description;             // the default value of the class's installer key
    std::optional<std::string> Device;   // the first present device's friendly name or description
};

struct ZImaqInstallation {
    std::string CurrentVersion;  // "3.7.0"
    std::string Folder;          // NIIMAQPATH, ending in a separator
};

class ZBoardEnvironment {
public:
    virtual ~ZBoardEnvironment() = default;
    // Base names of the loaded kernel drivers; empty when they cannot be listed.
    virtual std::vector<std::string> LoadedDrivers() = 0;
    virtual std::vector<ZDeviceClass> DeviceClasses() = 0;
    virtual std::optional<ZImaqInstallation> ImaqInstallation() = 0;
    virtual uint64_t PhysicalMemoryMB() = 0;
    // The file a board library of that name is loaded from.
    virtual std::string LibraryFile(const std::string& name) = 0;
    // One value of a profile file (section, key), as the NI driver reads it.
    virtual bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                                    const std::string& value) = 0;
};

// The environment in use: the machine's unless a test put another in place
// (null puts the machine's back).
ZBoardEnvironment& BoardEnvironment();
void SetBoardEnvironment(std::shared_ptr<ZBoardEnvironment> environment);

// Writes `value` under `section` and `key` in an INI-style file, keeping its
// other lines; false when the file cannot be written.
bool WriteProfileFile(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value);

// A board library loaded at run time and its entry points; nothing when
// the file is missing.
class ZBoardLibrary {
public:
    explicit ZBoardLibrary(const std::string& name);
    ~ZBoardLibrary();
    ZBoardLibrary(const ZBoardLibrary&) = delete;
    ZBoardLibrary& operator=(const ZBoardLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    template <typename F>
    F* Bind(const char* symbol) const {
        return reinterpret_cast<F*>(Symbol(symbol));
    }

private:
    void* Symbol(const char* symbol) const;
    void* handle_ = nullptr;
};

}  // namespace zcam
