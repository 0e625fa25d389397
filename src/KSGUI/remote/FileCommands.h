// The file and image-list commands: the host loads and saves configurations,
// names a session or image file and then the samples that go into it
// (FLST or FLEI, then FLSI), saves chosen images in one command, exports the
// results and lists the stored images. Every host path lies below the
// remote-files folder (RemoteFiles.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Remote {

struct RemoteImageEntry {
    int32_t ImageId = 0;
    int16_t SampleNumber = 0;
    bool Selected = false;
};

// What the file commands keep between commands.
struct RemoteFileState {
    static constexpr int16_t kListSize = 1024;
    std::array<RemoteImageEntry, kListSize> RemoteImageList{};
    int16_t Count = 0;
    int16_t SelectedCount = 0;

    // The file the next FLSI writes: armed only by an accepted FLST
    // (session) or FLEI (image export).
    bool PendingSession = false;
    bool PendingExport = false;
    std::string PendingFilePath;  // resolved, below the remote-files folder
    std::string PendingFileTitle;
    std::string PendingFileFolder;
    int16_t ExportKind = 0;  // 1 BIN, 2 IMG, 6 PNG

    void Disarm() { PendingSession = PendingExport = false; }
};

// Image export kinds.
constexpr int16_t kExportBin = 1, kExportImg = 2, kExportPng = 6;

// The session writer lies above the link: the test sessions install it.
// It writes the given samples (in order) as a test session file at path
// and answers the session road's status (0 written, below 0 failed).
using SessionWriter = std::function<int16_t(const std::string& path, const std::vector<int16_t>& samples)>;
void SetSessionWriter(SessionWriter writer);

// The kind of a file title: the text after its last "." when at least two
// characters follow, else empty.
std::string RemoteGetType(const std::string& title);

}  // namespace Remote
