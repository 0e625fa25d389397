// Test sessions: the File commands that open and save them, and the save
// and load roads over the session file's streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ks_records.h"

namespace storage {
class Storage;
}

namespace File {

void OpenTestSessionDialog();
void SaveTestSessionCommand();
void SaveTestSessionAsDialog();

// The name Save As proposes for a test name and a camera tag.
std::string ProposedSessionName(const std::string& testName, const std::string& tag);
// The chosen file's title with the camera tag put before every ".", unless
// it holds the tag and a "." already; the folder is kept as it is.
std::string TaggedSessionPath(const std::string& chosen, const std::string& tag);

}  // namespace File

namespace Storage {

// 1 when no sample was chosen, else the road's status.
int16_t SaveTestSession(const std::string& path);
int16_t LoadTestSession(const std::string& path);
// The remote link's session: the given samples, in order, without the
// image selection, progress or error box. 0, or the road's failing status.
int16_t StoreSessionSamples(const std::string& path, const std::vector<int16_t>& samples);
// The "File Error" box of a status below 0.
void ShowSessionFileError(int16_t status);
std::string SessionFileErrorText(int16_t status);

// The sample loops of the load road; the status of the read that ended
// them when that read found a damaged stream, else 0.
struct LoadProgress {
    int16_t Count = 0;
    int16_t Percent = 0;
    int16_t Step = 0;
};
int16_t LoadNumberedSamples(const std::string& path, storage::Storage& camera, LoadProgress& progress);
int16_t LoadSamplesByDirectory(const std::string& path, storage::Storage& camera, LoadProgress& progress);
int16_t AddLoadedSample(ImageRecord& image);

// The step of a progress of `count` steps: 100 / count, halves to the even
// neighbour.
int16_t ProgressStep(int count);

}  // namespace Storage
