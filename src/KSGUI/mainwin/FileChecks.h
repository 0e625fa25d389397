// The checks every file command makes on a path before use, and the boxes
// that report disk and file problems in the same words everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace File {

// Modes of ConfirmFileAction.
enum FileActionMode : int16_t { ModeSave = 1, ModeOpen = 2, ModeReplaced = 3, ModeEdit = 4, ModeQuiet = 6 };

// 1 go on, 0 stop. Mode 1 becomes 3 when the operator agrees to replace an
// existing file. Disk errors of the look-up are explained and retried here.
int16_t ConfirmFileAction(const std::string& path, int16_t& mode);

// The run-time error number of a failed look-up's errno (0: the file is
// simply missing).
int16_t DiskErrorNumber(int error);

}  // namespace File

// 0 retry, 1 go on, 2 or 3 stop.
int16_t ShowDiskError(int16_t errorNumber);

// Reports a file status in a "File Error" box; code 2 first deletes
// fileToDelete (text itself when empty).
void ShowFileError(int16_t code, const std::string& text, const std::string& fileToDelete = "");
