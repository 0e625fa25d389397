/*
 * Answers the host's commands for image averaging and for the sample buffer's size, folder and
 * analysis order. A Run function returns true once a keyword of its own matches. The sample buffer
 * setters first answer with the argument as sent, and a later failure replaces that answer with an
 * error. A change goes into Sample first, then into the stored camera settings, and the buffer is
 * reopened last, so a failed store ends the command before the reopening.
 */
#include "remote/BufferCommands.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "capture/Averaging.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "remote/CommandFamilies.h"
#include "remote/CommandHelpers.h"
#include "remote/Interpreter.h"
#include "remote/RemoteFiles.h"
#include "remote/RemoteMode.h"
#include "ksfg32.h"

namespace Remote {
namespace {

constexpr const char* kNoFolder = ErrorText(Err::NoDirectory);

bool StoreCameraSettings() { return StoreCameraLibrarySettings() == 0; }

// The host's folder as an existing folder of the instrument: resolved below
// the remote-files folder as the file commands resolve their names (each
// part found whatever its letter case, since lines arrive upper-cased; no
// part may lead out of the folder), and none when it is not a folder
// there. A name that could never be placed there is a bad file name.
std::optional<std::string> HostFolder(std::string name) {
    while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    const std::string root = RemoteFiles::RemoteFilesFolder(Brixel::gsEnvIniPath, Brixel::gsDataFolder);
    // "D:\" has lost its separator by now and is "D:", so a bare drive, like an empty name, stands
    // for the root folder itself.
    const bool driveOnly = name.empty() || (name.size() == 2 && name[1] == ':');
    // A name that cannot be mapped ends the command through the fault, while a folder that is
    // merely absent returns nullopt and gets the caller's own error.
    if (!driveOnly && !RemoteFiles::MapHostName(name)) throw CommandFault(kFaultBadFileName);
    const std::optional<std::string> resolved = driveOnly ? root : RemoteFiles::Resolve(root, name);
    if (!resolved) return std::nullopt;
    namespace fs = std::filesystem;
    // With an error code the filesystem calls report a missing path here instead of throwing.
    std::error_code ec;
    // Both paths are made canonical before they are compared. Compared as plain text, a link below
    // the root that points elsewhere would pass as a folder inside it.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path real = fs::canonical(*resolved, ec);
    if (ec || !fs::is_directory(real, ec)) return std::nullopt;
    // For the root /data/remote, the folder /data/other gives "../other" and is refused, while the
    // root itself gives "." and is accepted. The result is empty when no relative path exists, as
    // between two drives.
    const fs::path inside = real.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return real.string() + "/";
}

void AverageAll(RemoteCommand& c, const std::string& argument) {
    if (argument != "1") return c.Answer(kInvalidCommand, ErrorReply);
    c.Answer(Image::AverageImages(true) > 0 ? "OK" : kInvalidCommand, ErrorReply);
}

void SetSize(RemoteCommand& c, const std::string& argument) {
    c.Answer(argument, NormalReply);
    // The size is checked before Sample is touched, so a refused one leaves the buffer as it was.
    const int16_t size = Match::Whole16(Match::NumberOf(argument));
    if (size < 1) return c.Answer(kBadArgument, ErrorReply);
    Sample::SetBufferSize(size);
    if (!StoreCameraSettings()) return c.Answer(kApplyFailed, ErrorReply);
    Sample::OpenSampleBuffer(false);
}

void SetLocation(RemoteCommand& c, const std::string& argument) {
    c.Answer(argument, NormalReply);
    if (argument == "FG") {
        Sample::UseDiskBuffer();
        return c.Answer(kInvalidCommand, ErrorReply);
    }
    // The first comma splits the argument: "HD,C:\A,B" gives the folder "C:\A,B".
    const size_t comma = argument.find(',');
    if (comma == std::string::npos || argument.substr(0, comma) != "HD")
        return c.Answer(kInvalidCommand, ErrorReply);
    const std::string hostFolder = argument.substr(comma + 1);
    // "HD," without a folder selects the disk buffer, keeps its present path and leaves the echo
    // as the answer.
    if (hostFolder.empty()) {
        Sample::UseDiskBuffer();
        return;
    }
    // The folder is resolved before the buffer changes, so an unknown one leaves kind and path
    // alone.
    const auto folder = HostFolder(hostFolder);
    if (!folder) return c.Answer(kNoFolder, ErrorReply);
    Sample::UseDiskBuffer();
    Sample::SetBufferPath(*folder);
    if (!StoreCameraSettings()) return c.Answer(kApplyFailed, ErrorReply);
    Sample::OpenSampleBuffer(false);
}

void QueryAnalysis(RemoteCommand& c) {
    const int16_t sequence = Sample::GetCalcSequence();
    if (sequence == 0) return c.Answer(Sample::GetBufferWrap() ? "NORMAL ON" : "NORMAL OFF", NormalReply);
    if (sequence == 1) return c.Answer("BURST", NormalReply);
    c.Answer(kBadArgument, ErrorReply);
}

void SetAnalysis(RemoteCommand& c, const std::string& argument) {
    c.Answer(argument, NormalReply);
    if (argument == "NORMAL ON" || argument == "NORMAL OFF") {
        Sample::SetCalcSequence(0);
        Sample::SetBufferWrap(argument == "NORMAL ON");
    } else if (argument == "BURST") {
        // BURST leaves the wrap flag as it stands; the two NORMAL forms set it.
        Sample::SetCalcSequence(1);
    } else {
        return c.Answer(kBadArgument, ErrorReply);
    }
    if (!StoreCameraSettings()) return c.Answer(kApplyFailed, ErrorReply);
    Sample::OpenSampleBuffer(false);
}

}  // namespace

bool RunAveragingCommand(RemoteCommand& c) {
    return RunSetter(c, "IAVG;", [&](const std::string& a) { AverageAll(c, a); });
}

bool RunBufferCommands(RemoteCommand& c) {
    const std::string& line = c.Line;
    if (Match::Query(line, "SCBZ?")) {
        c.Answer(std::to_string(Sample::GetBufferSize()), NormalReply);
        return true;
    }
    if (RunSetter(c, "SCBZ;", [&](const std::string& a) { SetSize(c, a); })) return true;
    if (Match::Query(line, "SCBL?")) {
        // The path is reported while its folder is writable; otherwise the answer is "FG".
        c.Answer(Sample::IsBufferFolderWritable() ? "HD " + Sample::GetBufferPath() : "FG", NormalReply);
        return true;
    }
    if (RunSetter(c, "SCBL;", [&](const std::string& a) { SetLocation(c, a); })) return true;
    if (Match::Query(line, "SCBA?")) {
        QueryAnalysis(c);
        return true;
    }
    return RunSetter(c, "SCBA;", [&](const std::string& a) { SetAnalysis(c, a); });
}

bool RunSampleBufferCommands(RemoteCommand& c) { return RunAveragingCommand(c) || RunBufferCommands(c); }

}  // namespace Remote
