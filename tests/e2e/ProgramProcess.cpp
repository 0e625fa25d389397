/*
 * Forks and execs the program with its variables set in the child, then watches it from outside:
 * by its trace file, read afresh at each look, by waitpid and by /proc. The timed waits all run
 * over WaitUntil. Running and Kill both collect the ended child and set `ended_`, so that it is
 * waited for successfully only once and its status stays in `status_`.
 */
#include "e2e/ProgramProcess.h"

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

bool WaitUntil(double seconds, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Asked before the clock, so the condition is tried at least once even with a time of
        // zero, and once more after the sleep that passes the end.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ProgramProcess::ProgramProcess(const std::string& dataHome, const std::string& tracePath,
                               const std::vector<std::pair<std::string, std::string>>& environment,
                               const std::string& programFolder)
    : trace_(tracePath) {
    const std::string program =
        (programFolder.empty() ? std::string(std::getenv("KS_BIN_DIR")) : programFolder) + "/Kestrova-USB";
    pid_ = fork();
    if (pid_ == 0) {
        // Set after the fork, so the test's own environment stays as it was. The caller's
        // variables come last and can replace these two.
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        setenv("KS_TRACE_FILE", tracePath.c_str(), 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl failed. _exit skips the exit handlers and the stdio buffers
        // copied from the test process; WaitForExit then returns 127.
        _exit(127);
    }
}

ProgramProcess::~ProgramProcess() {
    if (!ended_ && pid_ > 0) Kill();
}

std::vector<std::string> ProgramProcess::Trace() const {
    std::vector<std::string> lines;
    std::ifstream in(trace_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool ProgramProcess::WaitForTrace(const std::string& line, double seconds) const {
    return WaitUntil(seconds, [&] {
        for (const auto& l : Trace())
            if (l == line) return true;
        return false;
    });
}

std::string ProgramProcess::WaitForTraceStart(const std::string& start, double seconds) const {
    std::string found;
    WaitUntil(seconds, [&] {
        for (const auto& l : Trace())
            if (l.rfind(start, 0) == 0) return found = l, true;
        return false;
    });
    return found;
}

size_t ProgramProcess::TraceCount(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : Trace()) n += l == line;
    return n;
}

bool ProgramProcess::WaitForTraceCount(const std::string& line, size_t count, double seconds) const {
    return WaitUntil(seconds, [&] { return TraceCount(line) >= count; });
}

bool ProgramProcess::Running() {
    if (ended_) return false;
    int status;
    // With WNOHANG the call gives 0 while the child runs. Once it gives the pid the child is gone
    // from the process table, so the status has to be kept now.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
        return false;
    }
    return true;
}

int ProgramProcess::WaitForExit(double seconds) {
    if (!WaitUntil(seconds, [&] { return !Running(); })) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

namespace {

// User and system time of a /proc stat file, in seconds.
double StatCpuSeconds(const std::string& path) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name, which is in parentheses.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // The times are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks give 3.0
    // s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

double ProgramProcess::CpuSeconds() const { return StatCpuSeconds("/proc/" + std::to_string(pid_) + "/stat"); }

double ProgramProcess::GuiThreadCpuSeconds() const {
    // On Linux the first thread's id equals the process id.
    return StatCpuSeconds("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat");
}

size_t ProgramProcess::PeakResidentBytes() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    // The figure is in kB: "VmHWM: 2048 kB" gives 2097152 bytes.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
    return 0;
}

DataHome::DataHome() {
    char pattern[] = "/tmp/ks-e2e-XXXXXX";
    // mkdtemp writes the name into the array. If it fails `root_` stays empty, and nothing is
    // created here or removed later.
    if (::mkdtemp(pattern)) root_ = pattern;
    std::error_code ec;
    if (!root_.empty()) std::filesystem::create_directories(DataFolder(), ec);
}

DataHome::~DataHome() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

void ProgramProcess::Kill() {
    // After the child was collected its pid may belong to another process, and a pid of -1 from a
    // failed fork would signal every process the test may reach.
    if (ended_ || pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    ended_ = true;
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

}  // namespace e2e
