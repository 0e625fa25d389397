// Stored samples, results and profiles leave the program as files: the
// export dialog (File.h: ExportDataDialog) and the writers behind it. Every
// file is written whole through a temporary file, so a file chosen for
// replacing stays as it was when a write fails.
#pragma once

#include <cstdint>
#include <string>

namespace File {

// The name an image export gives one file: folder + stem + (sample number
// when several are exported) + camera tag + the export type's extension.
std::string ExportImageName(const std::string& folder, const std::string& title, int16_t type,
                            const std::string& cameraTag, int16_t sample);

// Writes the samples chosen in the image selection dialog. The status of
// the first failing write (0 when every write succeeded or nothing was
// written); failedPath names the temporary file whose write failed (it is
// removed; the file it was to replace is untouched).
int16_t ExportImages(const std::string& folder, const std::string& title, int16_t type, std::string* failedPath = nullptr);
// The results table as text; ".txt" is added to a name without ".". The
// status of Results::ExportResults.
int16_t ExportResultsText(const std::string& folder, const std::string& title);
// Row y and column x through the crosshair of the current image, as two
// text lines; the crosshair pixel is kept inside the image.
int16_t ExportProfilesText(const std::string& folder, const std::string& title, std::string* failedPath = nullptr);

}  // namespace File
