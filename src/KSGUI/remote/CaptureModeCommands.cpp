/*
 * Answers the remote commands that select a sample, read or change the capture state, clear the
 * sample buffer and save a picture of the main window as a bitmap. A handler returns false to
 * leave a line to others, and true once it has answered; some failures are thrown as CommandFault
 * instead. Capture state, samples and picture are reached through the object S() returns, which
 * SetCaptureModeLinks can exchange. The picture comes from a function that has to be set with
 * SetWindowPictureSource before FLSS can succeed.
 */
#include "remote/CaptureModeCommands.h"

#include <cmath>
#include <cstring>

#include "capture/Capture.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteFiles.h"
#include "remote/RemoteMode.h"

namespace Remote {
namespace {

// The states a host can choose with CMODE;. The query also names the states 3 to 5.
constexpr int16_t kStop = 0, kRun = 1, kLive = 2;
// The replies of CMODE? for the states 0 to 5.
const char* const kStateNames[] = {"STOP", "RUN", "LIVE", "BURST", "CALCULATE ALL", "RUN NO CALCULATIONS"};
constexpr int16_t kFaultFileWrite = 75;

CaptureModeLinks gProgramLinks;
// Not null at any time: it starts at the program's own links, and SetCaptureModeLinks goes back to
// them when given null. The object pointed to is not owned.
CaptureModeLinks* gLinks = &gProgramLinks;
WindowPictureSource gPictureSource = nullptr;

CaptureModeLinks& S() { return *gLinks; }

void StopCapture() {
    if (S().CaptureState() != kStop) S().SetCaptureState(kStop);
}

// SAMPLE;n;: the capture stops in any case, then the samples are stepped
// through one at a time up to n.
void RunSelectSample(RemoteCommand& c) {
    const std::string& line = c.Line;
    // A line without its closing semicolon is refused before the capture is stopped. back() needs
    // a line that is not empty, which the caller's test for "SAMPLE;" ensures.
    if (line.back() != ';') return c.Answer(kInvalidCommand, ErrorReply);
    S().SetCaptureState(kStop);
    // Seven characters of keyword, at least one of argument and the closing semicolon make 9.
    // "SAMPLE;12;" has 10, and its two characters from position 7 are the argument.
    if (line.size() < 9) return c.Answer(kInvalidCommand, ErrorReply);
    const std::string argument = line.substr(7, line.size() - 8);
    c.Answer(argument, NormalReply);
    const double rounded = std::nearbyint(Globals::Val(argument));
    // Checked before the cast, since a double outside the 16-bit range cannot be converted to
    // int16_t.
    if (rounded < -32768.0 || rounded > 32767.0) throw CommandFault(kFaultOverflow);
    const int16_t n = int16_t(rounded);
    if (n > S().GetBufferSize()) return c.Answer(ErrorText(Err::SampleTooLargeSent), ErrorReply);

    const int16_t first = S().GetCurrentSample();
    const int16_t direction = n >= first ? Sample::NavigateNext : Sample::NavigatePrevious;
    // Kept in 32 bits because the distance between two 16-bit numbers can reach 65535.
    int32_t remaining = n >= first ? n - first : first - n;
    // Each step shows and redraws a sample. Once a step leaves the sample
    // where it was, or the steps come round to the first sample again, the
    // steps still to go would only repeat what is on display.
    for (int32_t taken = 1; remaining > 0; ++taken) {
        const int16_t before = S().GetCurrentSample();
        S().NavigateSample(direction);
        --remaining;
        const int16_t now = S().GetCurrentSample();
        if (now == before) break;
        if (now == first) remaining %= taken;
    }
    // Sets the number asked for even when the walk ended on another sample.
    S().SetCurrentSample(n);
    c.Answer(std::to_string(n), NormalReply);
}

// The CMODE; setters are matched as fixed texts, so another letter is not refused here but leaves
// the line unclaimed.
bool RunSampleAndCaptureMode(RemoteCommand& c) {
    const std::string& line = c.Line;
    if (Match::Query(line, "SAMPLE?")) {
        c.Answer(std::to_string(S().GetCurrentSample()), NormalReply);
    } else if (Match::Contains(line, "SAMPLE;")) {
        RunSelectSample(c);
    } else if (Match::Query(line, "CMODE?")) {
        const int16_t state = S().CaptureState();
        c.Answer(state >= 0 && state <= 5 ? kStateNames[state] : "UNKNOWN", NormalReply);
    } else if (Match::Query(line, "CMODE;R;")) {
        S().SetCaptureState(kRun);
        c.Answer("RUN", NormalReply);
    } else if (Match::Query(line, "CMODE;S;")) {
        S().SetCaptureState(kStop);
        c.Answer("STOP", NormalReply);
    } else if (Match::Query(line, "CMODE;L;")) {
        S().SetCaptureState(kLive);
        c.Answer("LIVE", NormalReply);
    } else {
        return false;
    }
    return true;
}

// Only ALL is accepted. The argument is checked first, so a refused line leaves the capture
// running; the capture stops before clearing so that no new frame enters the emptied buffer.
bool RunClearBuffer(RemoteCommand& c) {
    std::string argument;
    switch (Match::SetterArgument(c.Line, "CLIB;", argument)) {
        case Match::Setter::NoMatch: return false;
        case Match::Setter::Malformed: c.Answer(kInvalidCommand, ErrorReply); return true;
        case Match::Setter::Ok: break;
    }
    if (argument != "ALL") {
        c.Answer(kInvalidCommand, ErrorReply);
        return true;
    }
    StopCapture();
    S().ClearAllSamples();
    c.Answer("OK", NormalReply);
    return true;
}

bool RunSaveScreen(RemoteMode& r, RemoteCommand& c) {
    const std::string& line = c.Line;
    if (!Match::Contains(line, "FLSS;")) return false;
    // A picture is not a file FLSI could write images into.
    r.Files.Disarm();
    std::string name;
    if (Match::SetterArgument(line, "FLSS;", name) != Match::Setter::Ok) {
        c.Answer(kInvalidCommand, ErrorReply);
        return true;
    }
    // Stopped before the name is resolved, so a bad file name also leaves the capture stopped.
    StopCapture();
    // The host's name is placed below the remote-files folder; a name that
    // would lead out of it is a bad file name.
    const auto path = RemoteFiles::Resolve(S().RemoteFilesFolder(), name);
    if (!path) throw CommandFault(kFaultBadFileName);
    WindowPicture picture;
    // Nothing is written unless a complete picture was obtained. A missing picture and a failed
    // write give the same fault.
    if (!S().MainWindowPicture(picture) || !RemoteFiles::WriteResolved(*path, BitmapFileBytes(picture)))
        throw CommandFault(kFaultFileWrite, ErrorText(Err::UnableToOpenFile));
    c.Answer("OK", NormalReply);
    return true;
}

// Lowest byte first, as the bitmap format wants it: 3780 in four bytes is C4 0E 00 00.
void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

}  // namespace

int16_t CaptureModeLinks::CaptureState() { return Capture::gnCaptureState; }

void CaptureModeLinks::SetCaptureState(int16_t state) {
    // Written before the call, so code that runs within it already finds the new state.
    Capture::gnCaptureState = state;
    Capture::SetCaptureState(state);
}

int16_t CaptureModeLinks::GetCurrentSample() { return Sample::GetCurrentSample(); }
int16_t CaptureModeLinks::GetBufferSize() { return Sample::GetBufferSize(); }
void CaptureModeLinks::NavigateSample(int16_t direction) { Sample::NavigateSample(direction); }
int16_t CaptureModeLinks::SetCurrentSample(int16_t n) { return Sample::SetCurrentSample(n); }
void CaptureModeLinks::ClearAllSamples() { Capture::ClearAllSamples(); }

// The size test matters because BitmapFileBytes reads the pixels without checking: a picture of 4
// by 2 must bring exactly 24 bytes.
bool CaptureModeLinks::MainWindowPicture(WindowPicture& picture) {
    return gPictureSource && gPictureSource(picture) && picture.Width > 0 && picture.Height > 0 &&
           picture.Rgb.size() == size_t(picture.Width) * size_t(picture.Height) * 3;
}

std::string CaptureModeLinks::RemoteFilesFolder() {
    return RemoteFiles::RemoteFilesFolder(Brixel::gsEnvIniPath, Brixel::gsDataFolder);
}

CaptureModeLinks& CaptureModeProgram() { return *gLinks; }

// The caller keeps ownership and must keep the object alive until another one, or null, is set.
void SetCaptureModeLinks(CaptureModeLinks* services) { gLinks = services ? services : &gProgramLinks; }

void SetWindowPictureSource(WindowPictureSource source) { gPictureSource = source; }

std::string BitmapFileBytes(const WindowPicture& picture) {
    const uint32_t w = uint32_t(picture.Width), h = uint32_t(picture.Height);
    // Bitmap rows are filled up to a multiple of four bytes: a width of 5 needs 15 and takes 16.
    const uint32_t rowBytes = (w * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * h;
    std::string out;
    // The pixels start at byte 54, after a file header of 14 bytes and an info header of 40.
    out.reserve(54 + imageBytes);
    out += "BM";
    PutLe(out, 54 + imageBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    PutLe(out, w, 4);
    PutLe(out, h, 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, imageBytes, 4);
    PutLe(out, 3780, 4);  // 96 dots an inch
    PutLe(out, 3780, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    // A positive height in the header means that the bottom row comes first. The test before the
    // decrement lets the unsigned counter end after row 0 without wrapping.
    for (uint32_t y = h; y-- > 0;) {
        const uint8_t* row = picture.Rgb.data() + size_t(y) * w * 3;
        for (uint32_t x = 0; x < w; ++x) {
            // The picture holds red, green, blue; the format wants blue first.
            out += char(row[x * 3 + 2]);
            out += char(row[x * 3 + 1]);
            out += char(row[x * 3]);
        }
        out.append(rowBytes - w * 3, '\0');
    }
    return out;
}

void RegisterCaptureModeCommands(RemoteMode& remote) {
    remote.interpreter.Register(Row::SampleAndCaptureMode, "SAMPLE/CMODE", RunSampleAndCaptureMode);
}

void RegisterBufferAndPictureCommands(RemoteMode& remote) {
    remote.interpreter.Register(Row::LinkOptions, "CLIB", RunClearBuffer);
    // The handler keeps a plain pointer for access to r.Files, so the RemoteMode must stay at its
    // address while the handler is registered.
    RemoteMode* r = &remote;
    remote.interpreter.Register(Row::LinkOptions, "FLSS", [r](RemoteCommand& c) { return RunSaveScreen(*r, c); });
}

}  // namespace Remote
