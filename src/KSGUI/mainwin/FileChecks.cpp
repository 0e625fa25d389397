/*
 * Checks a path before a file command uses it, and turns disk and file error numbers into message
 * boxes. ConfirmFileAction looks the path up, passes a failed look-up to ShowDiskError, and uses
 * the answer to retry, go on or stop; then it asks the question that fits the mode. The numbers
 * come from DiskErrorNumber, which translates the errno that stat left behind. ShowFileError
 * stands apart: it has its own small set of codes and may delete a file before it reports.
 */
#include "mainwin/FileChecks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/Ports.h"
#include "core/Trace.h"

namespace File {
namespace {

const char* const kTitle = "File Message";
const char* const kCrLf = "\r\n";

// 0 present, 1 missing, else a run-time error number.
int16_t LookUp(const std::string& path) {
    struct stat st {};
    // A directory counts as missing, so a folder name is not taken for a file that could be opened
    // or replaced.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : 0;
    const int16_t n = DiskErrorNumber(errno);
    // DiskErrorNumber's 0 means missing, while 0 from this function means present, so it has to be
    // turned into 1.
    return n == 0 ? 1 : n;
}

}  // namespace

// An errno outside the list is reported like EIO, as 57.
int16_t DiskErrorNumber(int error) {
    switch (error) {
        case ENOENT: return 0;
        case ENAMETOOLONG:
        case EILSEQ:
        case ELOOP: return 52;
        case EACCES:
        case EPERM: return 75;
        case EIO: return 57;
        case ENOSPC: return 61;
        case ENOMEDIUM: return 71;
        case ENXIO:
        case ENODEV: return 68;
        case ENOTDIR: return 76;
        default: return 57;
    }
}

int16_t ConfirmFileAction(const std::string& path, int16_t& mode) {
    bool present = false;
    for (;;) {
        const int16_t r = LookUp(path);
        if (r == 0) {
            present = true;
            break;
        }
        if (r == 1) break;
        const int16_t answer = ShowDiskError(r);
        // Only a drive or device can change between two looks; retrying any
        // other error would show the same box for ever.
        if (answer == 0 && (r == 68 || r == 71)) continue;
        // OK on a one-button box also comes back as 0; for an error that a retry cannot cure, it
        // means stop.
        if (answer == 0) return 0;
        if (answer == 1) break;
        return 0;
    }
    // Starts as OK so that the cases without a question pass, such as saving under a new name or
    // opening a file that is there.
    int answer = Ports::vbOK;
    if (present) {
        if (mode == ModeSave)
            answer = Ports::MsgBox(path + kCrLf + "This file already exists. " +
                                       "Saving this file will destroy the file's current contents. " + kCrLf + kCrLf +
                                       "Choose OK to replace file, Cancel to stop.",
                                   Ports::vbOKCancel | Ports::vbExclamation, kTitle);
    } else if (mode == ModeEdit) {
        answer = Ports::MsgBox(path + kCrLf + "This file cannot be found." + kCrLf +
                                   "Would you like to create and then edit it?" + kCrLf + kCrLf +
                                   "Choose OK to create the file, Cancel to stop.",
                               Ports::vbOKCancel | Ports::vbExclamation, kTitle);
    } else if (mode == 6 || mode == 7) {
        return 0;
    } else if (mode == ModeOpen) {
        Ports::MsgBox(path + kCrLf + "This file cannot be found." + kCrLf +
                          "Make sure that you have specified the correct path and filename.",
                      Ports::vbOKOnly | Ports::vbExclamation, kTitle);
        return 0;
    }
    if (answer != Ports::vbOK) return 0;
    // Set only after consent, so a refusal leaves the caller's mode as it was.
    if (present && mode == ModeSave) mode = ModeReplaced;
    return 1;
}

}  // namespace File

int16_t ShowDiskError(int16_t errorNumber) {
    std::string text;
    int style = Ports::vbOKOnly | Ports::vbExclamation;
    switch (errorNumber) {
        case 52:
        case 64: text = "That filename is illegal."; break;
        case 54: text = "Can't open your file for that type of access."; break;
        case 55: text = "This file is already open."; break;
        case 57: text = "Internal disk error."; break;
        case 61:
            text = "Disk is full. Continue?";
            style = Ports::vbYesNoCancel | Ports::vbExclamation;
            break;
        case 62:
            text = "This file has a nonstandard end-of-file marker, or an attempt was made to read beyond the "
                   "end-of-file marker.";
            break;
        case 68:
            text = "That device appears unavailable.";
            style = Ports::vbRetryCancel | Ports::vbExclamation;
            break;
        case 71:
            text = "Insert a disk in the drive and close the door.";
            style = Ports::vbOKOnly;
            break;
        case 76: text = "That path doesn't exist."; break;
        // A number without a text shows no box; the 3 makes ConfirmFileAction stop.
        default: return 3;
    }
    // OK and Retry share the result 0, so the caller must decide whether another try makes sense.
    switch (Ports::MsgBox(text, style)) {
        case Ports::vbOK:
        case Ports::vbRetry: return 0;
        case Ports::vbIgnore: return 1;
        case Ports::vbCancel:
        case Ports::vbAbort: return 2;
        default: return 3;
    }
}

void ShowFileError(int16_t code, const std::string& text, const std::string& fileToDelete) {
    View::DebugTrace(text + ": File Error = " + std::to_string(code));
    if (code == 2) {
        // Without fileToDelete the text itself is used as the path, so the caller must then pass
        // the name of the very file that is to be lost.
        const std::string& victim = fileToDelete.empty() ? text : fileToDelete;
        struct stat st {};
        // Only a regular file is removed; on POSIX systems std::remove would also take an empty
        // directory.
        if (!victim.empty() && ::stat(victim.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(victim.c_str());
    }
    const char* const aborted = "Operation aborted.";
    std::string message;
    switch (code) {
        case 1: message = std::string("Error opening file. ") + aborted; break;
        case 2: message = "Error writting to file. File will be deleted."; break;
        case 3: message = std::string("Error reading from file. ") + aborted; break;
        case 4: message = std::string("Error closing file. ") + aborted; break;
        case 5: message = std::string("There is not enough memory available for this operation. ") + aborted; break;
        case 6: message = std::string("The data is not available. ") + aborted; break;
        case 8:
            message = "The system can't open that many files at once. Please try selecting a fewer number of files, "
                      "then repeat the  process for the remaining files.";
            break;
        // The box then shows just the caller's text, with nothing after the line break.
        case 9: break;
        // Codes without a case, 0 and 7 among them, have been traced by now but show no box.
        default: return;
    }
    Ports::MsgBox(text + "\r\n" + message, Ports::vbOKOnly | Ports::vbExclamation, "File Error");
}
