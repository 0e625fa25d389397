/*
 * Carries a camera's diagnostics along two paths. Text from ZTrace and DebugOutput is formatted
 * into a fixed buffer and goes to the trace sink, or to standard error when none is set; Log also
 * appends it to the shared log file. Status reports go instead to one progress callback for the
 * whole library. Sink, file and callback each have their own mutex, so a slow file write does not
 * hold up a progress report.
 */
#include "zcamera/ZLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace zcam {

namespace {

constexpr const char* kVersionText = "1, 2, 0, 2005";
constexpr const char* kBuildHost = "linux";

std::mutex gSinkMutex;
TraceSink gSink;

// Cameras log from the host's threads and their capture threads: one line
// at a time reaches the file.
std::mutex gLogFileMutex;

std::mutex gProgressMutex;
ZC_ProgressCallback gProgress = nullptr;
intptr_t gProgressUser = 0;

// The file is opened and closed for each line, so DeleteCameraLog can remove it between two lines.
// When it cannot be opened the line is dropped, since logging must not stop the camera.
void AppendLogLine(const char* text) {
    std::lock_guard lock(gLogFileMutex);
    // Binary mode: the line ends in CR LF as written, not CR CR LF.
    std::FILE* f = std::fopen(kCameraLogPath, "ab");
    if (!f) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::fprintf(f, "%s %s - %s\r\n", date, time, text);
    std::fclose(f);
}

}  // namespace

void SetTraceSink(TraceSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

void ZTrace::TraceText(const char* text) const {
    if (!debug_) return;
    // 510 characters, the line feed and the terminating zero fill the line.
    char line[512];
    std::snprintf(line, 511, "%s", text);
    size_t n = std::char_traits<char>::length(line);
    line[n] = '\n';
    line[n + 1] = '\0';
    // The sink runs with this mutex held, so it must not trace or call SetTraceSink itself:
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(gSinkMutex);
    if (gSink)
        gSink(line);
    else
        std::fputs(line, stderr);
}

void ZTrace::Trace(const char* format, ...) const {
    if (!debug_) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TraceText(text);
}

void ZTrace::Log(const char* format, ...) const {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TraceText(text);
    // Written whatever the debug flag says; TraceText alone tests it.
    AppendLogLine(text);
}

void ZTrace::LogStartLine() const {
    Log("Z-Camera [version %s] [built on %s at %s]", kVersionText, kBuildHost, __DATE__ ", " __TIME__);
}

void DebugOutput(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(gSinkMutex);
    if (gSink)
        gSink(text);
    else
        std::fputs(text, stderr);
}

void DeleteCameraLog() {
    std::lock_guard lock(gLogFileMutex);
    std::remove(kCameraLogPath);
}

uint32_t SetProgressCallback(ZC_ProgressCallback callback, intptr_t user) {
    std::lock_guard lock(gProgressMutex);
    gProgress = callback;
    gProgressUser = user;
    return 0;
}

void PostStatus(uint32_t kind, intptr_t first, intptr_t second) {
    // The pair is copied under the lock and called outside it, so a callback may itself call
    // SetProgressCallback. A report already under way can still reach the callback just replaced.
    ZC_ProgressCallback callback;
    intptr_t user;
    {
        std::lock_guard lock(gProgressMutex);
        callback = gProgress;
        user = gProgressUser;
    }
    if (callback) callback(user, kind, first, second);
}

void PostStatusMessage(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The message lives on this stack frame: the callback must copy the text if it needs it after
    // returning.
    PostStatus(ZC_PROGRESS_MESSAGE, reinterpret_cast<intptr_t>(text), 0);
}

}  // namespace zcam
