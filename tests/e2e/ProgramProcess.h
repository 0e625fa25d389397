// The real program Kestrova-USB as a child process with its own data folder
// (XDG_DATA_HOME) and trace file. Every wait polls with a time-out.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Looks again until `done` answers true or the time is up: the wait for an
// event the suite can only see from outside (a picture, a file). False when
// the time ran out.
bool WaitUntil(double seconds, const std::function<bool()>& done);

class ProgramProcess {
public:
    // Starts the program of KS_BIN_DIR, or of `programFolder` when given,
    // with XDG_DATA_HOME = dataHome and its trace lines written to
    // tracePath; `environment` adds variables.
    ProgramProcess(const std::string& dataHome, const std::string& tracePath,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::string& programFolder = "");
    ~ProgramProcess();

    int Pid() const { return pid_; }
    std::vector<std::string> Trace() const;
    bool WaitForTrace(const std::string& line, double seconds) const;
    // A wait for a line that begins with `start`; the line, empty when none
    // came in time.
    std::string WaitForTraceStart(const std::string& start, double seconds) const;
    // How many times the trace holds the line, and a wait until it holds it
    // at least `count` times.
    size_t TraceCount(const std::string& line) const;
    bool WaitForTraceCount(const std::string& line, size_t count, double seconds) const;
    bool Running();
    // Waits for the end; the exit code, or -1 when it did not end in time
    // (or ended by a signal).
    int WaitForExit(double seconds);
    // Processor time used so far, in seconds (user and system).
    double CpuSeconds() const;
    // The same for the program's first thread alone, the GUI thread.
    double GuiThreadCpuSeconds() const;
    // The highest resident size the program has had so far (0 once it ended).
    size_t PeakResidentBytes() const;
    void Kill();

private:
    int pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::string trace_;
};

// A temporary folder made for one test as the program's XDG_DATA_HOME, with
// the program's data folder below it; removed with everything in it.
class DataHome {
public:
    DataHome();
    ~DataHome();
    const std::string& Root() const { return root_; }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }

private:
    std::string root_;
};

// Runs a command through the shell; its output and error output together.
std::string Shell(const std::string& command);

}  // namespace e2e
