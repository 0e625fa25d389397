// A fresh program for each test: a temporary data folder (XDG_DATA_HOME),
// the program folder of the build, scripted ports, a trace sink, and every
// program-wide value back at its start.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KSGUI/core/ScriptedPorts.h"
#include "program/BrixelMain.h"
#include "core/EventPump.h"
#include "core/Neighbours.h"
#include "core/Trace.h"
#include "ksfg32.h"
#include "mainwin/MainWindow.h"

namespace test {

namespace fs = std::filesystem;

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        char tmpl[] = "/tmp/ks-program-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        xdg_ = root_ + "/xdg";
        fs::create_directories(xdg_);
        setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
        const char* bin = std::getenv("KS_BIN_DIR");
        ASSERT_NE(bin, nullptr) << "KS_BIN_DIR not set";
        binDir_ = std::string(bin) + "/";
        Brixel::ResetProgramState();
        MainWindow::State().Reset();
        Brixel::gsProgramFolder = binDir_;
        View::SetTraceSink([this](std::string_view line) { Trace.emplace_back(line); });
    }

    void TearDown() override {
        if (cameraStarted_) fgInit(FGM_EXIT, 0, nullptr);
        EventPump::SetDispatcher(nullptr);
        SetNeighbours(nullptr);
        View::SetTraceSink(nullptr);
        Brixel::ResetProgramState();
        Brixel::gsProgramFolder.clear();
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
        unsetenv("XDG_DATA_HOME");
    }

    std::string DataFolder() const { return xdg_ + "/Marquell/Kestrova/"; }

    // Writes a file of the data folder before start (creating the folder).
    void WriteDataFile(const std::string& name, const std::string& text) {
        fs::create_directories(DataFolder());
        std::ofstream(DataFolder() + name, std::ios::binary) << text;
    }

    // The environment file of a new installation with the given virtual mode.
    void WriteEnvironment(int virtualMode, bool multipleInstances = false) {
        WriteDataFile("ovtwenv.ini", "[OVTWIN]\r\nMultipleInstances=" + std::string(multipleInstances ? "on" : "off") +
                                         "\r\n[FG Hardware]\r\nVirtualMode=" + std::to_string(virtualMode) + "\r\n");
    }

    // Starts the camera library in Demo from the program folder, as power-up
    // would, so that it counts one camera.
    void StartDemoCamera() {
        WriteEnvironment(2);
        std::string env = DataFolder() + "ovtwenv.ini";
        fs::current_path(binDir_);
        int32_t virtualMode = 0;
        ASSERT_EQ(fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&virtualMode), const_cast<char*>(env.c_str())), 0);
        cameraStarted_ = true;
        ASSERT_EQ(virtualMode, 2);
        ASSERT_GE(fgGetNumOpenCameras(), 1);
    }

    // What Main does before power-up.
    void PrepareDataFolder() {
        Brixel::BuildDataFolderPath();
        Brixel::CreateDataFolders();
        Brixel::CopyDefaultIniFiles();
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool Traced(const std::string& line) const {
        for (const auto& l : Trace)
            if (l == line) return true;
        return false;
    }

    std::vector<std::string> Trace;
    std::string root_;
    std::string xdg_;
    std::string binDir_;
    fs::path oldCwd_;
    bool cameraStarted_ = false;
};

// Asks the main window to close once the control loop runs, as an operator
// closing it would.
class CloseWhenLooping : public EventPump::Dispatcher {
public:
    explicit CloseWhenLooping(const std::vector<std::string>& trace) : trace_(trace) {}
    void DispatchPending() override {
        for (const auto& l : trace_)
            if (l == "Entering>>>>>>Control Loop!") {
                MainWindow::QueryUnload();
                return;
            }
    }

private:
    const std::vector<std::string>& trace_;
};

}  // namespace test
