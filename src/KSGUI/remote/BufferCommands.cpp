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
#include "remote/Interpreter.h"
#include "remote/RemoteFiles.h"
#include "remote/RemoteMode.h"
#include "ksfg32.h"

namespace Remote {
namespace {

constexpr const char* kBadArgument = "ERROR 020";
constexpr const char* kStoreFailed = "ERROR 024";
constexpr const char* kNoFolder = "ERROR 028";

// The camera library writes its settings into the main settings file.
bool StoreCameraSettings() {
    return fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str())) == 0;
}

using SetterRun = void (*)(RemoteCommand& c, const std::string& argument);

// Runs the setter when the line holds its keyword; a malformed line is
// answered "ERROR 011". True when the command was taken.
bool RunSetter(RemoteCommand& c, std::string_view keyword, SetterRun run) {
    std::string argument;
    switch (Match::SetterArgument(c.Line, keyword, argument)) {
        case Match::Setter::NoMatch: return false;
        case Match::Setter::Malformed: c.Answer(kInvalidCommand, ErrorReply); return true;
        case Match::Setter::Ok: run(c, argument); return true;
    }
    return false;
}

// The host's folder as an existing folder of the instrument: placed below
// the remote-files folder like every other host path, and none when it is
// not a folder there (a link that leads out of it included). A name that
// could never be placed there is a bad file name.
std::optional<std::string> HostFolder(std::string name) {
    while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    std::string relative;
    const bool driveOnly = name.size() == 2 && name[1] == ':';
    if (!name.empty() && !driveOnly) {
        const auto mapped = RemoteFiles::MapHostName(name);
        if (!mapped) throw CommandFault(kFaultBadFileName);
        relative = *mapped;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::canonical(RemoteFiles::RemoteFilesFolder(Brixel::gsEnvIniPath, Brixel::gsDataFolder), ec);
    if (ec) return std::nullopt;
    const fs::path real = fs::canonical(base / relative, ec);
    if (ec || !fs::is_directory(real, ec)) return std::nullopt;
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
    const double rounded = std::nearbyint(Globals::Val(argument));
    if (rounded < -32768.0 || rounded > 32767.0) throw CommandFault(kFaultOverflow);
    if (rounded < 1) return c.Answer(kBadArgument, ErrorReply);
    Sample::SetBufferSize(int32_t(rounded));
    if (!StoreCameraSettings()) return c.Answer(kStoreFailed, ErrorReply);
    Sample::OpenSampleBuffer(false);
}

void SetLocation(RemoteCommand& c, const std::string& argument) {
    c.Answer(argument, NormalReply);
    if (argument == "FG") {
        Sample::UseDiskBuffer();
        return c.Answer(kInvalidCommand, ErrorReply);
    }
    const size_t comma = argument.find(',');
    if (comma == std::string::npos || argument.substr(0, comma) != "HD")
        return c.Answer(kInvalidCommand, ErrorReply);
    const std::string hostFolder = argument.substr(comma + 1);
    if (hostFolder.empty()) {
        Sample::UseDiskBuffer();
        return;
    }
    const auto folder = HostFolder(hostFolder);
    if (!folder) return c.Answer(kNoFolder, ErrorReply);
    Sample::UseDiskBuffer();
    Sample::SetBufferPath(*folder);
    if (!StoreCameraSettings()) return c.Answer(kStoreFailed, ErrorReply);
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
        Sample::SetCalcSequence(1);
    } else {
        return c.Answer(kBadArgument, ErrorReply);
    }
    if (!StoreCameraSettings()) return c.Answer(kStoreFailed, ErrorReply);
    Sample::OpenSampleBuffer(false);
}

}  // namespace

bool RunSampleBufferCommands(RemoteCommand& c) {
    const std::string& line = c.Line;
    if (RunSetter(c, "IAVG;", AverageAll)) return true;
    if (Match::Query(line, "SCBZ?")) {
        c.Answer(std::to_string(Sample::GetBufferSize()), NormalReply);
        return true;
    }
    if (RunSetter(c, "SCBZ;", SetSize)) return true;
    if (Match::Query(line, "SCBL?")) {
        c.Answer(Sample::IsBufferFolderWritable() ? "HD " + Sample::GetBufferPath() : "FG", NormalReply);
        return true;
    }
    if (RunSetter(c, "SCBL;", SetLocation)) return true;
    if (Match::Query(line, "SCBA?")) {
        QueryAnalysis(c);
        return true;
    }
    return RunSetter(c, "SCBA;", SetAnalysis);
}

void RegisterSampleBufferCommands(RemoteMode& remote) {
    remote.interpreter.Register(Row::Capture, "IAVG/SCBZ/SCBL/SCBA", RunSampleBufferCommands);
}

}  // namespace Remote
