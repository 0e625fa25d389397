// The library's diagnostics: a debug trace per camera, the log file
// data/camera.log shared by every camera, and the one library-wide progress
// callback that carries status messages and progress reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zcamera.h"

namespace zcam {

// Where trace lines go: standard error unless replaced; null puts back
// standard error.
using TraceSink = std::function<void(const char* line)>;
void SetTraceSink(TraceSink sink);

// The trace and log of one camera object.
class ZTrace {
public:
    // Traced while the camera object is built; set from the configuration after.
    void SetDebug(bool on) { debug_ = on; }
    bool Debug() const { return debug_; }

    // One line to the trace sink, at most 510 characters and a line feed;
    // nothing while the debug flag is off.
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // One line (at most 511 characters) traced and appended to data/camera.log.
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The first log line of every camera object.
    void LogStartLine() const;

private:
    void TraceText(const char* text) const;
    bool debug_ = true;
};

// A line to the trace sink whatever any camera's debug flag says (the
// registration tool writes its lines so), at most 511 characters.
void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log file, relative to the working folder.
constexpr const char* kCameraLogPath = "data/camera.log";
// A new camera object starts the log afresh.
void DeleteCameraLog();

// The library-wide progress callback and its user data; null stops reports.
uint32_t SetProgressCallback(ZC_ProgressCallback callback, intptr_t user);
// A status message (kind 6) to the progress callback, at most 511 characters.
void PostStatusMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A progress report of the given kind.
void PostStatus(uint32_t kind, intptr_t first, intptr_t second);

}  // namespace zcam
