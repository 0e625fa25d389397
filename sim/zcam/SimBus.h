// The simulated USB bus under zcamera's transport: the scenario's busses
// and devices, its cameras, the record of every transfer (for golden tests)
// and the faults a test injects.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Scenario.h"
#include "SimCamera.h"
#include "SimClock.h"
#include "zcamera/usb/UsbBackend.h"

namespace sim::zcam {

struct Transfer {
    enum Kind { Control, BulkOut, BulkIn } Type = Control;
    int Camera = -1;  // which camera of the scenario
    uint8_t RequestType = 0;
    uint8_t Request = 0;
    uint16_t Value = 0;
    uint16_t Index = 0;
    std::vector<uint8_t> Data;  // what was sent, or what came back (bulk reads keep only the count)
    int Result = 0;
};

// A command word, the transfer that carried it and the camera it went to.
struct LoggedWord {
    size_t Transfer = 0;
    uint16_t Word = 0;
    int Camera = -1;
};

enum class Fault {
    Fail,     // the transfer fails (-EIO)
    Short,    // it moves half of what was asked
    Timeout,  // a bulk read ends by its time limit
};

class SimBus : public ::zcam::UsbBackend {
public:
    SimBus(const Scenario& scenario, std::shared_ptr<Clock> clock);
    ~SimBus() override;

    // The cameras in scenario order.
    size_t CameraCount() const { return cameras_.size(); }
    SimCamera& Camera(size_t i) { return *cameras_.at(i).Sim; }
    Clock& GetClock() { return *clock_; }
    // Held by a test that reads a camera while another thread drives it.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

    // Recording is on unless turned off (the program's long runs turn it off).
    void SetRecording(bool on);
    std::vector<Transfer> Transfers() const;
    std::vector<LoggedWord> Words() const;
    void ClearRecord();
    // The words received since the record was cleared, clearing it in the same step.
    std::vector<LoggedWord> TakeWords();

    // Faults: the next `count` transfers of the kind fail as asked
    // (-1: until cleared with count 0).
    // A short control transfer moves `shortLength` bytes (-1: half).
    void FailControl(size_t camera, int request, Fault fault, int count = 1, int shortLength = -1);
    void FailBulkRead(size_t camera, Fault fault, int count = 1);
    void FailOpen(size_t camera, bool fail);
    void Unplug(size_t camera);
    void Replug(size_t camera, int bus);
    void CorruptBootRecord(size_t camera);
    void InjectTrigger(size_t camera);

    // The transport's side.
    void Init() override {}
    int FindBusses() override { return 0; }
    int FindDevices() override { return 0; }
    std::vector<::zcam::UsbBus> Busses() override;
    std::unique_ptr<::zcam::UsbDeviceHandle> Open(const ::zcam::UsbDevice& device) override;
    int Close(std::unique_ptr<::zcam::UsbDeviceHandle> handle) override;
    int SetConfiguration(::zcam::UsbDeviceHandle& handle, int configuration) override;
    int ClaimInterface(::zcam::UsbDeviceHandle& handle, int interface) override;
    int ReleaseInterface(::zcam::UsbDeviceHandle& handle, int interface) override;
    int ControlMsg(::zcam::UsbDeviceHandle& handle, int requestType, int request, int value, int index,
                   uint8_t* data, int size, int timeoutMs) override;
    int BulkWrite(::zcam::UsbDeviceHandle& handle, int endpoint, const uint8_t* data, int size,
                  int timeoutMs) override;
    ::zcam::UsbBulkReadResult BulkRead(::zcam::UsbDeviceHandle& handle, int endpoint, uint8_t* data, int size,
                                       int timeoutMs) override;
    int ResetEndpoint(::zcam::UsbDeviceHandle& handle, unsigned endpoint) override;
    std::string ErrorText() override;
    std::string StandInLogicFolder() override { return standInLogicFolder_; }
    // Where the simulated cameras' own logic files are (none until set).
    void SetStandInLogicFolder(std::string folder) { standInLogicFolder_ = std::move(folder); }

private:
    std::string standInLogicFolder_;
    struct Node {
        DeviceSpec Spec;
        int Bus = 0;
        int Parent = -1;
        int CameraIndex = -1;
        bool Plugged = true;
        uint32_t Generation = 1;
        bool OpenFails = false;
        uint64_t Order = 0;
    };
    struct CameraSlot {
        size_t Node = 0;
        std::unique_ptr<SimCamera> Sim;
        int ControlFaultRequest = -1;
        Fault ControlFault = Fault::Fail;
        int ControlFaultCount = 0;
        int ControlShortLength = -1;
        Fault BulkFault = Fault::Fail;
        int BulkFaultCount = 0;
        bool Mute = false;  // on the bus, answering nothing
    };
    // Under the lock: a camera past the frames its scenario lets it make
    // leaves the bus or falls silent; true when it no longer answers.
    bool PastItsLastFrame(size_t camera);
    struct Handle;

    ::zcam::UsbDevice Describe(size_t node) const;
    Node* Live(::zcam::UsbDeviceHandle& handle);
    void Record(Transfer t, size_t wordsBefore, const SimCamera* camera);
    static bool TakeFault(int& count);

    mutable std::mutex mutex_;
    std::shared_ptr<Clock> clock_;
    int busses_ = 1;
    std::vector<Node> nodes_;
    std::vector<CameraSlot> cameras_;
    std::vector<Transfer> transfers_;
    std::vector<LoggedWord> words_;
    int lastError_ = 0;
    bool recording_ = true;
    uint64_t order_ = 0;
    // The kinds of transfer each camera has received, written to the scenario's requests file.
    std::ofstream requests_;
    std::set<std::pair<int, int>> requestKinds_;
};

}  // namespace sim::zcam
