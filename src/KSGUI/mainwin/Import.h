// Image files come in as new samples, exactly as if the camera had captured
// them: the program's binary and ASCII image files, 16-bit PNG files of the
// camera library and common graphic files through the imaging control.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"
#include "ksfile32.h"
#include "mainwin/ImageFiles.h"

namespace File {

// Status of a file refused by the size check (its box already shown).
constexpr int16_t kImportRefused = 7;

// File > Import Image: the open dialog (several files), then each file in
// turn until one fails.
void ImportDataDialog();
// Imports one file; type is the import type index (corrected from the
// file's extension when it does not match). 0 when imported.
int16_t ImportImageFile(const std::string& path, int16_t& type);
// True when the file's frames fit the current image; otherwise its box.
bool CheckImageFitsCapture(const std::string& path, const ImageFileHeader& header);
// Stores the current image as a sample, shows its results and redraws.
int16_t ShowImportedImage(ImageRecord& image);

}  // namespace File
